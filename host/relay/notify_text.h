// Shaping received texts for balloons: cutting by characters and squeezing white space.
// Texts here are valid UTF-8 (the JSON reader guarantees it); a character is a code point.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "relay/wire_obj.h"

namespace vq {

// The first n characters of s.
std::string cutChars(std::string_view s, size_t n);

// Every run of white space (ASCII and Unicode spaces, line and paragraph separators) made one
// blank, and none at either end.
std::string squeezeSpaces(std::string_view s);

// What a message balloon says about the message: its squeezed text, or for an attachment the
// attachment's label ("Photo", "Voice message", "Video", "File").
std::string messageBody(const wireObj& o);

// The sender as shown: the name cut to 40 characters, "Guest" when empty.
std::string senderName(std::string_view name);

}  // namespace vq
