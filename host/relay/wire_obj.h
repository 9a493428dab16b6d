// The host's view of a received message object: the few fields it acts on. Everything else
// stays in the untouched JSON text that the inbox keeps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vq {

struct wireAtt {
  std::string Kind;  // "kind"
};

struct wireCard {
  std::string Type;   // "type"
  std::string Label;  // "label"
};

struct wireObj {
  std::string T;         // "t": the kind
  std::string ID;        // "id": sender in "hello" and "bye"
  bool Re = false;       // "re": a hello that answers a hello
  std::string From;      // "from"
  std::string Name;      // "name"
  std::string Text;      // "text"
  std::string Mid;       // "mid"
  std::string K;         // "k": call signal
  std::string Cid;       // "cid"
  std::string To;        // "to"
  bool Video = false;    // "video"
  std::int64_t Sts = 0;  // "sts": sender's clock, ms since 1970; 0 when absent
  // Read leniently (another type counts as absent): older senders were never held to a type here.
  std::int64_t Ts = 0;  // "ts": when a message was written, ms since 1970; 0 when absent
  bool Rp = false;      // "rp": a catch-up copy sent again by another member, not sent live
  std::optional<wireAtt> Att;
  std::optional<wireCard> Card;
};

// Nothing when the text is not a JSON object or one of the read keys holds another JSON type
// than its field's. A null value counts as absent; unknown keys are ignored.
std::optional<wireObj> decodeWireObj(std::string_view json);

// Browsers write a text cut between the halves of a UTF-16 pair as a lone "\udXXX" escape and
// read it back without complaint; the JSON reader here refuses it. This gives the text with
// every lone surrogate escape replaced by "\ufffd" (same length, nothing else touched).
std::string replaceLoneSurrogates(std::string_view json);

}  // namespace vq
