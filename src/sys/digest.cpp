/*
 * Computes SHA-256 through an OpenSSL digest context kept in the hidden State, so the header names
 * no OpenSSL type. Construction starts the context, update feeds it, and finish reads the digest
 * and starts it again; every library failure ends the process through fatal.
 */
#include "sys/digest.h"

#include "sys/fatal.h"

#include <openssl/evp.h>

namespace sys {

struct Sha256::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(context); }
  void start() {
    if (context == nullptr || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1)
      fatal("SHA-256 hesaplayıcısı kurulamadı");
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) { state_->start(); }
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
  // Empty input skips the library call, since it would change nothing in the digest.
  if (!bytes.empty() && EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1)
    fatal("SHA-256 hesaplanamadı");
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  unsigned size = 0;
  if (EVP_DigestFinal_ex(state_->context, digest.data(), &size) != 1 || size != digest.size())
    fatal("SHA-256 hesaplanamadı");
  state_->start();
  return digest;
}

Sha256Digest sha256(std::string_view bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  return hasher.finish();
}

std::string hex_text(const Sha256Digest& digest) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string text;
  // Two hex digits for each of the 32 bytes.
  text.reserve(64);
  for (uint8_t byte : digest) {
    text += DIGITS[byte >> 4];
    text += DIGITS[byte & 15];
  }
  return text;
}

}  // namespace sys
