#include "service/service_json.h"

#include "core/bytes.h"
#include "core/json_text.h"

namespace vq {

std::string pollReplyJson(const std::string& act, std::int64_t seq) {
  return dumpJson(ojson{{"act", act}, {"seq", seq}}) + "\n";
}

std::string compactJson(std::string_view text) {
  // The JSON reader takes a NUL byte for the end of the text, so an object that arrived with
  // one is what came before it; passed on, the byte would break the whole answer.
  text = text.substr(0, text.find('\0'));
  if (!nlohmann::json::accept(text)) return "null";
  std::string out;
  out.reserve(text.size());
  bool inString = false, escaped = false;
  for (char c : text) {
    if (!inString) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
      if (c == '"') inString = true;
      out += c;
      continue;
    }
    if (escaped) {
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '"') {
      inString = false;
    } else if (c == '<' || c == '>' || c == '&') {
      out += c == '<' ? "\\u003c" : c == '>' ? "\\u003e" : "\\u0026";
      continue;
    }
    out += c;
  }
  return out;
}

std::string inboxJson(const std::vector<InboxItem>& items) {
  std::string out = "[";
  for (const auto& item : items) {
    if (out.size() > 1) out += ',';
    out += "{\"s\":" + dumpJson(item.S) + ",\"t\":" + std::to_string(item.T);
    if (item.Q > 0) out += ",\"q\":" + std::to_string(item.Q);  // its place in the sequence
    out += ",\"o\":" + compactJson(item.O);
    if (!item.B.empty()) out += ",\"b\":\"" + toBase64(item.B) + "\"";
    out += '}';
  }
  out += "]\n";
  return out;
}

}  // namespace vq
