/*
 * Walks the directory of an ICO file and converts its uncompressed 32-bit bitmaps to top-down A,
 * R, G, B bytes. The walk checks that an entry and its data lie inside the file and passes on only
 * that slice, so offsets in the bitmap code count from the image's own header. An image that
 * cannot be converted is skipped and the walk goes on.
 */
#include "platform/tray_icon_linux.h"

#include <cstdint>
#include <optional>

namespace vq {

namespace {

constexpr size_t kDirHeader = 6;
constexpr size_t kDirEntry = 16;
constexpr size_t kBitmapHeader = 40;
constexpr int kMaxSide = 256;

// Little-endian, built from the last byte down: 28 00 gives 0x28, or 40. It checks no bounds, so
// the caller must know that at + bytes fits in b.
std::uint32_t le(std::string_view b, size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// One image of the file: a BITMAPINFOHEADER, the colour rows bottom up (B, G, R, A per pixel),
// then the 1-bit transparency mask, also bottom up, each row padded to 4 bytes.
std::optional<IconImage> bitmapImage(std::string_view data) {
  if (data.size() < kBitmapHeader || le(data, 0, 4) < kBitmapHeader) return std::nullopt;
  auto width = static_cast<std::int32_t>(le(data, 4, 4));
  auto doubleHeight = static_cast<std::int32_t>(le(data, 8, 4));  // colour rows and mask rows
  std::uint32_t bits = le(data, 14, 2);
  std::uint32_t compression = le(data, 16, 4);
  // An image 32 pixels high stores 64 here. Negative heights, which mark top-down rows, fail the
  // range test below.
  int height = doubleHeight / 2;
  if (bits != 32 || compression != 0 || width <= 0 || width > kMaxSide || height <= 0 || height > kMaxSide)
    return std::nullopt;
  size_t pixels = le(data, 0, 4);
  size_t rowBytes = static_cast<size_t>(width) * 4;
  // One bit per pixel, rounded up to whole 32-bit words: width 48 gives 79 / 32 = 2 words, 8
  // bytes.
  size_t maskRow = (static_cast<size_t>(width) + 31) / 32 * 4;
  if (data.size() < pixels + rowBytes * height) return std::nullopt;
  bool haveMask = data.size() >= pixels + rowBytes * height + maskRow * height;

  IconImage image{width, height, std::string(rowBytes * height, '\0')};
  bool anyAlpha = false;
  for (int y = 0; y < height; ++y) {
    size_t from = pixels + rowBytes * (height - 1 - y);
    for (int x = 0; x < width; ++x) {
      const char* p = data.data() + from + x * 4;
      char* q = image.argb.data() + rowBytes * y + x * 4;
      q[0] = p[3];
      q[1] = p[2];
      q[2] = p[1];
      q[3] = p[0];
      anyAlpha = anyAlpha || p[3] != 0;
    }
  }
  // An image drawn before colour rows carried transparency: the mask says which pixels show.
  if (!anyAlpha) {
    // A set mask bit means transparent, leftmost pixel in the top bit: x = 10 tests 0x20 of byte
    // 1. Without a complete mask every pixel becomes opaque.
    size_t mask = pixels + rowBytes * height;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        bool clear =
            haveMask &&
            (static_cast<unsigned char>(data[mask + maskRow * (height - 1 - y) + x / 8]) & (0x80 >> (x % 8)));
        image.argb[rowBytes * y + x * 4] = clear ? '\0' : '\xff';
      }
  }
  return image;
}

}  // namespace

std::vector<IconImage> iconImagesFromIco(std::string_view ico) {
  std::vector<IconImage> out;
  if (ico.size() < kDirHeader || le(ico, 0, 2) != 0 || le(ico, 2, 2) != 1) return out;
  size_t count = le(ico, 4, 2);
  for (size_t i = 0; i < count; ++i) {
    size_t entry = kDirHeader + i * kDirEntry;
    if (entry + kDirEntry > ico.size()) break;
    size_t size = le(ico, entry + 8, 4);
    size_t offset = le(ico, entry + 12, 4);
    // Subtracting from the file size, once offset is known to be smaller, avoids a sum that could
    // overflow.
    if (offset >= ico.size() || size > ico.size() - offset) continue;
    if (auto image = bitmapImage(ico.substr(offset, size))) out.push_back(std::move(*image));
  }
  return out;
}

}  // namespace vq
