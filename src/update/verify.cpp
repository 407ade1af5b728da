/*
 * Checks a manifest's detached signature. The body is parsed as hex only when it is valid UTF-8,
 * then ECDSA P-256 is verified over the manifest's SHA-256, and each failure returns its own text.
 */
#include "update/verify.h"

#include "sys/digest.h"
#include "sys/ecdsa.h"
#include "sys/text.h"

namespace update {

std::expected<void, std::string> verify_manifest_signature(std::string_view manifest, std::string_view signature_body,
                                                           const PublicKey& key) {
  // Invalid UTF-8 never reaches parse_hex_64, so it reports the same hex-digit error as a wrong
  // length.
  auto signature = sys::is_valid_utf8(signature_body) ? parse_hex_64(signature_body) : std::nullopt;
  if (!signature) return std::unexpected(std::string("update: the signature file is not 128 hex digits"));
  if (!sys::ecdsa_p256_verify(key, sys::sha256(manifest), *signature))
    return std::unexpected(std::string("update: the manifest signature does not verify"));
  return {};
}

}  // namespace update
