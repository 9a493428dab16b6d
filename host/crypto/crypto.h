// The host's cryptography: SHA-256, AES-256-GCM and the system's random source.
// One backend is linked per system (OpenSSL here, CNG on Windows); callers see only this.
#pragma once

#include <array>
#include <optional>

#include "core/bytes.h"

namespace vq::crypto {

constexpr size_t kKeySize = 32;
constexpr size_t kIvSize = 12;
constexpr size_t kTagSize = 16;

using Digest = std::array<std::uint8_t, 32>;
using Key = std::array<std::uint8_t, kKeySize>;
using Iv = std::array<std::uint8_t, kIvSize>;

Digest sha256(ByteView data);

// Ciphertext followed by the 16-byte tag; no additional authenticated data.
Bytes aesGcmSeal(const Key& key, const Iv& iv, ByteView plaintext);
// Nothing when the tag does not match or the input is shorter than a tag.
std::optional<Bytes> aesGcmOpen(const Key& key, const Iv& iv, ByteView sealed);

// Fills the buffer from the system's cryptographic random source; aborts if it cannot.
void randomBytes(std::span<std::uint8_t> out);

template <size_t N>
std::array<std::uint8_t, N> randomArray() {
  std::array<std::uint8_t, N> out;
  randomBytes(out);
  return out;
}

}  // namespace vq::crypto
