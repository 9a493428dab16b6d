/*
 * Picks the first sound file of a preference list that exists in the Windows media folder and
 * hands file names to PlaySoundW.
 */
#include "platform/sound_windows.h"

#include <mmsystem.h>
#include <stdlib.h>

#include "platform/setup_windows.h"
#include "platform/wide_windows.h"

namespace vq {

// The header writes these flags as a plain number without including mmsystem.h; the build stops
// here if the two ever differ.
static_assert(kLoopSoundFlags == (SND_FILENAME | SND_LOOP | SND_ASYNC | SND_NODEFAULT));

const std::vector<std::string> kRingSounds = {"Ring01.wav", "Ring05.wav", "Windows Ringin.wav",
                                              "Alarm01.wav"};
const std::vector<std::string> kAlarmSounds = {"Alarm03.wav", "Alarm01.wav", "Alarm02.wav", "Ring05.wav",
                                               "Windows Ringin.wav"};

std::string mediaFolder() {
  const wchar_t* windir = _wgetenv(L"WINDIR");
  if (!windir || !*windir) return {};
  return joinPath(narrow(windir), "Media");
}

std::string pickSound(const std::string& folder, const std::vector<std::string>& names) {
  // An unset WINDIR arrives as an empty folder and ends as an empty path.
  if (folder.empty()) return {};
  for (const auto& name : names) {
    std::string path = joinPath(folder, name);
    if (fileExists(path)) return path;
  }
  return {};
}

BOOL playSound(const wchar_t* file, DWORD flags) { return PlaySoundW(file, nullptr, flags); }

}  // namespace vq
