// The page document, built into the executable at build time.
#pragma once

#include <string_view>

namespace vq {
std::string_view pageDocument();
}
