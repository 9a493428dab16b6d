// OpenSSL 3 backend of the crypto interface.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <memory>

#include "crypto/crypto.h"

namespace vq::crypto {

namespace {
struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// Sets cipher, key and IV in one call. The IV length needs no setting, because OpenSSL's GCM
// default is 12 bytes, equal to kIvSize.
CipherCtx gcmContext(const Key& key, const Iv& iv, bool encrypt) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) std::abort();
  int ok = EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0);
  if (ok != 1) std::abort();
  return ctx;
}
}  // namespace

Digest sha256(ByteView data) {
  Digest out{};
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr) != 1) std::abort();
  return out;
}

Bytes aesGcmSeal(const Key& key, const Iv& iv, ByteView plaintext) {
  auto ctx = gcmContext(key, iv, true);
  // Text and tag share one buffer: 100 bytes of plaintext give 116, with the tag at offset 100.
  Bytes out(plaintext.size() + kTagSize);
  int len = 0, fin = 0;
  // The tag can be fetched only after the final step has completed it. GCM pads nothing, so the
  // ciphertext is as long as the plaintext.
  if (EVP_EncryptUpdate(ctx.get(), out.data(), &len, plaintext.data(), static_cast<int>(plaintext.size())) !=
          1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + len, &fin) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out.data() + plaintext.size()) != 1)
    std::abort();
  return out;
}

std::optional<Bytes> aesGcmOpen(const Key& key, const Iv& iv, ByteView sealed) {
  // Also keeps the subtraction below from wrapping round.
  if (sealed.size() < kTagSize) return std::nullopt;
  size_t textLen = sealed.size() - kTagSize;
  auto ctx = gcmContext(key, iv, false);
  Bytes out(textLen);
  int len = 0, fin = 0;
  if (EVP_DecryptUpdate(ctx.get(), out.data(), &len, sealed.data(), static_cast<int>(textLen)) != 1)
    return std::nullopt;
  // The tag is only read by OpenSSL, never written; the const_cast is its API's shape.
  auto* tag = const_cast<std::uint8_t*>(sealed.data() + textLen);
  // The expected tag must be in place before the final step, which does the comparison.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1) return std::nullopt;
  // Until this succeeds the bytes in out are unverified; on a mismatch they are dropped, not
  // returned.
  if (EVP_DecryptFinal_ex(ctx.get(), out.data() + len, &fin) != 1) return std::nullopt;
  return out;
}

void randomBytes(std::span<std::uint8_t> out) {
  if (out.empty()) return;
  // There is no error result, so a failure must not return with the buffer unfilled.
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) std::abort();
}

}  // namespace vq::crypto
