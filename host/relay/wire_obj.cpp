/*
 * Turns received JSON text into a wireObj in two steps: lone surrogate escapes are replaced so
 * that the parser accepts the text, then small readers copy the wanted keys out of the parsed
 * tree. The strict readers return false on a wrong type, which rejects the whole object, while the
 * loose ones fall back to 0 or false. No state is kept between calls.
 */
#include "relay/wire_obj.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace vq {
namespace {

using json = nlohmann::json;

// Four hexadecimal digits at s[i..i+4), or -1.
int hex4(std::string_view s, size_t i) {
  if (i + 4 > s.size()) return -1;
  int v = 0;
  for (size_t k = i; k < i + 4; ++k) {
    char c = s[k];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return -1;
    // "00e9" runs 0, 0, 14, 233.
    v = v * 16 + d;
  }
  return v;
}

bool isHigh(int u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(int u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Each reader leaves the field alone for an absent or null key and fails on another type.
bool readText(const json& o, const char* key, std::string& out) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool readFlag(const json& o, const char* key, bool& out) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return true;
  if (!it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

bool readInt(const json& o, const char* key, std::int64_t& out) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return true;
  // Checked before the signed case, because a value above the int64 maximum would wrap to a
  // negative number if it were read as signed.
  if (it->is_number_unsigned()) {
    auto u = it->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(u);
    return true;
  }
  if (!it->is_number_integer()) return false;  // fractions and exponents do not fit an integer
  out = it->get<std::int64_t>();
  return true;
}

// A nested record: absent or null gives none; anything but an object fails.
bool readRecord(const json& o, const char* key, const json*& out) {
  out = nullptr;
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return true;
  if (!it->is_object()) return false;
  // Points into the parsed tree, so it is valid only while o lives.
  out = &*it;
  return true;
}

// A number truncated to an integer, or 0 for any other value.
std::int64_t looseInt(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return 0;
  double v = it->get<double>();
  // The limits sit just inside the int64 range, since casting a double outside it is undefined.
  // Written as a negation so that NaN gives 0 too.
  if (!(v > -9.2e18 && v < 9.2e18)) return 0;
  return static_cast<std::int64_t>(v);
}

// true, or any number but 0.
bool looseFlag(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  return it->is_number() && it->get<double>() != 0;
}

}  // namespace

std::string replaceLoneSurrogates(std::string_view in) {
  // Each replacement has the length of what it replaces, so an index into in is also valid in out.
  std::string out(in);
  for (size_t i = 0; i + 1 < in.size(); ++i) {
    if (in[i] != '\\') continue;
    if (in[i + 1] != 'u') {
      ++i;  // "\\", "\"" and the like: the escaped character is not the start of another escape
      continue;
    }
    int u = hex4(in, i + 2);
    // A malformed escape is left as it is for the parser to refuse.
    if (u < 0) continue;
    bool lone = false;
    if (isHigh(u)) {
      // hex4 gives -1 for a cut or malformed second escape, which isLow rejects, so the first half
      // then counts as lone.
      bool paired = i + 7 < in.size() && in[i + 6] == '\\' && in[i + 7] == 'u' && isLow(hex4(in, i + 8));
      if (paired) {
        i += 11;
        continue;
      }
      lone = true;
    } else if (isLow(u)) {
      lone = true;
    }
    if (lone) out.replace(i, 6, "\\ufffd");
    i += 5;
  }
  return out;
}

std::optional<wireObj> decodeWireObj(std::string_view text) {
  json o = json::parse(replaceLoneSurrogates(text), nullptr, /*allow_exceptions=*/false);
  // A parse failure yields a discarded value instead of an exception, and that is not an object
  // either.
  if (!o.is_object()) return std::nullopt;
  wireObj w;
  const json* att = nullptr;
  const json* card = nullptr;
  bool ok = readText(o, "t", w.T) && readText(o, "id", w.ID) && readFlag(o, "re", w.Re) &&
            readText(o, "from", w.From) && readText(o, "name", w.Name) && readText(o, "text", w.Text) &&
            readText(o, "mid", w.Mid) && readText(o, "k", w.K) && readText(o, "cid", w.Cid) &&
            readText(o, "to", w.To) && readFlag(o, "video", w.Video) && readInt(o, "sts", w.Sts) &&
            readRecord(o, "att", att) && readRecord(o, "card", card);
  if (!ok) return std::nullopt;
  w.Ts = looseInt(o, "ts");
  w.Rp = looseFlag(o, "rp");
  if (att) {
    // Set even when "kind" is absent, so a present record with an empty Kind differs from no
    // record.
    w.Att.emplace();
    if (!readText(*att, "kind", w.Att->Kind)) return std::nullopt;
  }
  if (card) {
    w.Card.emplace();
    if (!readText(*card, "type", w.Card->Type) || !readText(*card, "label", w.Card->Label))
      return std::nullopt;
  }
  return w;
}

}  // namespace vq
