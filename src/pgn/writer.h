#pragma once
// Writing a PGN game: the seven-tag roster, the other tags, the start position and the movetext.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "pgn/pgn.h"

namespace pgn {

// Receives the text of a game; returns the error text when the write failed.
using PgnSink = std::function<std::expected<void, std::string>(std::string_view)>;

// How much of the movetext was written. A stored move that is not legal where it stands ends
// the movetext, so a caller that saves a game must show moves_left_out when it is not zero.
struct PgnWritten {
  uint32_t moves_written = 0;
  uint32_t moves_left_out = 0;
};

// Appends the game's text to `out`; cannot fail.
PgnWritten write_pgn(const PgnGame& game, std::string& out);

// Hands the game's text to the sink and passes its error on.
std::expected<PgnWritten, std::string> write_pgn(const PgnGame& game, const PgnSink& sink);

}  // namespace pgn
