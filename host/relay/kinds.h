// The catalogue of message kinds as the host sees them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vq {

// An object whose sts lies further than this in the receiver's past is late.
constexpr std::int64_t kStaleMs = 300000;

enum class KindClass { Ephemeral, Durable };

struct KindInfo {
  std::string_view t;
  KindClass cls;
};

// Every kind members send each other. "pic?" is ephemeral on the wire, but the host never
// acts on it, so the host's own set of ephemeral kinds leaves it out.
inline constexpr std::array<KindInfo, 28> kKinds{{
    {"hello", KindClass::Ephemeral}, {"bye", KindClass::Ephemeral},   {"typing", KindClass::Ephemeral},
    {"seen", KindClass::Durable},    {"msg", KindClass::Durable},     {"edit", KindClass::Durable},
    {"del", KindClass::Durable},     {"react", KindClass::Durable},   {"vote", KindClass::Durable},
    {"pin", KindClass::Durable},     {"ttl", KindClass::Durable},     {"meta", KindClass::Durable},
    {"rekey", KindClass::Durable},   {"pic?", KindClass::Ephemeral},  {"pic", KindClass::Durable},
    {"sync?", KindClass::Ephemeral}, {"sync!", KindClass::Ephemeral}, {"call", KindClass::Ephemeral},
    {"fx", KindClass::Ephemeral},    {"loc", KindClass::Ephemeral},   {"locq", KindClass::Ephemeral},
    {"places", KindClass::Durable},  {"dm", KindClass::Durable},      {"pj", KindClass::Ephemeral},
    {"ps", KindClass::Ephemeral},    {"pn", KindClass::Ephemeral},    {"pa", KindClass::Ephemeral},
    {"pbye", KindClass::Durable},
}};

// The host's ephemeral set: the wire's fourteen less "pic?".
constexpr bool isHostEphemeral(std::string_view t) {
  if (t == "pic?") return false;
  for (const auto& k : kKinds)
    if (k.t == t) return k.cls == KindClass::Ephemeral;
  return false;
}

// Kinds the host keeps in its inbox for the page to replay.
constexpr bool isStoredKind(std::string_view t) {
  return t == "msg" || t == "edit" || t == "del" || t == "react" || t == "seen" || t == "meta" ||
         t == "rekey";
}

// Late: an ephemeral object whose sts is more than five minutes old. No sts (0) is never late.
constexpr bool isLate(std::string_view t, std::int64_t sts, std::int64_t nowMs) {
  return isHostEphemeral(t) && sts > 0 && nowMs - sts > kStaleMs;
}

}  // namespace vq
