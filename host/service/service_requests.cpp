/*
 * Turns the JSON body of a poll or a command into a plain struct, with parse errors reported by
 * value and not thrown. Both decoders parse first and then walk the object's members, so a key
 * that is absent leaves the struct's default in place. They differ in strictness: a poll skips a
 * value of the wrong type, while a command holding one is refused whole.
 */
#include "service/service_requests.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

namespace vq {

namespace {

using json = nlohmann::json;

// Only key is folded, and only its ASCII letters, so want must be written in lower case: "MeId"
// matches "meid", but nothing could match a want of "meId".
bool sameKey(std::string_view key, std::string_view want) {
  if (key.size() != want.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    char c = key[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != want[i]) return false;
  }
  return true;
}

// The last argument turns exceptions off: bad text gives a discarded value, which is neither null
// nor an object, so the callers' type checks catch it.
json parse(std::string_view body) { return json::parse(body.begin(), body.end(), nullptr, false); }

void readText(const json& v, std::string& out) {
  if (v.is_string()) out = v.get<std::string>();
}
void readBool(const json& v, bool& out) {
  if (v.is_boolean()) out = v.get<bool>();
}
void readInt(const json& v, long long& out) {
  if (v.is_number_unsigned()) {
    // The library also counts an unsigned number as an integer, so this case comes first.
    // 9223372036854775808 is one too large for long long and leaves out unchanged.
    if (v.get<std::uint64_t>() <= std::uint64_t{std::numeric_limits<long long>::max()})
      out = v.get<long long>();
  } else if (v.is_number_integer()) {
    out = v.get<long long>();
  }
}

Chat readChat(const json& item) {
  Chat c;
  if (!item.is_object()) return c;
  for (const auto& [key, v] : item.items()) {
    if (sameKey(key, "secret"))
      readText(v, c.Secret);
    else if (sameKey(key, "name"))
      readText(v, c.Name);
    else if (sameKey(key, "mv"))
      readInt(v, c.Mv);
    else if (sameKey(key, "legacy"))
      readBool(v, c.Legacy);
  }
  return c;
}

void readChats(const json& v, std::optional<std::vector<Chat>>& out) {
  // Null clears the list, while any other value that is not an array leaves it as it was.
  if (v.is_null()) {
    out.reset();
    return;
  }
  if (!v.is_array()) return;
  std::vector<Chat> chats;
  chats.reserve(v.size());
  // An item that is not an object still adds a default Chat, so the list keeps its length and
  // positions.
  for (const auto& item : v) chats.push_back(readChat(item));
  out = std::move(chats);
}

}  // namespace

PollRequest decodePoll(std::string_view body) {
  PollRequest r;
  json obj = parse(body);
  if (!obj.is_object()) return r;
  for (const auto& [key, v] : obj.items()) {
    if (sameKey(key, "visible"))
      readBool(v, r.visible);
    else if (sameKey(key, "meid"))
      readText(v, r.meId);
    else if (sameKey(key, "mename"))
      readText(v, r.meName);
    else if (sameKey(key, "mecolor"))
      readText(v, r.meColor);
    else if (sameKey(key, "ek"))
      readText(v, r.ek);
    else if (sameKey(key, "ph"))
      readText(v, r.ph);
    else if (sameKey(key, "hide"))
      readBool(v, r.hide);
    else if (sameKey(key, "chats"))
      readChats(v, r.chats);
  }
  return r;
}

std::optional<CommandRequest> decodeCommand(std::string_view body) {
  json obj = parse(body);
  CommandRequest r;
  if (obj.is_null()) return r;  // a JSON null names no command
  if (!obj.is_object()) return std::nullopt;
  for (const auto& [key, v] : obj.items()) {
    std::string* field = sameKey(key, "c") ? &r.c : sameKey(key, "d") ? &r.d : nullptr;
    // A null "c" or "d" reads as a missing one and leaves the text empty.
    if (!field || v.is_null()) continue;
    if (!v.is_string()) return std::nullopt;
    *field = v.get<std::string>();
  }
  return r;
}

bool sameChats(const std::optional<std::vector<Chat>>& a, const std::optional<std::vector<Chat>>& b) {
  static const std::vector<Chat> none;
  return (a ? *a : none) == (b ? *b : none);
}

}  // namespace vq
