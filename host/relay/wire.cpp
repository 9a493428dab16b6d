/*
 * Turns objects into encrypted frames and received frames back into objects. Going out, encFrame
 * writes the JSON, sealBody encrypts it and encFrameWith puts the header of a one-part frame
 * before it. Coming in, readFrameHeader checks a header, addPart collects the parts until a body
 * is whole, and openBody decrypts it. The reassembly state holds the unfinished entries and, per
 * topic, their memory charge and order of use; these must change together.
 */
#include "relay/wire.h"

#include <cstring>

namespace vq {

std::string roomTopic(const std::string& secret) {
  // The topic is visible to the broker, so it is hashed with another prefix than the key. The 30
  // hex digits kept are the digest's first 15 bytes.
  auto digest = crypto::sha256(asBytes("vq-room:" + secret));
  return "vqv1/vq" + toHex(digest).substr(0, 30);
}

crypto::Key roomKey(const std::string& secret) { return crypto::sha256(asBytes("vq-key:" + secret)); }

Room newRoom(const Chat& chat) {
  return Room{chat.Secret, chat.Name, roomTopic(chat.Secret), chat.Mv, chat.Legacy, roomKey(chat.Secret)};
}

Bytes sealBody(const crypto::Key& key, const crypto::Iv& iv, std::string_view json, ByteView trailing) {
  Bytes plain;
  plain.reserve(4 + json.size() + trailing.size());
  // The length marks where the JSON ends: 20 bytes of JSON and 100 trailing bytes make 124 bytes
  // to encrypt.
  putU32(plain, static_cast<std::uint32_t>(json.size()));
  plain.insert(plain.end(), json.begin(), json.end());
  plain.insert(plain.end(), trailing.begin(), trailing.end());
  Bytes body(iv.begin(), iv.end());
  Bytes sealed = crypto::aesGcmSeal(key, iv, plain);
  body.insert(body.end(), sealed.begin(), sealed.end());
  return body;
}

std::optional<Opened> openBody(const crypto::Key& key, ByteView body) {
  if (body.size() < kMinBody) return std::nullopt;
  crypto::Iv iv;
  std::memcpy(iv.data(), body.data(), iv.size());
  auto plain = crypto::aesGcmOpen(key, iv, body.subspan(iv.size()));
  if (!plain || plain->size() < 4) return std::nullopt;
  // Held in 64 bits so that 4 + n cannot wrap around for a length near the 32-bit maximum.
  std::uint64_t n = getU32(plain->data());
  if (4 + n > plain->size()) return std::nullopt;
  Opened out;
  out.head.assign(reinterpret_cast<const char*>(plain->data()) + 4, n);
  out.bytes.assign(plain->begin() + 4 + static_cast<std::ptrdiff_t>(n), plain->end());
  return out;
}

Bytes encFrameWith(const Room& room, std::string_view json, const crypto::Iv& iv, const FrameId& id) {
  Bytes frame(id.begin(), id.end());
  putU16(frame, 0);
  putU16(frame, 1);
  Bytes body = sealBody(room.aead, iv, json);
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

std::optional<Bytes> encFrame(const Room& room, const ojson& obj) {
  std::string json;
  try {
    json = obj.dump();  // strict: an object with broken text is not sent at all
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  // The IV is drawn anew for each frame, because AES-GCM breaks down when one key meets the same
  // IV twice.
  return encFrameWith(room, json, crypto::randomArray<crypto::kIvSize>(), crypto::randomArray<8>());
}

std::optional<FrameHeader> readFrameHeader(ByteView frame) {
  if (frame.size() <= kFrameHeader) return std::nullopt;
  FrameHeader h;
  h.index = getU16(frame.data() + 8);
  h.count = getU16(frame.data() + 10);
  // Indexes start at 0: with a count of 3, index 2 is the last part and index 3 is refused.
  // addPart relies on this when it indexes its slots.
  if (h.count == 0 || h.count > kMaxParts || h.index >= h.count) return std::nullopt;
  h.idKey = toHex(frame.first(8));
  return h;
}

namespace {

// Forgets one unfinished entry and its charge; the caller removes the room's record once it is empty.
void dropEntry(Reassembly& r, AsmRoomLoad& load, std::map<std::string, asmPart>::iterator entry) {
  load.held -= entry->second.held;
  // byUse is keyed by the entry's used value, so it is erased while the entry still exists.
  load.byUse.erase(entry->second.used);
  r.entries.erase(entry);
}

}  // namespace

std::optional<Bytes> addPart(Reassembly& r, const std::string& topic, const FrameHeader& h, ByteView partData,
                             SteadyPoint now, size_t bound) {
  const std::string key = topic + "|" + h.idKey;
  auto [it, fresh] = r.entries.try_emplace(key);
  asmPart& entry = it->second;
  auto room = r.rooms.try_emplace(topic).first;
  AsmRoomLoad& load = room->second;
  if (fresh) {
    entry.tot = h.count;
    entry.parts.resize(static_cast<size_t>(h.count));
    entry.t = now;
    entry.held = kAsmEntryCost + entry.parts.size() * sizeof(std::optional<Bytes>);
    load.held += entry.held;
  }
  // A repeated part, or one whose count differs from the first part's, changes nothing, not even
  // the order of use. Testing the count first also keeps the index within parts.
  if (h.count == entry.tot && !entry.parts[static_cast<size_t>(h.index)]) {
    entry.parts[static_cast<size_t>(h.index)].emplace(partData.begin(), partData.end());
    ++entry.got;
    entry.held += kAsmPartCost + partData.size();
    load.held += kAsmPartCost + partData.size();
    if (!fresh) load.byUse.erase(entry.used);
    entry.used = ++r.clock;
    load.byUse.emplace(entry.used, key);
  }
  std::optional<Bytes> body;
  if (entry.got == entry.tot) {
    body.emplace();
    for (auto& part : entry.parts) body->insert(body->end(), part->begin(), part->end());
    dropEntry(r, load, it);
  }
  // Drops the topic's least recently extended entries until the charge fits, if need be the one
  // just added to. A body completed above is already out of the charge.
  while (load.held > bound && !load.byUse.empty())
    dropEntry(r, load, r.entries.find(load.byUse.begin()->second));
  if (load.byUse.empty()) r.rooms.erase(room);
  return body;
}

void dropPartsBefore(Reassembly& r, SteadyPoint cutoff) {
  for (auto it = r.entries.begin(); it != r.entries.end();) {
    auto next = std::next(it);
    if (it->second.t < cutoff) {
      // The id after the last '|' is hex, so cutting there gives back the topic even if it
      // contains a '|' itself.
      auto room = r.rooms.find(it->first.substr(0, it->first.rfind('|')));
      dropEntry(r, room->second, it);
      if (room->second.byUse.empty()) r.rooms.erase(room);
    }
    it = next;
  }
}

}  // namespace vq
