// UTF-8 (the host's text everywhere) to and from UTF-16 (what the Windows API speaks).
#pragma once

#include <string>
#include <string_view>

namespace vq {

// Invalid UTF-8 becomes U+FFFD; never fails.
std::wstring widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD; never fails.
std::string narrow(std::wstring_view utf16);

// The text of a Windows error code, e.g. "The system cannot find the file specified.".
std::string systemErrorText(unsigned long code);

}  // namespace vq
