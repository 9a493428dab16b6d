// The two guards of the loopback service: the Host header must name this service exactly
// (which defeats DNS rebinding), and every "/api/" request must carry the token.
#pragma once

#include <string_view>

namespace vq {

// host equals "127.0.0.1:<port>" byte for byte.
bool okHost(std::string_view host, long long port);

// okHost holds and the request's token equals the configured one: the "X-VQ-Token" header,
// or the "t" query parameter when that header is missing or empty (the page's goodbye beacon
// cannot set headers). An empty configured token admits nobody.
bool okToken(std::string_view host, std::string_view headerToken, std::string_view queryToken, long long port,
             std::string_view token);

// Equal texts, compared in a time that does not depend on where they differ.
bool sameSecret(std::string_view a, std::string_view b);

}  // namespace vq
