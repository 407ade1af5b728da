// PGN text: every game read is written and read back to the same moves, start and result, and
// the reader always moves forward.
#include <cstdint>
#include <string_view>

#include "pgn/reader.h"
#include "pgn/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pgn::PgnReader reader(std::string_view(reinterpret_cast<const char*>(data), size));
  for (;;) {
    const size_t before = reader.pos;
    auto game = pgn::read_game(reader);
    if (game && !*game) break;
    if (reader.pos <= before && reader.pos < size) __builtin_trap();
    if (!game) continue;
    std::string text;
    const pgn::PgnWritten written = pgn::write_pgn(**game, text);
    if (written.moves_left_out != 0) __builtin_trap();
    pgn::PgnReader again(text);
    auto back = pgn::read_game(again);
    if (!back || !*back) __builtin_trap();
    const pgn::PgnGame& a = **game;
    const pgn::PgnGame& b = **back;
    if (a.moves.size() != b.moves.size() || a.result != b.result ||
        chess::fen_text(a.start) != chess::fen_text(b.start))
      __builtin_trap();
    for (size_t i = 0; i < a.moves.size(); ++i)
      if (a.moves[i].move != b.moves[i].move || a.moves[i].nags != b.moves[i].nags) __builtin_trap();
  }
  return 0;
}
