#include "platform/sound_linux.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "core/log.h"

namespace vq {

namespace fs = std::filesystem;

const std::vector<std::string> kRingSounds = {"phone-incoming-call", "phone-outgoing-calling",
                                              "alarm-clock-elapsed"};
const std::vector<std::string> kAlarmSounds = {"alarm-clock-elapsed", "dialog-warning", "phone-incoming-call",
                                               "bell"};

const char* const kNoPlayerHint = "Install pulseaudio-utils (paplay)";
const char* const kNoSoundHint = "Install sound-theme-freedesktop";
const char* const kNoPlayerNorSoundHint = "Install pulseaudio-utils (paplay) and sound-theme-freedesktop";

namespace {

// A breath between two plays, so that a player that returns at once cannot spin.
constexpr auto kRepeatGap = std::chrono::milliseconds(400);
// After every command failed: long enough not to flood anything, short enough to lose little.
constexpr auto kRetryGap = std::chrono::seconds(2);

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

std::string findOne(const std::vector<std::string>& dirs, const std::string& name) {
  for (const auto& dir : dirs)
    for (const char* ext : {".oga", ".ogg", ".wav"}) {
      fs::path p = fs::path(dir) / "sounds" / "freedesktop" / "stereo" / (name + ext);
      std::error_code ec;
      if (fs::is_regular_file(p, ec)) return p.string();
    }
  return {};
}

// "paplay on alarm-clock-elapsed.oga": the player and the file, without their folders.
std::string describe(const std::vector<std::string>& command) {
  return fs::path(command.front()).filename().string() + " on " +
         fs::path(command.back()).filename().string();
}

}  // namespace

std::vector<std::string> findSounds(const std::vector<std::string>& names) {
  auto dirs = soundBaseDirs();
  std::vector<std::string> found;
  for (const auto& name : names)
    if (auto file = findOne(dirs, name); !file.empty()) found.push_back(file);
  return found;
}

std::string findSound(const std::vector<std::string>& names) {
  auto found = findSounds(names);
  return found.empty() ? std::string() : found.front();
}

std::vector<std::vector<std::string>> playerCommands(const std::string& file) {
  std::vector<std::vector<std::string>> out;
  if (auto p = proc::findProgram("paplay"); !p.empty()) out.push_back({p, file});
  if (auto p = proc::findProgram("pw-play"); !p.empty()) out.push_back({p, file});
  if (auto p = proc::findProgram("canberra-gtk-play"); !p.empty()) out.push_back({p, "-f", file});
  if (fs::path(file).extension() == ".wav")
    if (auto p = proc::findProgram("aplay"); !p.empty()) out.push_back({p, "-q", file});
  return out;
}

std::vector<std::string> playerCommand(const std::string& file) {
  auto all = playerCommands(file);
  return all.empty() ? std::vector<std::string>{} : all.front();
}

std::vector<std::vector<std::string>> soundCommands(const std::vector<std::string>& names) {
  std::vector<std::vector<std::string>> out;
  for (const auto& file : findSounds(names))
    for (auto& command : playerCommands(file)) out.push_back(std::move(command));
  return out;
}

std::string alarmSoundHint() {
  auto sounds = findSounds(kAlarmSounds);
  // A WAV-only player counts only with a WAV sound, so the question is whether any pair plays.
  bool player = !playerCommands("x.oga").empty();
  if (sounds.empty()) return player ? kNoSoundHint : kNoPlayerNorSoundHint;
  return soundCommands(kAlarmSounds).empty() ? kNoPlayerHint : "";
}

// Destroying a std::thread that is still joinable ends the process, so the worker is joined first.
SoundLoop::~SoundLoop() { stop(); }

void SoundLoop::start(std::vector<std::vector<std::string>> commands, std::string what) {
  std::lock_guard op(opMu_);
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    if (current_) current_->kill();
    cv_.notify_all();
  }
  if (worker_.joinable()) worker_.join();
  std::lock_guard lock(mu_);
  stopping_ = false;
  if (!commands.empty())
    worker_ = std::thread(
        [this, commands = std::move(commands), what = std::move(what)] { repeat(commands, what); });
}

void SoundLoop::stop() { start({}); }

void SoundLoop::repeat(std::vector<std::vector<std::string>> commands, std::string what) {
  // Each line once per start, so that a long alarm cannot flood the log.
  std::vector<bool> playedBefore(commands.size(), false), failedBefore(commands.size(), false);
  bool allFailedBefore = false;
  size_t next = 0;
  std::unique_lock lock(mu_);
  while (!stopping_) {
    const auto& command = commands[next];
    std::shared_ptr<proc::Child> child = proc::spawn(command);
    int code = -1;
    if (child) {
      current_ = child;
      lock.unlock();
      code = child->wait();
      lock.lock();
      current_.reset();
    }
    if (stopping_) return;  // ended by stop(), not a failure
    auto gap = std::chrono::milliseconds(kRepeatGap);
    if (code == 0) {
      if (!playedBefore[next]) {
        playedBefore[next] = true;
        lock.unlock();
        logLine(what + ": played " + describe(command));
        lock.lock();
      }
    } else {
      if (!failedBefore[next]) {
        failedBefore[next] = true;
        lock.unlock();
        logLine(what + ": " + describe(command) +
                (child ? " failed (exit code " + std::to_string(code) + ")" : " could not be started"));
        lock.lock();
      }
      next = (next + 1) % commands.size();
      gap = std::chrono::milliseconds(0);
      if (next == 0) {  // every way failed this time round
        if (!allFailedBefore) {
          allFailedBefore = true;
          lock.unlock();
          logLine(what + ": no player could play a sound; trying again every " +
                  std::to_string(std::chrono::seconds(kRetryGap).count()) + " s");
          lock.lock();
        }
        gap = kRetryGap;
      }
    }
    cv_.wait_for(lock, gap, [this] { return stopping_; });
  }
}

}  // namespace vq
