// Message balloons, at most one per chat every few seconds. A reconnect after an hour offline
// delivers hundreds of messages at once; one balloon each would flood the desktop and, on Linux,
// start a process each. Calls and SOS alarms never come through here: they are shown at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "core/app.h"

namespace vq {

constexpr auto kBalloonGap = std::chrono::seconds(4);  // per chat
constexpr size_t kBalloonTextChars = 240;

// The balloon of a message in the chat with this secret (state mutex held). Shown at once when
// the chat had none in the last 4 s; otherwise held, one record per chat that each later message
// replaces, and shown when the 4 s are over, naming the newest message and, with "+N more", the
// others it stands for. text is at most 240 characters; the count is kept within them.
void messageBalloonLocked(App& app, const std::string& secret, std::string title, std::string text);

// "text +N more", cut so that the whole stays within 240 characters; text alone when more is 0.
std::string withMoreCount(const std::string& text, int more);

}  // namespace vq
