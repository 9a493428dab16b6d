// The CNG crypto backend against published known answers (FIPS 180-2 for SHA-256, the GCM paper of
// McGrew and Viega for AES-256-GCM), its refusals, and its use from several threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "crypto/crypto.h"

namespace vq::crypto {
namespace {

// Runs the crypto functions on fixed hex tables and on random data, and compares whole results.
// hex and fixed turn table text into bytes, and kGcmCases feeds the known-answer, alteration and
// thread tests; the last two pick the four-block case by its index 2, so the order of that table
// matters. Sealed data is the ciphertext followed by its 16-byte tag throughout. A refused open
// shows as an empty optional, which differs from an optional holding empty plaintext.
Bytes hex(const std::string& s) { return fromHex(s).value(); }

// Converts hex to an array of exactly N bytes. A table entry of the wrong length is reported by
// the EXPECT, which does not stop the function, so the copy is held to the shorter length and the
// rest stays zero.
template <size_t N>
std::array<std::uint8_t, N> fixed(const std::string& s) {
  Bytes b = hex(s);
  std::array<std::uint8_t, N> out{};
  EXPECT_EQ(b.size(), N);
  std::copy_n(b.begin(), std::min(N, b.size()), out.begin());
  return out;
}

TEST(CngSha256, KnownAnswers) {
  struct Case {
    std::string name, input, digest;
  };
  // The lengths exercise the padding: 56 bytes plus a marker byte and an 8-byte length no longer
  // fit in one 64-byte block, and a million bytes fill 15625 blocks exactly, leaving the padding a
  // block of its own.
  const Case cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a million a", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toHex(sha256(asBytes(c.input))), c.digest);
  }
}

// Apart from name, the fields are lower-case hex, since the results are compared as toHex text. An
// empty plaintext still has 32 digits in sealed, which is the tag alone.
struct GcmCase {
  std::string name, key, iv, plain, sealed;
};

// The last two cases share key and IV, and the shorter plaintext is the first 60 bytes of the
// longer. Counter mode therefore gives the same first 60 ciphertext bytes, and only the tag
// differs entirely.
const GcmCase kGcmCases[] = {
    {"empty plaintext", std::string(64, '0'), std::string(24, '0'), "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"one zero block", std::string(64, '0'), std::string(24, '0'), std::string(32, '0'),
     "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
    {"four blocks", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
     "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf"
     "5aa0de"
     "657ba637b391aafd255",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6"
     "393ba7"
     "a0abcc9f662898015adb094dac5d93471bdec1a502270e3cc6c"},
    {"partial last block", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
     "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf"
     "5aa0de"
     "657ba637b39",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6"
     "393ba7"
     "a0abcc9f662eb9f796c8d356fc31a8433884b696f4f"},
};

TEST(CngAesGcm, SealsAndOpensKnownAnswers) {
  for (const auto& c : kGcmCases) {
    SCOPED_TRACE(c.name);
    auto key = fixed<kKeySize>(c.key);
    auto iv = fixed<kIvSize>(c.iv);
    EXPECT_EQ(toHex(aesGcmSeal(key, iv, hex(c.plain))), c.sealed);
    auto opened = aesGcmOpen(key, iv, hex(c.sealed));
    // Must stop the test here, because the next line dereferences the result; for the first case
    // it holds zero bytes.
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(toHex(*opened), c.plain);
  }
}

TEST(CngAesGcm, RefusesAnythingAltered) {
  const GcmCase& base = kGcmCases[2];
  const auto key = fixed<kKeySize>(base.key);
  const auto iv = fixed<kIvSize>(base.iv);
  const Bytes sealed = hex(base.sealed);
  // Names one byte to alter in the key, the IV or the sealed data. SIZE_MAX leaves that input as
  // it is, so a row sets only the position it needs.
  struct Change {
    std::string name;
    size_t keyByte = SIZE_MAX, ivByte = SIZE_MAX, sealedByte = SIZE_MAX;
  };
  // With 80 sealed bytes the tag covers 64 to 79, so these rows touch bytes 64, 79, 0 and 63, the
  // edges of both parts.
  const Change changes[] = {
      {"first tag byte", SIZE_MAX, SIZE_MAX, sealed.size() - kTagSize},
      {"last tag byte", SIZE_MAX, SIZE_MAX, sealed.size() - 1},
      {"first ciphertext byte", SIZE_MAX, SIZE_MAX, 0},
      {"last ciphertext byte", SIZE_MAX, SIZE_MAX, sealed.size() - kTagSize - 1},
      {"key", 31},
      {"iv", SIZE_MAX, 0},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    // Fresh copies in each round keep one change from adding to the next, so a refusal is due to
    // this row alone.
    auto k = key;
    auto v = iv;
    Bytes s = sealed;
    if (c.keyByte != SIZE_MAX) k[c.keyByte] ^= 0x01;
    if (c.ivByte != SIZE_MAX) v[c.ivByte] ^= 0x80;
    if (c.sealedByte != SIZE_MAX) s[c.sealedByte] ^= 0x01;
    EXPECT_FALSE(aesGcmOpen(k, v, s).has_value());
  }
  // Truncated by one byte, and a byte too many: the tag no longer lines up.
  EXPECT_FALSE(aesGcmOpen(key, iv, ByteView(sealed).first(sealed.size() - 1)).has_value());
  Bytes longer = sealed;
  longer.push_back(0);
  EXPECT_FALSE(aesGcmOpen(key, iv, longer).has_value());
}

TEST(CngAesGcm, RefusesInputShorterThanATag) {
  const Key key{};
  const Iv iv{};
  // For lengths 0 to 15, subtracting the tag size in size_t would wrap round to a huge number
  // instead of going negative.
  for (size_t n = 0; n < kTagSize; ++n) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(aesGcmOpen(key, iv, Bytes(n, 0x53)).has_value());
  }
}

TEST(CngAesGcm, RoundTripsEverySizeClass) {
  const auto key = randomArray<kKeySize>();
  const auto iv = randomArray<kIvSize>();
  // Covers nothing at all, both sides of the 16-byte block edge, a length that ends 3 bytes into a
  // block (4099 = 256 × 16 + 3) and a full megabyte.
  for (size_t n : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{4099}, size_t{1} << 20}) {
    SCOPED_TRACE(n);
    Bytes plain(n);
    randomBytes(plain);
    Bytes sealed = aesGcmSeal(key, iv, plain);
    ASSERT_EQ(sealed.size(), n + kTagSize);
    auto opened = aesGcmOpen(key, iv, sealed);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(*opened, plain);
  }
}

