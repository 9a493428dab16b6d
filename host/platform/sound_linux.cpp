/*
 * Looks up a themed sound and an installed player, and repeats a player command on a worker
 * thread. findSound() and playerCommand() return empty when nothing fits, and SoundLoop::start()
 * takes an empty command as a plain stop.
 */
#include "platform/sound_linux.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace vq {

namespace fs = std::filesystem;

const std::vector<std::string> kRingSounds = {"phone-incoming-call", "phone-outgoing-calling",
                                              "alarm-clock-elapsed"};
const std::vector<std::string> kAlarmSounds = {"alarm-clock-elapsed", "dialog-warning", "phone-incoming-call",
                                               "bell"};

namespace {

// A breath between two plays, so that a player that returns at once cannot spin.
constexpr auto kRepeatGap = std::chrono::milliseconds(400);

std::vector<std::string> soundBaseDirs() {
  std::vector<std::string> dirs;
  const char* home = std::getenv("HOME");
  if (const char* d = std::getenv("XDG_DATA_HOME"); d && *d && fs::path(d).is_absolute())
    dirs.push_back(d);
  else if (home && *home)
    dirs.push_back((fs::path(home) / ".local/share").string());
  const char* sys = std::getenv("XDG_DATA_DIRS");
  std::string list = sys && *sys ? sys : "/usr/local/share:/usr/share";
  size_t start = 0;
  // Empty and relative entries are skipped: "/a::b:/c" gives "/a" and "/c".
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    if (fs::path(dir).is_absolute()) dirs.push_back(dir);
    start = end + 1;
  }
  return dirs;
}

}  // namespace

std::string findSound(const std::vector<std::string>& names) {
  auto dirs = soundBaseDirs();
  // Names form the outer loop, so a preferred name in the last folder wins over a lesser one in
  // the first.
  for (const auto& name : names)
    for (const auto& dir : dirs)
      for (const char* ext : {".oga", ".ogg", ".wav"}) {
        fs::path p = fs::path(dir) / "sounds" / "freedesktop" / "stereo" / (name + ext);
        std::error_code ec;
        if (fs::is_regular_file(p, ec)) return p.string();
      }
  return {};
}

std::vector<std::string> playerCommand(const std::string& file) {
  if (auto p = proc::findProgram("paplay"); !p.empty()) return {p, file};
  if (auto p = proc::findProgram("pw-play"); !p.empty()) return {p, file};
  if (auto p = proc::findProgram("canberra-gtk-play"); !p.empty()) return {p, "-f", file};
  return {};
}

// Destroying a std::thread that is still joinable ends the process, so the worker is joined first.
SoundLoop::~SoundLoop() { stop(); }

void SoundLoop::start(std::vector<std::string> command) {
  std::lock_guard op(opMu_);
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    if (current_) current_->kill();
    cv_.notify_all();
  }
  // Joined with mu_ released, because repeat() needs that lock to finish. stopping_ is cleared
  // only afterwards, or the old worker could miss it and play on.
  if (worker_.joinable()) worker_.join();
  std::lock_guard lock(mu_);
  stopping_ = false;
  if (!command.empty()) worker_ = std::thread([this, command = std::move(command)] { repeat(command); });
}

void SoundLoop::stop() { start({}); }

void SoundLoop::repeat(std::vector<std::string> command) {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    // Spawned under mu_, so start() either finds the child in current_ to kill, or sets stopping_
    // before the next one is spawned.
    std::shared_ptr<proc::Child> child = proc::spawn(command);
    if (!child) return;
    current_ = child;
    // Released while the sound plays; otherwise start() could not get in to kill it.
    lock.unlock();
    int code = child->wait();
    lock.lock();
    current_.reset();
    if (code != 0) return;
    // A stop ends this pause early through the condition variable.
    cv_.wait_for(lock, kRepeatGap, [this] { return stopping_; });
  }
}

}  // namespace vq
