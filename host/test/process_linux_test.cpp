#include "platform/process_linux.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <set>
#include <sstream>
#include <thread>

#include "test/stub_commands.h"

namespace vq {
namespace {

using test::Call;
using test::eventually;

class Processes : public test::StubShellTest {};

TEST_F(Processes, FindProgramLooksOnlyAtExecutableFilesOnPath) {
  stub("tool");
  std::ofstream(bin_ + "/plain") << "not a program";
  std::filesystem::create_directories(bin_ + "/folder");
  EXPECT_EQ(proc::findProgram("tool"), bin_ + "/tool");
  EXPECT_EQ(proc::findProgram("plain"), "");
  EXPECT_EQ(proc::findProgram("folder"), "");
  EXPECT_EQ(proc::findProgram("missing"), "");
  EXPECT_EQ(proc::findProgram(""), "");
  EXPECT_EQ(proc::findProgram(bin_ + "/tool"), bin_ + "/tool");
  EXPECT_EQ(proc::findProgram(bin_ + "/plain"), "");
  // The new PATH has an empty entry at the front, a folder that does not exist and another empty
  // entry, so the lookup must get past all three to reach bin_ at the end.
  setenv("PATH", (":" + root_ + "/nowhere::" + bin_).c_str(), 1);
  EXPECT_EQ(proc::findProgram("tool"), bin_ + "/tool");
}

TEST_F(Processes, AProgramGetsNoDescriptorAboveStderrEvenOneNotMarkedCloseOnExec) {
  // As a connection is between its accept and its close-on-exec mark in another thread.
  int loose = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(loose, 3);
  stub("fds", "ls /proc/$$/fd");
  auto r = proc::run({bin_ + "/fds"});
  ::close(loose);
  ASSERT_TRUE(r);
  std::istringstream lines(r->out);
  std::set<std::string> fds;
  for (std::string l; std::getline(lines, l);) fds.insert(l);
  EXPECT_FALSE(fds.count(std::to_string(loose))) << r->out;
  EXPECT_TRUE(fds.count("0") && fds.count("1") && fds.count("2")) << r->out;
}

TEST_F(Processes, RunPassesEveryArgumentUntouchedAndCollectsTheAnswer) {
  stub("tool", "echo answer; exit 3");
  // Texts that a shell would expand, split or redirect arrive as they are.
  Call args = {bin_ + "/tool", "$(touch pwned)", "a b", "; rm -rf x", "`id`", "*", "\"q\"", "", "-n"};
  auto r = proc::run(args);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code, 3);
  EXPECT_EQ(r->out, "answer\n");
  Call logged = args;
  // The stub logs its bare name, so only the first element differs from what was passed.
  logged[0] = "tool";
  EXPECT_EQ(calls(), (test::Calls{logged}));
  EXPECT_FALSE(std::filesystem::exists("pwned"));

  EXPECT_FALSE(proc::run({root_ + "/missing"}));
  EXPECT_FALSE(proc::run({"tool"}));  // only full paths are started
  EXPECT_FALSE(proc::run({}));
  EXPECT_FALSE(proc::launch({root_ + "/missing"}));
}

TEST_F(Processes, KillEndsTheProgramAndWhatItStarted) {
  // The stub starts a helper of its own and waits for it.
  stub("tool", "sleep 1000 & echo $! > '" + root_ + "/helper'; wait");
  auto child = proc::spawn({bin_ + "/tool"});
  ASSERT_TRUE(child);
  // The stub writes the pid some time after spawn returns, and stoi throws on empty text.
  ASSERT_TRUE(eventually([&] { return !test::readText(root_ + "/helper").empty(); }));
  pid_t helper = std::stoi(test::readText(root_ + "/helper"));
  child->kill();
  EXPECT_EQ(child->wait(), 128 + SIGKILL);
  child->kill();  // after the end: nothing, and no stranger is hit
  EXPECT_EQ(child->wait(), 128 + SIGKILL);
  // The helper is gone too (a zombie at most, until whoever adopted it reaps it).
  EXPECT_TRUE(eventually([&] {
    // The state letter follows the program name's closing bracket, so ") Z" marks a zombie; empty
    // text counts as gone.
    std::string stat = test::readText("/proc/" + std::to_string(helper) + "/stat");
    return stat.empty() || stat.find(") Z") != std::string::npos;
  }));
}

TEST_F(Processes, OneThreadWaitsWhileAnotherKills) {
  // With exec the sleep replaces the shell, so the child itself is what gets killed.
  stub("tool", "exec sleep 1000");
  std::shared_ptr<proc::Child> child = proc::spawn({bin_ + "/tool"});
  ASSERT_TRUE(child);
  int code = -2;
  std::thread waiter([&] { code = child->wait(); });
  child->kill();
  // The join makes code safe to read here; kill may run before or after the waiter enters wait,
  // and both orders must give 137.
  waiter.join();
  EXPECT_EQ(code, 128 + SIGKILL);
}

TEST_F(Processes, ReadLineSplitsTheOutputIntoLines) {
  // The blank third line must arrive as an empty string and not end the loop, and "last" counts
  // although no newline follows it.
  stub("tool", "printf 'one\\ntwo\\n\\nlast'");
  auto child = proc::spawn({bin_ + "/tool"}, {.captureOutput = true});
  ASSERT_TRUE(child);
  std::vector<std::string> lines;
  while (auto line = child->readLine()) lines.push_back(*line);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "last"}));
  EXPECT_EQ(child->wait(), 0);
}

}  // namespace
}  // namespace vq
