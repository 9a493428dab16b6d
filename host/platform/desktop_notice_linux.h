// One desktop notification from a process without a running shell (setup and removal, which run
// before it or in a process of their own): sent through the same freedesktop notification
// service as the shell's notifications, and left on screen when the process ends.
#pragma once

#include <string>

namespace vq {

// False when neither gdbus nor notify-send could deliver it.
bool notifyOnce(const std::string& title, const std::string& text);

}  // namespace vq
