/*
 * Parses update addresses into UpdateUrl, turns hexadecimal text into bytes, and picks the update
 * source at start-up. load_update_source tries the environment address through make_update_source,
 * which joins a parsed URL with the built-in public key. It falls back to the built-in address
 * when that fails or names plain http to a host other than this machine.
 */
#include "update/source.h"

#include "sys/folders.h"
#include "sys/number.h"
#include "sys/text.h"
#include "update/config.h"

#include <fmt/format.h>

namespace update {

namespace {

// Space and control bytes count as unprintable, so a host or path containing a blank is refused.
bool is_printable_ascii(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string url_text(const UpdateUrl& url) {
  return fmt::format("{}://{}:{}{}", url.https ? "https" : "http", url.host, url.port, url.path);
}

std::optional<UpdateUrl> parse_update_url(std::string_view text) {
  UpdateUrl url;
  // The scheme sets the default port, 443 for https and 80 for http, and is matched
  // case-sensitively.
  if (text.starts_with("https://")) {
    url = UpdateUrl{.port = 443, .https = true};
    text.remove_prefix(8);
  } else if (text.starts_with("http://")) {
    url = UpdateUrl{.port = 80, .https = false};
    text.remove_prefix(7);
  } else {
    return std::nullopt;
  }
  // A fragment is never part of a request: kept, the signature's ".sig" would land after it and
  // name the manifest again.
  text = text.substr(0, text.find('#'));
  const size_t slash = text.find('/');
  std::string_view authority = text.substr(0, slash);
  url.path = slash == std::string_view::npos ? "/" : std::string(text.substr(slash));
  if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    const std::string_view port_text = authority.substr(colon + 1);
    const auto port = sys::parse_u32(port_text);
    // A port above 65535 or one with a leading '-' refuses the whole address rather than being
    // clamped.
    if (!port || *port > 65535 || port_text.starts_with('-')) return std::nullopt;
    url.port = static_cast<uint16_t>(*port);
    authority = authority.substr(0, colon);
  }
  url.host = std::string(authority);
  if (url.host.empty() || !is_printable_ascii(url.host) || !is_printable_ascii(url.path)) return std::nullopt;
  // '@' would bring user information and brackets an IPv6 literal; both are refused.
  if (url.host.find_first_of("@[]") != std::string::npos) return std::nullopt;
  return url;
}

bool parse_hex_bytes(std::string_view text, std::span<uint8_t> out) {
  size_t digits = 0;
  for (char c : text) {
    if (is_ascii_space(c)) continue;
    const int value = hex_digit_value(c);
    // A digit beyond 2 * out.size() stops at once, before any write past the end of out.
    if (value < 0 || digits == 2 * out.size()) return false;
    // Even-numbered digits set the high half and clear the low one; odd ones OR in the low half:
    // "ab" makes 0xa0, then 0xab.
    out[digits / 2] = static_cast<uint8_t>(digits % 2 == 0 ? value << 4 : out[digits / 2] | value);
    ++digits;
  }
  return digits == 2 * out.size();
}

std::optional<std::array<uint8_t, 64>> parse_hex_64(std::string_view text) {
  std::array<uint8_t, 64> bytes{};
  if (!parse_hex_bytes(text, bytes)) return std::nullopt;
  return bytes;
}

std::expected<UpdateSource, std::string> make_update_source(std::string_view address, bool allow_http) {
  auto url = parse_update_url(address);
  if (!url || (!url->https && !allow_http))
    return std::unexpected(std::string("update: the address must be an https:// URL"));
  auto key = parse_hex_64(UPDATE_PUBLIC_KEY);
  if (!key) return std::unexpected(std::string("update: the public key must be 128 hex digits"));
  return UpdateSource{std::move(*url), *key};
}

std::string built_in_address() { return fmt::format("https://{}:443/latest.json", UPDATE_HOST); }

std::optional<UpdateSource> load_update_source() {
  // An environment address that is not UTF-8, does not parse, or is http to another host falls
  // through silently to the built-in one.
  if (auto value = sys::environment("VELMORA_UPDATE_URL"); value && sys::is_valid_utf8(*value)) {
    // Plain http only to this machine: a test server, never a network peer.
    if (auto source = make_update_source(*value, true);
        source && (source->url.https || source->url.host == "127.0.0.1" || source->url.host == "localhost"))
      return std::move(*source);
  }
  auto source = make_update_source(built_in_address(), false);
  if (!source) return std::nullopt;
  return std::move(*source);
}

}  // namespace update
