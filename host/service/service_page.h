// The page document as served: with the record that tells it it runs under this host.
#pragma once

#include <string>
#include <string_view>

namespace vq {

// <script>window.VQ_DESKTOP={token:…,version:"v1"};</script> and the icon link, followed by
// extra (the test hook VQ_TEST_INJECT) unchanged.
std::string desktopRecord(std::string_view token, std::string_view extra);

// The document with the record placed right after its first "<head>"; unchanged without one.
std::string pageWithRecord(std::string_view document, std::string_view record);

// A JavaScript string literal with the same value, safe inside an HTML script element.
std::string jsString(std::string_view s);

}  // namespace vq
