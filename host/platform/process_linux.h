// Starting desktop commands on Linux: always an argument vector, never a shell, so no text
// that reaches an argument can change which program runs or what else it does.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vq::proc {

// The full path of a program: the name itself when it holds a "/", else the first executable
// file of that name on PATH. Empty when there is none. Empty PATH entries (the current folder)
// are skipped.
std::string findProgram(const std::string& name);

// A started program. One thread may wait for it while another kills it: the process is only
// reaped under the lock, so a kill never reaches a recycled process id.
struct Child {
  pid_t pid = -1;
  int out = -1;  // read end of the program's standard output when captured, else -1

  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  // Blocks until the program ends: its exit code, 128 + the signal that ended it, or -1.
  int wait();
  // Ends the program and everything it started (its process group) at once; harmless after it ended.
  void kill();
  // Reads standard output to its end (at most limit bytes are kept).
  std::string readAll(size_t limit = 1 << 20);
  // Reads one line without its line break; nullopt at the end of the output.
  std::optional<std::string> readLine();

 private:
  std::mutex mu_;
  bool reaped_ = false;
  int status_ = -1;
  std::string pending_;  // read but not yet returned by readLine
};

struct SpawnOptions {
  bool captureOutput = false;  // standard output to a pipe (Child::out); else /dev/null
};

// Starts argv[0], which must be a full path, with standard input and error on /dev/null, in a
// process group of its own (a Ctrl+C in the host's terminal does not reach it, and kill() reaches
// what it starts). nullptr when it cannot be started.
std::unique_ptr<Child> spawn(const std::vector<std::string>& argv, SpawnOptions options = {});

struct Result {
  int code = -1;
  std::string out;
};
// Runs a program to its end and collects its standard output. nullopt when it cannot start.
std::optional<Result> run(const std::vector<std::string>& argv);

// Starts a program and leaves a background task to wait for its end. False when it cannot start.
bool launch(const std::vector<std::string>& argv);

}  // namespace vq::proc
