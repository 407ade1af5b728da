#pragma once
// One HTTP(S) GET through libcurl: certificates always checked, redirects only to https, no
// content decoding, the address used as given, connect and idle time-outs, the environment's
// proxy. The body reaches the sink only once the status is known to be 200, and never past the
// limit.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sys {

struct HttpsRequest {
  std::string url;
  std::string user_agent;
  uint64_t body_limit = 0;  // a longer body ends the transfer before its bytes reach the sink
  // Certificates trusted in place of the system's store (a test server's own certificate).
  std::optional<std::filesystem::path> trust_file;
  // When set, a transfer waiting on the network ends within about a second of it becoming true.
  const std::atomic<bool>* cancel = nullptr;
};

struct HttpsError {
  enum Kind : uint8_t { Setup, Transport, Status, TooLarge, Sink, Cancelled };
  Kind kind;
  std::string text;  // Setup: "{call}: {library text}"; Transport: the library's text; Sink: the sink's
  long status = 0;   // Status: the answer's status code
};

// Gets one chunk of the body at a time; an error text stops the transfer. It is first called
// once with an empty chunk as soon as the status is known to be 200, also for an empty body.
using BodySink = std::function<std::expected<void, std::string>(std::string_view chunk)>;

// Sets up the TLS and transfer libraries once per process, without an exit handler that tears them
// down: call it on the main thread before the first thread that makes transfers starts.
void prepare_https();

std::expected<void, HttpsError> https_get(const HttpsRequest& request, const BodySink& sink);

}  // namespace sys
