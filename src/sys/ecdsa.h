#pragma once
// ECDSA P-256 signatures over a SHA-256 digest through OpenSSL's libcrypto.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace sys {

// True only when the raw signature (r then s, 32 bytes each, big-endian) signs the digest under
// the public key (X then Y, 32 bytes each, big-endian). A key off the curve, a zero or oversized
// r or s, or any library failure does not verify.
bool ecdsa_p256_verify(std::span<const uint8_t, 64> public_key, std::span<const uint8_t, 32> digest,
                       std::span<const uint8_t, 64> signature);

// The signer's half, for the signing tool and the tests: a P-256 private key from a PEM file.
class EcdsaSigner {
 public:
  static std::expected<EcdsaSigner, std::string> load(const std::filesystem::path& pem);
  EcdsaSigner(EcdsaSigner&&) noexcept;
  ~EcdsaSigner();

  std::array<uint8_t, 64> public_key() const;
  // The raw r then s signature of the digest.
  std::array<uint8_t, 64> sign(std::span<const uint8_t, 32> digest) const;

 private:
  explicit EcdsaSigner(void* key) : key_(key) {}
  void* key_;  // EVP_PKEY
};

}  // namespace sys
