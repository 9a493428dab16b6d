// The page's commands over "/api/c": balloons, the ringtone, start-at-sign-in, version details,
// queued actions, and saving a file into Downloads/Velquin in pieces ("m", "o", "w", "c").
#pragma once

#include <string>

#include "core/app.h"

namespace vq {

// Runs one command under the state mutex and gives its answer; the empty text for a command
// this host does not know.
std::string cmd(App& app, const std::string& c, const std::string& d);

// The click action of a balloon the page raised for a call ("k"); a click then answers it.
inline constexpr const char* kPageAnswer = "page-answer";

}  // namespace vq
