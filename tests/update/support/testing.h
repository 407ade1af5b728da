#pragma once
// What only the test build of the update library has: the test key's files, and the test
// server's certificate trusted in place of the system's store.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "sys/digest.h"

namespace update::testing {

// Trust this certificate file for every following transfer of this process (none: the system's).
void set_test_trust_file(std::optional<std::filesystem::path> file);

inline std::filesystem::path test_private_key() {
  return std::filesystem::path(VELMORA_TEST_KEYS) / "TEST-ONLY-update-signing-key.pem";
}

// The signature file's text for these bytes under the test key: 128 lower-case hex digits.
std::string sign_with_test_key(std::string_view bytes);

}  // namespace update::testing
