// The relay wire format: room topic and key from a chat secret, sealed bodies and frames.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/json_text.h"
#include "crypto/crypto.h"

namespace vq {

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
  SteadyPoint t;           // first seen: the janitor forgets it a minute later
  size_t held = 0;         // what this entry is charged against its room's bound (below)
  std::uint64_t used = 0;  // when a part last arrived, in the order of Reassembly::clock
};

// What one room's unfinished objects hold, and which one was fed least recently.
struct AsmRoomLoad {
  size_t held = 0;
  std::map<std::uint64_t, std::string> byUse;  // used -> key, least recently fed first
};

// The frames being reassembled, by topic + "|" + frame id, and the load per topic. Parts of objects
// that never complete are junk a stranger on the topic can send at will, so each room may hold only
// kAsmRoomBound bytes of them; past it the objects fed least recently go first, so that junk cannot
// push out an object whose parts are still coming in.
struct Reassembly {
  std::map<std::string, asmPart> entries;
  std::map<std::string, AsmRoomLoad> rooms;
  std::uint64_t clock = 0;  // counts parts taken in
  size_t size() const { return entries.size(); }
  bool empty() const { return entries.empty(); }
};

// 4 MiB per room: the page never sends more than a 921600-byte inline file plus its message (about
// 24 parts, under 1 MiB charged), so four of the largest real objects can be in flight at once. An
// object charged more than this (the 400-part maximum of 16 MB) can no longer complete.
constexpr size_t kAsmRoomBound = 4 * 1024 * 1024;
// Bookkeeping charged besides the data: per entry (map node, key, the slot vector) and per part kept.
constexpr size_t kAsmEntryCost = 160;
constexpr size_t kAsmPartCost = 48;

// Adds one part to its entry (made on first sight). Gives the whole body when the last part
// arrived, and then removes the entry; a part whose count disagrees is ignored. Then drops the
// room's least recently fed entries while the room holds more than bound (possibly this one).
std::optional<Bytes> addPart(Reassembly& r, const std::string& topic, const FrameHeader& h, ByteView partData,
                             SteadyPoint now, size_t bound = kAsmRoomBound);
// Forgets unfinished entries first seen before cutoff.
void dropPartsBefore(Reassembly& r, SteadyPoint cutoff);

}  // namespace vq
