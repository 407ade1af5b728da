// FEN text: reading never fails hard, and an accepted position writes back to text that reads
// as the same position.
#include <cstdint>
#include <string_view>

#include "chess/fen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto pos = chess::parse_fen(text);
  if (!pos) return 0;
  const std::string written = chess::fen_text(*pos);
  auto again = chess::parse_fen(written);
  if (!again || chess::fen_text(*again) != written || again->key != pos->key) __builtin_trap();
  return 0;
}