// The providers are opened once and shared; many threads sealing, opening and hashing at once must
// each get exactly the answers a single thread gets.
TEST(CngCrypto, SharedProvidersServeManyThreads) {
  const GcmCase& c = kGcmCases[2];
  const auto key = fixed<kKeySize>(c.key);
  const auto iv = fixed<kIvSize>(c.iv);
  const Bytes plain = hex(c.plain);
  // One counter per thread: each thread writes only its own element, so no lock is needed as long
  // as the vector is not resized while they run.
  std::vector<int> wrong(8, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < wrong.size(); ++t) {
    // t is captured by value because the loop goes on changing it. The other captures are
    // references, valid because the threads are joined before the test returns.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (toHex(aesGcmSeal(key, iv, plain)) != c.sealed) ++wrong[t];
        // A refused open is an empty optional, which is unequal to plain and so counts as wrong
        // too.
        if (aesGcmOpen(key, iv, hex(c.sealed)) != plain) ++wrong[t];
        if (toHex(sha256(asBytes("abc"))) !=
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")
          ++wrong[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (size_t t = 0; t < wrong.size(); ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

TEST(CngRandom, FillsBuffersAndNeverRepeats) {
  auto a = randomArray<32>();
  auto b = randomArray<32>();
  // Two equal 32-byte results are possible in theory, but with a chance of 1 in 2^256.
  EXPECT_NE(a, b);
  EXPECT_NE(a, (std::array<std::uint8_t, 32>{}));

  // A megabyte is filled to its end: the last kilobyte is not left zero.
  Bytes big(1 << 20, 0);
  randomBytes(big);
  EXPECT_FALSE(std::all_of(big.end() - 1024, big.end(), [](std::uint8_t x) { return x == 0; }));

  std::span<std::uint8_t> none;
  randomBytes(none);  // nothing to fill is fine
}

}  // namespace
}  // namespace vq::crypto
