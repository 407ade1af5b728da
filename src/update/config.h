#pragma once
// The build settings of the update source, compiled into one small generated file: the maker's
// manifest-signing public key and its update host. An empty key or host means no update source.
#include <filesystem>
#include <optional>
#include <string_view>

namespace update {

// 128 hexadecimal digits: X then Y of the ECDSA P-256 public key, each big-endian.
extern const std::string_view UPDATE_PUBLIC_KEY;
// Host of the built-in address https://{host}:443/latest.json.
extern const std::string_view UPDATE_HOST;

// A certificate file trusted in place of the system's store. Always none in a program; only the
// test build of this library sets it (to the test server's certificate made for the run).
std::optional<std::filesystem::path> test_trust_file();

}  // namespace update
