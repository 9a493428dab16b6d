#include "service/service_screen.h"

#include <array>
#include <charconv>

#include "service/service_checks.h"

namespace vq {

namespace {

constexpr Refusal kForbidden{403, "forbidden\n"};
constexpr Refusal kSilent{200, ""};  // the goodbye beacon: nothing to tell its sender

bool allowedMethod(std::string_view m) {
  constexpr std::array<std::string_view, 7> kMethods = {"GET",   "HEAD",   "POST",   "PUT",
                                                        "PATCH", "DELETE", "OPTIONS"};
  for (auto k : kMethods)
    if (m == k) return true;
  return false;
}

// Another site (or a sibling one) made the browser send this: a link, a form, a frame, a fetch.
bool fromAnotherSite(const RequestHead& r) {
  return r.fetchSite && (*r.fetchSite == "cross-site" || *r.fetchSite == "same-site");
}

// The page holds the token, so only the user's own top-level navigation may load it: never a
// frame, a pop-up opened by another site, or a script's fetch. Browsers without Sec-Fetch-*
// are taken as they come; the Host check still holds.
bool pageMayLoad(const RequestHead& r) {
  if (r.fetchSite && *r.fetchSite != "none" && *r.fetchSite != "same-origin") return false;
  if (r.fetchSite && !r.fetchDest) return false;
  return !r.fetchDest || *r.fetchDest == "document";
}

bool tooLong(std::optional<std::string_view> length, size_t max) {
  if (!length) return false;
  size_t n = 0;
  auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), n);
  return ec != std::errc{} || end != length->data() + length->size() || n > max;
}

}  // namespace

bool isApiPath(std::string_view path) {
  constexpr std::array<std::string_view, 7> kApi = {"/api/c",   "/api/diag", "/api/poll", "/api/inbox",
                                                    "/api/bye", "/api/show", "/api/quit"};
  for (auto k : kApi)
    if (path == k) return true;
  return false;
}

std::optional<Refusal> screen(const RequestHead& r, long long port, std::string_view token, size_t bodyMax) {
  if (!allowedMethod(r.method)) return Refusal{405, "method not allowed\n"};
  if (fromAnotherSite(r)) return kForbidden;
  const bool api = isApiPath(r.path);
  const bool bye = r.path == "/api/bye";
  if (api) {
    if (!okToken(r.host, r.headerToken, r.queryToken, port, token)) return bye ? kSilent : kForbidden;
  } else {
    if (!okHost(r.host, port)) return kForbidden;
    if (r.path == "/" && !pageMayLoad(r)) return kForbidden;
  }
  if (tooLong(r.contentLength, bodyMax)) return Refusal{413, "too large\n"};
  return std::nullopt;
}

}  // namespace vq
