/*
 * Verifies and makes ECDSA P-256 signatures over a 32-byte digest, converting between raw 64-byte
 * forms and OpenSSL's encodings. Verifying turns raw X then Y into a checked EVP_PKEY and raw r
 * then s into DER. Signing decodes the library's DER signature back into two padded 32-byte
 * halves. Owning unique_ptr types free each OpenSSL object on every early return.
 */
#include "sys/ecdsa.h"

#include "sys/fatal.h"
#include "sys/files.h"

#include <memory>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/pem.h>

namespace sys {

namespace {

// Adapts an OpenSSL free function into a unique_ptr deleter type, so each alias below frees with
// the right call.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using SigPtr = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;

// The uncompressed point 04 || X || Y as a key; OpenSSL refuses points off the curve here.
PkeyPtr public_key_from_raw(std::span<const uint8_t, 64> raw) {
  uint8_t point[65];
  point[0] = 0x04;
  std::copy(raw.begin(), raw.end(), point + 1);
  // A writable array, since the parameter constructor takes a non-const char pointer; the size 0
  // lets it measure the string.
  char group[] = "P-256";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point),
      OSSL_PARAM_construct_end(),
  };
  PkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  if (!context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params) != 1)
    return nullptr;
  // Owned before the check, so the key is freed if the check fails.
  PkeyPtr owned(key);
  PkeyCtxPtr check(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!check || EVP_PKEY_public_check(check.get()) != 1) return nullptr;
  return owned;
}

}  // namespace

bool ecdsa_p256_verify(std::span<const uint8_t, 64> public_key, std::span<const uint8_t, 32> digest,
                       std::span<const uint8_t, 64> signature) {
  PkeyPtr key = public_key_from_raw(public_key);
  if (!key) return false;
  // The library verifies DER; the raw halves become an ECDSA_SIG first.
  SigPtr sig(ECDSA_SIG_new());
  BnPtr r(BN_bin2bn(signature.data(), 32, nullptr));
  BnPtr s(BN_bin2bn(signature.data() + 32, 32, nullptr));
  // On success ECDSA_SIG_set0 takes ownership of r and s, hence the releases below; on failure
  // they stay owned here and are freed.
  if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) return false;
  r.release();
  s.release();
  unsigned char* der = nullptr;
  // With a null output pointer, i2d allocates the buffer itself, which must then be freed with
  // OPENSSL_free.
  const int der_size = i2d_ECDSA_SIG(sig.get(), &der);
  if (der_size <= 0) return false;
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> der_owned(der, [](unsigned char* p) { OPENSSL_free(p); });
  PkeyCtxPtr context(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  return context && EVP_PKEY_verify_init(context.get()) == 1 &&
         EVP_PKEY_verify(context.get(), der, static_cast<size_t>(der_size), digest.data(), digest.size()) == 1;
}

std::expected<EcdsaSigner, std::string> EcdsaSigner::load(const std::filesystem::path& pem) {
  auto text = read_file(pem);
  if (!text) return std::unexpected(text.error());
  std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new_mem_buf(text->data(), static_cast<int>(text->size())), BIO_free);
  EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
  if (key == nullptr) return std::unexpected(pem.string() + ": not a PEM private key");
  char group[32] = {};
  size_t group_size = 0;
  // Both spellings of the curve's name are accepted; a group name too long for the buffer fails
  // the call.
  if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &group_size) != 1 ||
      (std::string_view(group) != "prime256v1" && std::string_view(group) != "P-256")) {
    EVP_PKEY_free(key);
    return std::unexpected(pem.string() + ": not a P-256 key");
  }
  return EcdsaSigner(key);
}

EcdsaSigner::EcdsaSigner(EcdsaSigner&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
EcdsaSigner::~EcdsaSigner() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

std::array<uint8_t, 64> EcdsaSigner::public_key() const {
  uint8_t point[65] = {};
  size_t size = 0;
  // Expects the uncompressed point, 04 then X then Y; any other length or leading byte is treated
  // as a broken invariant.
  if (EVP_PKEY_get_octet_string_param(static_cast<EVP_PKEY*>(key_), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point,
                                      &size) != 1 ||
      size != 65 || point[0] != 0x04)
    fatal("ECDSA açık anahtarı okunamadı");
  std::array<uint8_t, 64> raw{};
  std::copy(point + 1, point + 65, raw.begin());
  return raw;
}

std::array<uint8_t, 64> EcdsaSigner::sign(std::span<const uint8_t, 32> digest) const {
  PkeyCtxPtr context(EVP_PKEY_CTX_new_from_pkey(nullptr, static_cast<EVP_PKEY*>(key_), nullptr));
  // A P-256 DER signature takes at most 72 bytes, so 80 is room enough; der_size goes in as the
  // buffer's size and comes back as the signature's.
  unsigned char der[80];
  size_t der_size = sizeof der;
  if (!context || EVP_PKEY_sign_init(context.get()) != 1 ||
      EVP_PKEY_sign(context.get(), der, &der_size, digest.data(), digest.size()) != 1)
    fatal("ECDSA imzası atılamadı");
  const unsigned char* cursor = der;
  SigPtr sig(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der_size)));
  if (!sig) fatal("ECDSA imzası okunamadı");
  std::array<uint8_t, 64> raw{};
  // BN_bn2binpad pads with leading zeros, so a short r or s still fills its 32 bytes: an r of 31
  // bytes is written after one zero byte.
  if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), raw.data(), 32) != 32 ||
      BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), raw.data() + 32, 32) != 32)
    fatal("ECDSA imzası okunamadı");
  return raw;
}

}  // namespace sys
