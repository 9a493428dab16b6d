// Ringtone and alarm on Linux: a sound of the freedesktop sound theme, played over and over by a
// standard player command until stopped.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_linux.h"

namespace vq {

// Sound names in order of preference.
extern const std::vector<std::string> kRingSounds;
extern const std::vector<std::string> kAlarmSounds;

// The first sound file found for the names, in order: each name is looked up in the
// "freedesktop" theme's "stereo" folder under $XDG_DATA_HOME/sounds and every
// $XDG_DATA_DIRS/sounds. Empty when none exists.
std::string findSound(const std::vector<std::string>& names);

// The command that plays the file once with the first player installed; empty when none is.
std::vector<std::string> playerCommand(const std::string& file);

// One repeating sound at a time.
struct SoundLoop {
  SoundLoop() = default;
  SoundLoop(const SoundLoop&) = delete;
  SoundLoop& operator=(const SoundLoop&) = delete;
  ~SoundLoop();

  // Stops what is playing, then runs the command again and again until stop(). An empty command
  // only stops. A player that fails ends the loop: silence, rather than a failing command in a loop.
  void start(std::vector<std::string> command);
  // Ends the player at once; returns when nothing plays any more.
  void stop();

 private:
  void repeat(std::vector<std::string> command);

  std::mutex opMu_;  // one start or stop at a time
  std::mutex mu_;    // guards the two fields below
  std::condition_variable cv_;
  bool stopping_ = false;
  std::shared_ptr<proc::Child> current_;
  std::thread worker_;
};

}  // namespace vq
