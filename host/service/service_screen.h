// What the service looks at before it reads a request's body: the method, the Host header, the
// token, what the browser says about where the request comes from (Sec-Fetch-*), and the
// announced length. A request that fails here is answered and its connection closed unread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vq {

struct RequestHead {
  std::string_view method{}, path{}, host{};
  std::string_view headerToken{}, queryToken{};  // "X-VQ-Token" and the "t" query parameter
  std::optional<std::string_view> fetchSite{};   // "Sec-Fetch-Site", when the browser sent it
  std::optional<std::string_view> fetchDest{};   // "Sec-Fetch-Dest"
  std::optional<std::string_view> contentLength{};
};

struct Refusal {
  int status;
  std::string_view body;
  std::string_view contentType = "text/plain; charset=utf-8";
};

// The API paths that need the token; any other path is the page's.
bool isApiPath(std::string_view path);

// Why the request must not go further, or nothing when it may. bodyMax bounds the announced body.
std::optional<Refusal> screen(const RequestHead& r, long long port, std::string_view token, size_t bodyMax);

}  // namespace vq
