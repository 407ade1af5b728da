#pragma once
// SHA-256 through OpenSSL's libcrypto, whole or in pieces.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace sys {

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(std::string_view bytes);
  // The digest of everything given so far; the hasher starts afresh afterwards.
  Sha256Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

Sha256Digest sha256(std::string_view bytes);

// Lower-case hexadecimal, two digits a byte.
std::string hex_text(const Sha256Digest& digest);

}  // namespace sys
