// A real mosquitto on loopback for the broker-link tests: a plain MQTT listener (for the
// independent mosquitto_pub/sub clients), a WebSocket listener, and a TLS WebSocket listener
// with a throwaway CA that SSL_CERT_FILE makes trusted.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Passed to each spawned program, so the children see the environment as the test has set it at
// that moment.
extern char** environ;

namespace vq::test {

// The port stays zero in the bind, so the kernel picks an unused one, which getsockname then reads
// back. The socket is closed before returning, so nothing reserves the number for the caller.
inline int freePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

inline bool portOpen(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// Runs a command to its end; its exit status.
inline int runCommand(std::vector<std::string> args) {
  // argv holds pointers into the strings of args and must end with a null pointer; args therefore
  // has to stay unchanged until the spawn.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A command ended by a signal gives -1, the same as one that could not be started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Mosquitto {
  std::string dir;
  // Chosen before the constructor body writes them into the configuration, and kept for the life
  // of the object, so a broker stopped and started again answers at the same URLs.
  int mqttPort = freePort(), wsPort = freePort(), wssPort = freePort();
  // -1 means no broker is running.
  pid_t pid = -1;
  bool anonymous = true;

  explicit Mosquitto(bool allowAnonymous = true) : anonymous(allowAnonymous) {
    char tmpl[] = "/tmp/vq-mosq-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable array and not a literal.
    dir = mkdtemp(tmpl);
    makeCertificates();
    std::ofstream(dir + "/mosquitto.conf")
        << "user root\npersistence false\nlog_dest stderr\nlog_type error\n"
        << "allow_anonymous " << (anonymous ? "true" : "false") << "\n"
        << (anonymous ? "" : "password_file " + dir + "/passwords\n") << "listener " << mqttPort
        << " 127.0.0.1\nprotocol mqtt\n"
        << "listener " << wsPort << " 127.0.0.1\nprotocol websockets\n"
        << "listener " << wssPort << " 127.0.0.1\nprotocol websockets\n"
        << "cafile " << dir << "/ca.crt\ncertfile " << dir << "/server.crt\nkeyfile " << dir
        << "/server.key\n";
    // An empty password file knows no user, so with anonymous access off every login is refused.
    if (!anonymous) std::ofstream(dir + "/passwords") << "";
    start();
  }
  ~Mosquitto() {
    stop();
    std::filesystem::remove_all(dir);
  }
  void start() {
    std::string conf = dir + "/mosquitto.conf";
    std::vector<std::string> args = {"mosquitto", "-c", conf};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnp(&pid, "mosquitto", nullptr, nullptr, argv.data(), environ);
    // Waits up to 100 x 50 ms, about 5 seconds, until the plain and WebSocket ports accept
    // connections.
    for (int i = 0; i < 100 && !(portOpen(mqttPort) && portOpen(wsPort)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  void stop() {
    if (pid <= 0) return;
    // SIGKILL gives the broker no chance to say goodbye to its clients. The wait reaps it, and
    // resetting pid makes a second stop do nothing.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  std::string wsUrl() const { return "ws://127.0.0.1:" + std::to_string(wsPort) + "/mqtt"; }
  // Uses the host name, which the certificate lists next to the address.
  std::string wssUrl() const { return "wss://localhost:" + std::to_string(wssPort) + "/mqtt"; }
  std::string caFile() const { return dir + "/ca.crt"; }

  // Publishes through the plain listener with an independent client.
  int publish(const std::string& topic, const std::string& file, int qos = 1) const {
    return runCommand({"mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(mqttPort), "-t", topic, "-q",
                       std::to_string(qos), "-f", file});
  }

 private:
  void makeCertificates() {
    std::string d = dir;
    auto sh = [&](std::vector<std::string> a) { runCommand(std::move(a)); };
    sh({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=vq test CA",
        "-keyout", d + "/ca.key", "-out", d + "/ca.crt"});
    // TLS clients match the host against this list of alternative names. It is handed over at the
    // signing step, because openssl does not copy extensions from the request by itself.
    std::ofstream(d + "/ext.cnf") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
    sh({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout",
        d + "/server.key", "-out", d + "/server.csr"});
    sh({"openssl", "x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.crt", "-CAkey", d + "/ca.key",
        "-CAcreateserial", "-days", "2", "-extfile", d + "/ext.cnf", "-out", d + "/server.crt"});
  }
};

}  // namespace vq::test
