// SAN and coordinate text: the first line may hold a FEN; every word after it is read as a move
// against the position reached so far. A move read back from its own SAN must be the same move.
#include <cstdint>
#include <string_view>

#include "chess/fen.h"
#include "chess/movegen.h"
#include "chess/san.h"
#include "sys/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  chess::Position pos = chess::start_position();
  const size_t nl = text.find('\n');
  if (nl != std::string_view::npos) {
    if (auto parsed = chess::parse_fen(text.substr(0, nl))) {
      pos = *parsed;
      text.remove_prefix(nl + 1);
    }
  }
  for (std::string_view word : sys::split_white_space(text)) {
    auto move = chess::parse_san(pos, word);
    if (!move) {
      auto coordinate = chess::parse_uci_move(pos, word);
      if (!coordinate) continue;
      move = *coordinate;
    }
    const std::string written = chess::san(pos, *move);
    auto again = chess::parse_san(pos, written);
    if (!again || *again != *move) __builtin_trap();
    chess::make(pos, *move);
    if (!chess::has_legal_move(pos)) break;
  }
  return 0;
}
