// Standard base64 (RFC 4648 §4: "+" and "/", padded with "="), as the page's files travel.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bytes.h"

namespace vq {

std::string toBase64(ByteView b);
// Only the alphabet, a length that is a multiple of 4 and "=" only as the final one or two
// characters; nothing otherwise.
std::optional<Bytes> fromBase64(std::string_view s);

}  // namespace vq
