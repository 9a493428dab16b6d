// Ringtone and alarm on Windows: one of the sound files that come with Windows, played in a loop
// by the system's sound service until stopped. The system plays one sound per process at a time,
// so a new start replaces whatever plays and one stop ends either.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace vq {

// File names in the media folder, in order of preference.
extern const std::vector<std::string> kRingSounds;
extern const std::vector<std::string> kAlarmSounds;

// SND_FILENAME | SND_LOOP | SND_ASYNC | SND_NODEFAULT: from a file, repeated, returning at once,
// and silent rather than the default sound when the file cannot be played.
inline constexpr DWORD kLoopSoundFlags = 0x2000B;

// %WINDIR%\Media; empty when WINDIR is not set.
std::string mediaFolder();

// The first of names that exists in folder, as a full path; empty when none does (or no folder).
std::string pickSound(const std::string& folder, const std::vector<std::string>& names);

// PlaySoundW with a file name and flags; a null name with no flags stops this process's sound.
BOOL playSound(const wchar_t* file, DWORD flags);

}  // namespace vq
