/*
 * Checks how objects are sealed into frames, cut into parts, and opened and reassembled by
 * App::onPublish. A frame is an 8-byte id, a 16-bit index, a 16-bit count and a piece of the
 * sealed body. Unfinished objects wait in asm_, keyed by room and id; completed ones leave a key
 * in done, so late copies are dropped. The tests compare with stored vectors, then cover malformed
 * input, part order, the memory bound per room and the ages at which sweepLocked forgets entries.
 */
#include "relay/wire.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/app.h"
#include "test/test_support.h"

namespace vq {
namespace {

using nlohmann::json;
using std::chrono::seconds;

// Parsed on first use and then shared. It is const, and operator[] on a const json object does not
// add missing keys, so a key the tests read must be in the file.
const json& vectors() {
  static json v = json::parse(test::readSourceFile("testdata/wire-vectors.json"));
  return v;
}

// The hex text must decode to at most N bytes, as all of them are copied; a shorter value leaves
// zeros at the end.
template <size_t N>
std::array<std::uint8_t, N> fixed(const std::string& hex) {
  auto b = fromHex(hex).value();
  std::array<std::uint8_t, N> out{};
  std::copy(b.begin(), b.end(), out.begin());
  return out;
}

// An App with one room per secret and a clock the test moves.
struct Rig {
  App app;
  test::FakeClock clock;
  // The secrets become chats in the config, and rebuildRoomsLocked turns those into the rooms that
  // onPublish looks up by topic.
  explicit Rig(std::vector<std::string> secrets) {
    app.now = clock.fn();
    app.steadyNow = clock.steadyFn();
    std::vector<Chat> chats;
    for (auto& s : secrets) chats.push_back({s, "chat", 0, false});
    app.cfg.Chats = chats;
    app.rebuildRoomsLocked();
  }
  // Holds a value only for the frame that completes an object; a part that still waits, a copy and
  // a rejected frame all give nullopt.
  std::optional<App::Delivery> deliver(const std::string& secret, const Bytes& frame) {
    return app.onPublish(roomTopic(secret), frame);
  }
};

// Seals with a room built here and not taken from a Rig, so a test can make frames for a room its
// app does not have.
Bytes frameOf(const std::string& secret, const std::string& json) {
  auto f = encFrame(newRoom({secret, "", 0, false}), ojson::parse(json));
  return f.value();
}

// A frame whose data is filler and cannot be opened, for tests that stop at the header or at
// reassembly. The id is one byte repeated, so idByte decides whether two frames belong to the same
// object.
Bytes header(int index, int count, size_t dataLen, std::uint8_t idByte = 1) {
  Bytes f(8, idByte);
  putU16(f, static_cast<std::uint16_t>(index));
  putU16(f, static_cast<std::uint16_t>(count));
  f.resize(f.size() + dataLen, 0xaa);
  return f;
}

TEST(WireVectors, TopicsAndKeysDerive) {
  for (const auto& v : vectors()["derive"]) {
    Room room = newRoom({v["secret"], "n", 0, false});
    EXPECT_EQ(room.Topic, v["topic"].get<std::string>());
    EXPECT_EQ(room.Topic.size(), 37u);
    EXPECT_EQ(toHex(room.aead), v["key"].get<std::string>());
  }
}

TEST(WireVectors, SinglePartFramesAreByteExactAndAllOpen) {
  for (const auto& v : vectors()["sealed"]) {
    SCOPED_TRACE(v["name"].get<std::string>());
    std::string secret = v["secret"];
    Room room = newRoom({secret, "", 0, false});
    auto frames = v["frames"];
    if (frames.size() == 1 && v["trailing"] == "") {
      // With the vector's IV and id in place of random ones, sealing is repeatable and the whole
      // frame can be compared.
      Bytes mine = encFrameWith(room, v["json"].get<std::string>(), fixed<12>(v["iv"]), fixed<8>(v["id"]));
      EXPECT_EQ(toHex(mine), frames[0].get<std::string>());
    }
    if (v["trailing"] != "") {
      // The host never sends trailing bytes, but its sealing must agree on the form.
      Bytes body = sealBody(room.aead, fixed<12>(v["iv"]), v["json"].get<std::string>(),
                            fromHex(v["trailing"].get<std::string>()).value());
      std::string joined;
      // Drops the 12-byte header, 24 hex digits, from each frame, which leaves the body in one
      // piece.
      for (auto& f : frames) joined += f.get<std::string>().substr(24);
      EXPECT_EQ(toHex(body), joined);
    }
    Rig rig({secret});
    std::optional<App::Delivery> got;
    for (auto& f : frames) {
      auto d = rig.deliver(secret, fromHex(f.get<std::string>()).value());
      if (d) {
        EXPECT_FALSE(got) << "delivered twice";
        got = std::move(d);
      }
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(got->opened.head, v["json"].get<std::string>());
    EXPECT_EQ(toHex(got->opened.bytes), v["trailing"].get<std::string>());
    EXPECT_EQ(got->room.Secret, secret);
  }
}

TEST(OnPublish, ThreeBrokerCopiesReachTheHandlerOnce) {
  const std::string secret = "abcdefghijklmnop";
  Rig rig({secret});
  Bytes f = frameOf(secret, R"({"t":"msg","text":"hi"})");
  int delivered = 0;
  // has_value adds 1 for the first copy and 0 for the two after it.
  for (int i = 0; i < 3; ++i) delivered += rig.deliver(secret, f).has_value();
  EXPECT_EQ(delivered, 1);
}

TEST(OnPublish, MalformedFramesAreDroppedWithoutState) {
  const std::string secret = "abcdefghijklmnop";
  struct Case {
    const char* name;
    Bytes frame;
    // Entries waiting in asm_ afterwards. Each case has its own Rig, so the number comes from this
    // one frame.
    size_t asmAfter;
  };
  std::vector<Case> cases = {
      {"12 bytes", Bytes(12, 0), 0},
      {"count 0", header(0, 0, 1), 0},
      {"count 401", header(0, 401, 1), 0},
      {"index equal to count", header(3, 3, 1), 0},
      {"13 bytes with count 1: taken, then below 28 bytes", header(0, 1, 1, 2), 0},
      {"count 400, index 399: waits", header(399, 400, 1, 3), 1},
  };
  for (auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Rig rig({secret});
    EXPECT_FALSE(rig.deliver(secret, tc.frame));
    EXPECT_EQ(rig.app.asm_.size(), tc.asmAfter);
  }
}

TEST(OnPublish, UnknownTopicAndForeignKeyAreDropped) {
  Rig rig({"abcdefghijklmnop"});
  // Sealed for a room the app does not have: the first delivery fails on its topic, the second on
  // the key of a room that exists.
  Bytes foreign = frameOf("ponmlkjihgfedcba", R"({"t":"msg"})");
  EXPECT_FALSE(rig.app.onPublish("vqv1/vq000000000000000000000000000000", foreign));
  EXPECT_FALSE(rig.app.onPublish(roomTopic("abcdefghijklmnop"), foreign));
}

TEST(OnPublish, PartsOutOfOrderWithACopyAndAWrongCount) {
  const std::string secret = "abcdefghijklmnop";
  Rig rig({secret});
  // A body cut into three parts by hand, as the page would.
  Room room = newRoom({secret, "", 0, false});
  // Slightly over 90000 bytes, so with 40000-byte chunks it makes two full parts and a short third
  // one.
  Bytes body =
      sealBody(room.aead, crypto::randomArray<12>(), R"({"t":"msg","text":"three"})", Bytes(90000, 7));
  auto part = [&](int i, int count) {
    Bytes f(8, 0x42);
    putU16(f, static_cast<std::uint16_t>(i));
    putU16(f, static_cast<std::uint16_t>(count));
    size_t from = static_cast<size_t>(i) * kChunk, to = std::min(body.size(), from + kChunk);
    f.insert(f.end(), body.begin() + from, body.begin() + to);
    return f;
  };
  // The last part comes first, so its place must follow from the index and not from arrival.
  EXPECT_FALSE(rig.deliver(secret, part(2, 3)));
  EXPECT_FALSE(rig.deliver(secret, part(0, 3)));
  EXPECT_FALSE(rig.deliver(secret, part(1, 4))) << "a part that says 4 is not one of these";
  EXPECT_FALSE(rig.deliver(secret, part(2, 3)));
  // Completes the object, which shows that the part claiming a count of 4 neither filled slot 1
  // nor upset the parts already held.
  auto got = rig.deliver(secret, part(1, 3));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->opened.bytes.size(), 90000u);
  EXPECT_TRUE(rig.app.asm_.empty());
  EXPECT_FALSE(rig.deliver(secret, part(0, 3))) << "late copy of a completed object";
}

TEST(OnPublish, SameFrameIdInTwoRoomsIsReassembledApart) {
  Rig rig({"abcdefghijklmnop", "ponmlkjihgfedcba"});
  Bytes a = header(0, 2, 5, 9), b = header(0, 2, 5, 9);
  rig.deliver("abcdefghijklmnop", a);
  rig.deliver("ponmlkjihgfedcba", b);
  // Two entries for one id: the key must include the room, or parts from one room would mix with
  // those of another.
  EXPECT_EQ(rig.app.asm_.size(), 2u);
}

// Resident memory from /proc; 0 where there is none (Windows), so the bound holds trivially.
long residentKiB() {
#ifdef _WIN32
  return 0;
#else
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  // statm counts in pages, so with 4096-byte pages the number is multiplied by 4 to get KiB.
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
#endif
}

// A body sealed for the room and cut into kChunk parts as the page cuts it.
std::vector<Bytes> pageParts(const Room& room, const std::string& json, size_t trailing,
                             std::uint8_t idByte) {
  Bytes body = sealBody(room.aead, crypto::randomArray<12>(), json, Bytes(trailing, 7));
  // Rounds up, so a remainder gets a part of its own: a body just over 921600 bytes fills 23
  // chunks of 40000 and needs a 24th.
  int count = static_cast<int>((body.size() + kChunk - 1) / kChunk);
  std::vector<Bytes> out;
  for (int i = 0; i < count; ++i) {
    Bytes f(8, idByte);
    putU16(f, static_cast<std::uint16_t>(i));
    putU16(f, static_cast<std::uint16_t>(count));
    size_t from = static_cast<size_t>(i) * kChunk, to = std::min(body.size(), from + kChunk);
    f.insert(f.end(), body.begin() + static_cast<std::ptrdiff_t>(from),
             body.begin() + static_cast<std::ptrdiff_t>(to));
    out.push_back(std::move(f));
  }
  return out;
}

// Junk parts of objects that never complete, 128 MB of them: the room's unfinished entries stay under
// their bound, the oldest going first, and the largest object the page sends (a 921600-byte inline
// file, 24 parts) still completes, whether it arrives after the junk or with junk between its parts.
TEST(OnPublish, JunkPartsAreBoundedPerRoomAndARealObjectStillCompletes) {
  const std::string secret = "abcdefghijklmnop", other = "ponmlkjihgfedcba";
  struct Case {
    const char* name;
    bool interleaved;
  };
  for (const Case& tc : {Case{"after the junk", false}, Case{"junk between its parts", true}}) {
    SCOPED_TRACE(tc.name);
    Rig rig({secret, other});
    Room room = newRoom({secret, "", 0, false});
    auto parts = pageParts(room, R"({"t":"msg","att":{"kind":"file"}})", 921600, 0x77);
    ASSERT_EQ(parts.size(), 24u);
    int junkId = 0;
    auto junk = [&](int n) {  // one 40000-byte part of a fresh 400-part object each
      for (int i = 0; i < n; ++i, ++junkId) {
        Bytes f;
        putU32(f, 0x6a756e6b);
        // The running number makes each id new, so each frame opens another object and never adds
        // to an old one.
        putU32(f, static_cast<std::uint32_t>(junkId));
        putU16(f, 0);
        putU16(f, 400);
        f.resize(f.size() + kChunk, 0xaa);
        EXPECT_FALSE(rig.deliver(secret, f));
        // Gives each part its own arrival time, so that the oldest is well defined. The whole run
        // takes a few seconds on this clock and never calls sweepLocked: age does not clear the
        // junk, the bound does.
        rig.clock.advance(std::chrono::milliseconds(1));
      }
    };
    rig.deliver(other, header(0, 2, 100, 5));  // another room's unfinished object is not touched
    // Measured after the real parts are built, so the test's own buffers do not count as growth.
    const long residentBefore = residentKiB();
    junk(1600);
    std::optional<App::Delivery> got;
    for (auto& p : parts) {
      // Forty junk parts are 1.6 MB, so after three rounds more than the 4 MiB bound has arrived
      // since the first real part. The object can complete only if its place in the eviction order
      // does not rest on that first part.
      if (tc.interleaved) junk(40);
      auto d = rig.deliver(secret, p);
      if (d) got = std::move(d);
    }
    junk(1600);  // 3200 junk parts in all: 128 MB
    ASSERT_TRUE(got);
    EXPECT_EQ(got->opened.bytes.size(), 921600u);
    const auto& load = rig.app.asm_.rooms.at(roomTopic(secret));
    EXPECT_LE(load.held, kAsmRoomBound);
    // Adds up what the entries really store, to check the held counter against it. The 100 extra
    // bytes belong to the other room's waiting part; empty slots count as 0.
    size_t bytesHeld = 0;
    for (const auto& [key, entry] : rig.app.asm_.entries)
      for (const auto& part : entry.parts) bytesHeld += part ? part->size() : 0;
    EXPECT_LE(bytesHeld, kAsmRoomBound + 100);
    EXPECT_TRUE(rig.app.asm_.rooms.contains(roomTopic(other)));
    // 4 MiB holds 104 chunks of 40000 bytes; with the other room's entry that makes at most 105,
    // below 104 + 2.
    EXPECT_LT(rig.app.asm_.size(), kAsmRoomBound / kChunk + 2);
    const long grown = residentKiB() - residentBefore;
    std::printf("[ measure  ] 128 MB of junk parts (%s): room holds %zu bytes, resident +%ld KiB\n", tc.name,
                load.held, grown);
    EXPECT_LT(grown, 64 * 1024) << "generous: the bound is 4 MiB";
  }
}

TEST(Janitor, ForgetsPartialObjectsAfterAMinuteAndCompletedKeysByKind) {
  const std::string secret = "abcdefghijklmnop";
  Rig rig({secret});
  rig.deliver(secret, header(0, 2, 5));
  // done holds two kinds of keys: a frame id in hex, kept for 10 minutes, and an "m:" key for a
  // message, kept for 8 days.
  rig.app.done["0011223344556677"] = rig.clock.steady;
  rig.app.done["m:" + secret + "|mid"] = rig.clock.steady;

  // Each limit is tried at the exact age, where the entry stays, or one second past it, where it
  // goes. The time is passed as an argument, so the rig's clock stands still.
  rig.app.sweepLocked(rig.clock.steady + seconds(60));
  EXPECT_EQ(rig.app.asm_.size(), 1u);
  rig.app.sweepLocked(rig.clock.steady + seconds(61));
  EXPECT_TRUE(rig.app.asm_.empty());

  rig.app.sweepLocked(rig.clock.steady + std::chrono::minutes(10));
  EXPECT_EQ(rig.app.done.size(), 2u);
  rig.app.sweepLocked(rig.clock.steady + std::chrono::minutes(10) + seconds(1));
  EXPECT_EQ(rig.app.done.size(), 1u);
  rig.app.sweepLocked(rig.clock.steady + std::chrono::hours(24 * 8) + seconds(1));
  EXPECT_TRUE(rig.app.done.empty());
}

TEST(EncFrame, ObjectsThatCannotBeSerialisedAreNotSent) {
  Room room = newRoom({"abcdefghijklmnop", "", 0, false});
  // The bytes ff fe are not valid UTF-8, which nlohmann's dump refuses by default; encFrame turns
  // that into an empty result.
  EXPECT_FALSE(encFrame(room, ojson{{"t", "hello"}, {"name", std::string("\xff\xfe")}}));
  auto f = encFrame(room, ojson{{"t", "hello"}});
  ASSERT_TRUE(f);
  // 57 bytes: frame header 12, IV 12, 4 bytes ahead of the text, the 13 characters of
  // {"t":"hello"} and the 16-byte tag.
  EXPECT_EQ(f->size(), 12 + 12 + 4 + 13 + 16u);
}

}  // namespace
}  // namespace vq
