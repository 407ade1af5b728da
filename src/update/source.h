#pragma once
// Where the self-update looks for new versions and with which key it checks them: the parsed
// address form every update request uses, and the start-up choice of the update source.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace update {

struct UpdateUrl {
  std::string host;  // printable ASCII, no '@', '[' or ']'
  std::string path;  // begins with '/'; the query kept as written, a fragment dropped
  uint16_t port = 443;
  bool https = true;

  friend bool operator==(const UpdateUrl&, const UpdateUrl&) = default;
};

using PublicKey = std::array<uint8_t, 64>;  // X then Y, each big-endian

struct UpdateSource {
  UpdateUrl url;
  PublicKey public_key{};
};

// "{scheme}://{host}:{port}{path}", the port always written; error texts show this form.
std::string url_text(const UpdateUrl& url);

// "https://" or "http://" (lower case), an authority without user information or brackets, an
// optional port, and a path of printable ASCII ("/" when there is none).
std::optional<UpdateUrl> parse_update_url(std::string_view text);

// Exactly two hexadecimal digits of either case per byte of out, the first the high half; ASCII
// white space anywhere is ignored. False (out half written) for anything else.
bool parse_hex_bytes(std::string_view text, std::span<uint8_t> out);

// 128 hexadecimal digits of either case, ASCII white space anywhere ignored.
std::optional<std::array<uint8_t, 64>> parse_hex_64(std::string_view text);

// The address with the built-in key; http only when allowed.
std::expected<UpdateSource, std::string> make_update_source(std::string_view address, bool allow_http);

// VELMORA_UPDATE_URL when it is https, or http to 127.0.0.1 or localhost; else the built-in
// address. None when even that does not give a source (a build without key or host).
std::optional<UpdateSource> load_update_source();

// The built-in manifest address: https://{UPDATE_HOST}:443/latest.json.
std::string built_in_address();

}  // namespace update
