// The relay wire format: room topic and key from a chat secret, sealed bodies and frames.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/config.h"
#include "core/json_text.h"
#include "crypto/crypto.h"

namespace vq {

using Clock = std::chrono::system_clock;
using TimePoint = Clock::time_point;

constexpr size_t kFrameHeader = 12;  // id(8) + index(2) + count(2)
constexpr int kMaxParts = 400;
constexpr size_t kMinBody = crypto::kIvSize + crypto::kTagSize;
constexpr size_t kChunk = 40000;  // the page's part size; the host always sends one part

struct Room {
  std::string Secret;
  std::string Name;
  std::string Topic;
  long long Mv = 0;
  bool Legacy = false;
  crypto::Key aead{};  // the AES-256-GCM key the room seals and opens with
};

// "vqv1/vq" + the first 30 hex digits of SHA-256("vq-room:" + secret).
std::string roomTopic(const std::string& secret);
// SHA-256("vq-key:" + secret).
crypto::Key roomKey(const std::string& secret);
Room newRoom(const Chat& chat);

// Sealed body = IV + AES-GCM(4-byte JSON length + JSON + trailing bytes).
Bytes sealBody(const crypto::Key& key, const crypto::Iv& iv, std::string_view json, ByteView trailing = {});

struct Opened {
  std::string head;  // the JSON text
  Bytes bytes;       // trailing bytes; empty when there are none
};
// Nothing when the body is short, the seal does not open or the length prefix is out of range.
std::optional<Opened> openBody(const crypto::Key& key, ByteView body);

using FrameId = std::array<std::uint8_t, 8>;

// One frame (index 0, count 1) of the object; nothing when it cannot be serialised.
std::optional<Bytes> encFrame(const Room& room, const ojson& obj);
Bytes encFrameWith(const Room& room, std::string_view json, const crypto::Iv& iv, const FrameId& id);

struct FrameHeader {
  std::string idKey;  // frame id as 16 lower-case hex digits
  int index = 0;
  int count = 0;
};
// Nothing for frames under 13 bytes or with a count or index out of range.
std::optional<FrameHeader> readFrameHeader(ByteView frame);

// A frame being put together from its parts.
struct asmPart {
  int tot = 0;
  int got = 0;
  std::vector<std::optional<Bytes>> parts;
  TimePoint t;
};

// Adds one part to its entry (made on first sight). Gives the whole body when the last
// part arrived, and then removes the entry; a part whose count disagrees is ignored.
std::optional<Bytes> addPart(std::map<std::string, asmPart>& asmMap, const std::string& asmKey,
                             const FrameHeader& h, ByteView partData, TimePoint now);

}  // namespace vq
