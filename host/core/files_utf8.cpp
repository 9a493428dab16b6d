/*
 * Converts between UTF-8 strings and filesystem paths by way of char8_t text, so no system code
 * page applies.
 */
#include "core/files.h"

namespace vq {

std::filesystem::path pathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8Of(const std::filesystem::path& path) {
  std::u8string u = path.u8string();
  return std::string(u.begin(), u.end());
}

}  // namespace vq
