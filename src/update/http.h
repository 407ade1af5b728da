#pragma once
// Every byte the self-update fetches: a small body into memory (the manifest and its signature),
// or a large one streamed chunk by chunk into a writer with a size limit and a cancel flag.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "update/source.h"

namespace update {

inline constexpr uint64_t MAX_IN_MEMORY_BODY = 1048576;  // 1 MiB

// "velmora/{OWN_VERSION}".
std::string agent_text();

// The whole body, at most 1 MiB, or an error text naming the address.
std::expected<std::string, std::string> http_get(const UpdateUrl& url);

using ChunkWriter = std::function<std::expected<void, std::string>(std::string_view chunk)>;

// Streams the body into the writer. Ends with "cancelled" when the flag is found set (after the
// status, after each chunk, and while the transfer waits), and with "{address}: larger than the
// expected {} bytes" before a chunk that would pass the expected size is written. A shorter body
// is not an error here.
std::expected<void, std::string> http_get_to_file(const UpdateUrl& url, uint64_t expected_size,
                                                  const std::atomic<bool>& cancel, const ChunkWriter& writer);

}  // namespace update
