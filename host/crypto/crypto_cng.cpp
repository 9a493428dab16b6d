// CNG (bcrypt) backend of the crypto interface, for Windows.
// windows.h first: bcrypt.h needs its types.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

#include "crypto/crypto.h"

namespace vq::crypto {

namespace {

bool succeeded(NTSTATUS s) { return s >= 0; }

struct AlgClose {
  void operator()(void* h) const { BCryptCloseAlgorithmProvider(h, 0); }
};
struct HashDestroy {
  void operator()(void* h) const { BCryptDestroyHash(h); }
};
struct KeyDestroy {
  void operator()(void* h) const { BCryptDestroyKey(h); }
};
using AlgHandle = std::unique_ptr<void, AlgClose>;
using HashHandle = std::unique_ptr<void, HashDestroy>;
using KeyHandle = std::unique_ptr<void, KeyDestroy>;

// Opening a provider is costly, so each is opened once for the process. CNG allows one algorithm handle
// to be used by many threads at once; keys and hash states are made per call.
struct Providers {
  AlgHandle sha256;
  AlgHandle aesGcm;
};

AlgHandle openProvider(const wchar_t* algorithm) {
  BCRYPT_ALG_HANDLE h = nullptr;
  if (!succeeded(BCryptOpenAlgorithmProvider(&h, algorithm, nullptr, 0))) std::abort();
  return AlgHandle(h);
}

const Providers& providers() {
  static const Providers p = [] {
    Providers out{openProvider(BCRYPT_SHA256_ALGORITHM), openProvider(BCRYPT_AES_ALGORITHM)};
    auto* mode = const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM);
    if (!succeeded(BCryptSetProperty(out.aesGcm.get(), BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(mode),
                                     static_cast<ULONG>((wcslen(mode) + 1) * sizeof(wchar_t)), 0)))
      std::abort();
    return out;
  }();
  return p;
}

KeyHandle gcmKey(const Key& key) {
  BCRYPT_KEY_HANDLE h = nullptr;
  // CNG only reads the secret; the const_cast is its API's shape.
  if (!succeeded(BCryptGenerateSymmetricKey(providers().aesGcm.get(), &h, nullptr, 0,
                                            const_cast<PUCHAR>(key.data()), kKeySize, 0)))
    std::abort();
  return KeyHandle(h);
}

// The single-call GCM of CNG takes the length as a ULONG. Host messages are bounded far below that, so
// more than 4 GiB is a caller's error and not worth a chained-call path.
ULONG gcmLength(size_t n) {
  if (n > ULONG_MAX) std::abort();
  return static_cast<ULONG>(n);
}

BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO gcmInfo(const Iv& iv, std::uint8_t* tag) {
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = const_cast<PUCHAR>(iv.data());
  info.cbNonce = kIvSize;
  info.pbTag = tag;
  info.cbTag = kTagSize;
  return info;
}

}  // namespace

Digest sha256(ByteView data) {
  BCRYPT_HASH_HANDLE raw = nullptr;
  if (!succeeded(BCryptCreateHash(providers().sha256.get(), &raw, nullptr, 0, nullptr, 0, 0))) std::abort();
  HashHandle hash(raw);
  for (size_t done = 0; done < data.size();) {
    ULONG n = static_cast<ULONG>(std::min<size_t>(data.size() - done, ULONG_MAX));
    if (!succeeded(BCryptHashData(hash.get(), const_cast<PUCHAR>(data.data() + done), n, 0))) std::abort();
    done += n;
  }
  Digest out{};
  if (!succeeded(BCryptFinishHash(hash.get(), out.data(), static_cast<ULONG>(out.size()), 0))) std::abort();
  return out;
}

Bytes aesGcmSeal(const Key& key, const Iv& iv, ByteView plaintext) {
  ULONG len = gcmLength(plaintext.size());
  Bytes out(plaintext.size() + kTagSize);
  auto k = gcmKey(key);
  auto info = gcmInfo(iv, out.data() + plaintext.size());
  ULONG written = 0;
  NTSTATUS s = BCryptEncrypt(k.get(), const_cast<PUCHAR>(plaintext.data()), len, &info, nullptr, 0,
                             out.data(), len, &written, 0);
  if (!succeeded(s) || written != len) std::abort();
  return out;
}

std::optional<Bytes> aesGcmOpen(const Key& key, const Iv& iv, ByteView sealed) {
  if (sealed.size() < kTagSize || sealed.size() - kTagSize > ULONG_MAX) return std::nullopt;
  ULONG len = static_cast<ULONG>(sealed.size() - kTagSize);
  Bytes out(len);
  auto k = gcmKey(key);
  auto info = gcmInfo(iv, const_cast<std::uint8_t*>(sealed.data() + len));
  ULONG written = 0;
  // A wrong tag gives STATUS_AUTH_TAG_MISMATCH; no plaintext leaves this function then.
  NTSTATUS s = BCryptDecrypt(k.get(), const_cast<PUCHAR>(sealed.data()), len, &info, nullptr, 0, out.data(),
                             len, &written, 0);
  if (!succeeded(s) || written != len) return std::nullopt;
  return out;
}

void randomBytes(std::span<std::uint8_t> out) {
  for (size_t done = 0; done < out.size();) {
    ULONG n = static_cast<ULONG>(std::min<size_t>(out.size() - done, ULONG_MAX));
    if (!succeeded(BCryptGenRandom(nullptr, out.data() + done, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      std::abort();
    done += n;
  }
}

}  // namespace vq::crypto
