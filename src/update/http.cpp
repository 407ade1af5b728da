/*
 * Fetches over HTTPS through one helper that hands sys::https_get the address, the "velmora/..."
 * agent, a byte limit, the test trust file and an optional cancel flag, then turns each error kind
 * into a text. http_get gathers the body in memory under the 1 MiB limit. http_get_to_file passes
 * each chunk to a writer under the expected size and checks the cancel flag after each chunk.
 */
#include "update/http.h"

#include "sys/https.h"
#include "update/config.h"
#include "update/version.h"

#include <fmt/format.h>

namespace update {

namespace {

const std::string CANCELLED = "cancelled";

std::expected<void, std::string> get(const UpdateUrl& url, uint64_t limit, const sys::BodySink& sink,
                                     const std::atomic<bool>* cancel = nullptr) {
  const std::string address = url_text(url);
  auto done = sys::https_get({address, agent_text(), limit, test_trust_file(), cancel}, sink);
  if (done) return {};
  const sys::HttpsError& error = done.error();
  // Transport, Status and TooLarge errors are prefixed with the address; Setup, Cancelled and Sink
  // ones are not.
  switch (error.kind) {
    case sys::HttpsError::Setup: return std::unexpected(error.text);
    case sys::HttpsError::Transport: return std::unexpected(fmt::format("{}: {}", address, error.text));
    case sys::HttpsError::Status: return std::unexpected(fmt::format("{}: HTTP {}", address, error.status));
    case sys::HttpsError::TooLarge:
      return std::unexpected(fmt::format("{}: larger than the expected {} bytes", address, limit));
    case sys::HttpsError::Cancelled: return std::unexpected(CANCELLED);
    case sys::HttpsError::Sink: break;
  }
  return std::unexpected(error.text);
}

}  // namespace

std::string agent_text() { return fmt::format("velmora/{}", OWN_VERSION); }

std::expected<std::string, std::string> http_get(const UpdateUrl& url) {
  std::string body;
  auto done = get(url, MAX_IN_MEMORY_BODY, [&body](std::string_view chunk) -> std::expected<void, std::string> {
    body.append(chunk);
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return body;
}

std::expected<void, std::string> http_get_to_file(const UpdateUrl& url, uint64_t expected_size,
                                                  const std::atomic<bool>& cancel, const ChunkWriter& writer) {
  return get(url, expected_size, [&](std::string_view chunk) -> std::expected<void, std::string> {
    // An empty chunk skips the writer but still reaches the cancel check, so a set flag ends the
    // transfer even when no bytes came.
    if (!chunk.empty())
      if (auto written = writer(chunk); !written) return written;
    if (cancel.load()) return std::unexpected(CANCELLED);
    return {};
  }, &cancel);
}

}  // namespace update
