#include "platform/process_linux.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <utility>

extern char** environ;

namespace vq::proc {

namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

int decodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A program ended by SIGKILL (9) gives 137, as a shell would report it.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// posix_spawn's attribute and file-action records, released on every path.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

std::string findProgram(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : std::string();
  const char* env = std::getenv("PATH");
  std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // For "/a:/b", 5 characters long, start goes 0, 3, 6: the last entry ends where the string ends,
  // and the step past it stops the loop.
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (!dir.empty()) {
      std::string candidate = dir + "/" + name;
      if (isExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

Child::~Child() {
  // Only the pipe end is released here. The process is neither ended nor reaped, so an owner who
  // skips wait() leaves a zombie behind.
  if (out >= 0) ::close(out);
}

int Child::wait() {
  // Wait without reaping, so that kill() can still trust the process id meanwhile.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  std::lock_guard lock(mu_);
  // A second waiter finds the process reaped and takes the stored status, since a process can be
  // reaped only once.
  if (!reaped_) {
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    status_ = r == pid ? decodeStatus(status) : -1;
    reaped_ = true;
  }
  return status_;
}

void Child::kill() {
  std::lock_guard lock(mu_);
  // The negative id signals the whole group; spawn made the child its leader, so the group id
  // equals pid.
  if (!reaped_) ::kill(-pid, SIGKILL);
}

std::optional<std::string> Child::readLine() {
  for (;;) {
    // Buffered text is served before the pipe is read again: "a\nb" gives "a" and keeps "b". An
    // unfinished last line is returned once, and an empty line is an empty string, not nullopt.
    if (size_t nl = pending_.find('\n'); nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    char buf[4096];
    ssize_t n = out < 0 ? 0 : ::read(out, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (pending_.empty()) return std::nullopt;
      return std::exchange(pending_, std::string());
    }
    pending_.append(buf, static_cast<size_t>(n));
  }
}

std::string Child::readAll(size_t limit) {
  std::string text = std::exchange(pending_, std::string());
  char buf[4096];
  for (;;) {
    ssize_t n = out < 0 ? 0 : ::read(out, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Past the limit the output is still read but dropped, so the program does not block on a full
    // pipe. The size check also keeps the subtraction from wrapping below zero.
    if (text.size() < limit) text.append(buf, std::min(static_cast<size_t>(n), limit - text.size()));
  }
  return text;
}

std::unique_ptr<Child> spawn(const std::vector<std::string>& argv, SpawnOptions options) {
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return nullptr;
  int pipeFds[2] = {-1, -1};
  if (options.captureOutput && ::pipe2(pipeFds, O_CLOEXEC) != 0) return nullptr;

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.captureOutput)
    posix_spawn_file_actions_adddup2(&setup.actions, pipeFds[1], 1);
  else
    posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  // Nothing above stderr reaches the program, not even a descriptor another thread has just
  // opened and not yet marked close-on-exec (a connection the service has accepted).
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

  // The host catches SIGINT/SIGTERM and may ignore SIGPIPE; the program starts with the defaults.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setflags(&setup.attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  int err = posix_spawn(&pid, argv[0].c_str(), &setup.actions, &setup.attr, args.data(), environ);
  if (options.captureOutput) ::close(pipeFds[1]);
  if (err != 0) {
    if (options.captureOutput) ::close(pipeFds[0]);
    return nullptr;
  }
  auto child = std::make_unique<Child>();
  child->pid = pid;
  child->out = options.captureOutput ? pipeFds[0] : -1;
  return child;
}

std::optional<Result> run(const std::vector<std::string>& argv) {
  auto child = spawn(argv, {.captureOutput = true});
  if (!child) return std::nullopt;
  Result r;
  // Read before waiting: a program that fills the pipe would otherwise block and never exit.
  r.out = child->readAll();
  r.code = child->wait();
  return r;
}

bool launch(const std::vector<std::string>& argv) {
  std::shared_ptr<Child> child = spawn(argv);
  if (!child) return false;
  // The thread shares ownership of the Child, which therefore lives until the process has been
  // reaped.
  std::thread([child] { child->wait(); }).detach();
  return true;
}

}  // namespace vq::proc
