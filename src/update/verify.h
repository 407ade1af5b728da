#pragma once
// The manifest's detached signature: ECDSA P-256 over the SHA-256 of the manifest's bytes exactly
// as served, checked against the built-in public key before anything of the manifest is read.
#include <expected>
#include <string>
#include <string_view>

#include "update/source.h"

namespace update {

// The signature body is 128 hexadecimal digits (r then s), white space ignored.
std::expected<void, std::string> verify_manifest_signature(std::string_view manifest, std::string_view signature_body,
                                                           const PublicKey& key);

}  // namespace update
