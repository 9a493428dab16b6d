// The status icon's images: the host's Windows icon file turned into the raw pixel form that
// status icons carry over D-Bus (32-bit ARGB, each pixel's bytes in the order A, R, G, B).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vq {

struct IconImage {
  int width = 0;
  int height = 0;
  std::string argb;  // width × height pixels, rows top to bottom, 4 bytes each: A, R, G, B
};

// The 32-bit bitmap images of an icon file, in the file's order. Images stored as PNG, with
// another depth, or damaged are left out; a file that is no icon file gives none.
std::vector<IconImage> iconImagesFromIco(std::string_view ico);

}  // namespace vq
