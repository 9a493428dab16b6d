#include "core/json_text.h"

namespace vq {

std::string dumpJson(const ojson& v, int indent) {
  std::string raw = v.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
  // These characters only ever occur inside JSON texts, so a plain substitution is exact.
  std::string out;
  out.reserve(raw.size());
  for (char c : raw) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace vq
