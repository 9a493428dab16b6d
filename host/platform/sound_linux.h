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

// What the alarm needs when it cannot sound, as Settings shows it.
extern const char* const kNoPlayerHint;
extern const char* const kNoSoundHint;
extern const char* const kNoPlayerNorSoundHint;

// The sound files found for the names, in order of preference, one per name: each name is
// looked up in the "freedesktop" theme's "stereo" folder under $XDG_DATA_HOME/sounds and every
// $XDG_DATA_DIRS/sounds, the first folder that has it winning. findSound gives the first (empty
// when there is none).
std::vector<std::string> findSounds(const std::vector<std::string>& names);
std::string findSound(const std::vector<std::string>& names);

// The commands that play the file once, one per installed player, in order of preference ("aplay"
// only for WAV files, all it reads). playerCommand gives the first (empty when none).
std::vector<std::vector<std::string>> playerCommands(const std::string& file);
std::vector<std::string> playerCommand(const std::string& file);

// Every way to play one of the names: each sound file with each player, the preferred first.
std::vector<std::vector<std::string>> soundCommands(const std::vector<std::string>& names);

// What to install for the alarm to sound (no player, no sound of the theme, or neither); empty
// when it can.
std::string alarmSoundHint();

// One repeating sound at a time.
struct SoundLoop {
  SoundLoop() = default;
  SoundLoop(const SoundLoop&) = delete;
  SoundLoop& operator=(const SoundLoop&) = delete;
  ~SoundLoop();

  // Stops what is playing, then plays again and again until stop(). A command that fails gives
  // way to the next one at once; when every one failed, they are tried again after a pause, so a
  // player that fails once (a sound server starting up, a device busy) does not silence the rest.
  // No commands only stops. What played and what failed goes to the host's log, named by what
  // ("alarm", "ringtone"): once per command and start, the first play and the first failure.
  void start(std::vector<std::vector<std::string>> commands, std::string what = "sound");
  // Ends the player at once; returns when nothing plays any more.
  void stop();

 private:
  void repeat(std::vector<std::vector<std::string>> commands, std::string what);

  std::mutex opMu_;  // one start or stop at a time
  std::mutex mu_;    // guards the two fields below
  std::condition_variable cv_;
  bool stopping_ = false;
  std::shared_ptr<proc::Child> current_;
  std::thread worker_;
};

}  // namespace vq
