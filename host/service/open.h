// Bringing the app window up with an action for the page: the one routine every click
// path (tray, balloons, a second start, the loopback "show") ends in.
#pragma once

#include <string>

#include "core/app.h"

namespace vq {

// Queues the action (may be empty) for the page and raises or opens the window.
// Takes and releases the state mutex itself; the shell is called without it.
void Open(App& app, const std::string& action);

}  // namespace vq
