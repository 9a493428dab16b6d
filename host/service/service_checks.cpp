/*
 * Admits a request by its exact Host text first, then by its token.
 */
#include "service/service_checks.h"

#include <string>

namespace vq {

bool okHost(std::string_view host, long long port) { return host == "127.0.0.1:" + std::to_string(port); }

bool sameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  volatile unsigned char diff = 0;
  // Differing bits pile up in diff, so a mismatch does not end the loop early; volatile keeps the
  // compiler from adding such a shortcut.
  for (size_t i = 0; i < a.size(); ++i) diff = diff | (a[i] ^ b[i]);
  return diff == 0;
}

bool okToken(std::string_view host, std::string_view headerToken, std::string_view queryToken, long long port,
             std::string_view token) {
  if (!okHost(host, port) || token.empty()) return false;
  return sameSecret(headerToken.empty() ? queryToken : headerToken, token);
}

}  // namespace vq
