// jsQR 1.4.0, the QR decoder the page falls back on where the browser has no detector of its
// own. It is built in so that reading a QR picture in the app window needs no network; the
// build embeds it only when it matches the integrity digest the page loads it with.
#pragma once

#include <string_view>

namespace vq {

// Served as "/jsqr.js".
std::string_view jsqrScript();

}  // namespace vq
