// The program icon, built into the host (the drawing is assets/icon.svg).
#pragma once

#include <string_view>

namespace vq {

// 256 × 256 PNG, served to the page as "/icon.png".
std::string_view iconPNG();
// Windows icon with 16, 32, 48 and 256 px images, for the tray and the shortcuts.
std::string_view iconICO();

}  // namespace vq
