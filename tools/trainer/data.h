#pragma once
// Training positions: the strict reader of the self-play text lines ("FEN | score | result"), the
// compact binary cache they are converted into, and the sparse input rows the network sees.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "board.h"

namespace trainer {

// One position in 32 bytes: the occupancy, then each occupied square's piece (colour * 6 + type)
// in four bits, lowest square first. Castling, en passant and the clocks are not network inputs.
struct PackedPosition {
  uint64_t occupancy;
  uint8_t pieces[16];
  int16_t score;         // search score in centipawns, White's view
  uint8_t result;        // White's result in half points: 0 loss, 1 draw, 2 win
  uint8_t side_to_move;  // 0 White, 1 Black
  uint8_t padding[4];
};
static_assert(sizeof(PackedPosition) == 32);

// The largest score magnitude a line may hold: the bound of every static evaluation and below the
// search's mate range.
inline constexpr int32_t MAX_SCORE = 31'871;

PackedPosition pack_position(const korvane::EngineBoard& board, int16_t score, uint8_t result);
// The packed position as a FEN: its pieces and side to move, no castling or en passant, clocks 0 1.
std::string position_fen(const PackedPosition& position);

// Why a line was refused; each kind is counted separately.
enum class LineFault : uint8_t { Fields, Fen, Score, Result };
inline constexpr int LINE_FAULT_COUNT = 4;
std::string_view fault_text(LineFault fault);

struct LineError {
  LineFault fault;
  std::string detail;  // the part of the line or the board reader's text
};

// Reads one line (without its line end): exactly "FEN | score | result", the FEN six fields that the
// engine's board accepts, the score a plain decimal within ±MAX_SCORE ("-" only for negatives, no
// "+", no leading zeros), the result exactly "1.0", "0.5" or "0.0".
std::expected<PackedPosition, LineError> parse_data_line(std::string_view line);

struct ConvertStats {
  uint64_t lines = 0;  // non-empty lines read
  uint64_t accepted = 0;
  std::array<uint64_t, LINE_FAULT_COUNT> rejected{};
  uint64_t rejected_total() const;
};

// Reads text files of data lines into `out`. Empty lines are skipped; "\r\n" ends a line like "\n".
// A bad line is counted and skipped; up to `report_limit` of them are written to standard error
// with their file and line number. A file that cannot be read is an error; nothing of it is kept.
std::expected<void, std::string> read_data_text(const std::string& path, std::vector<PackedPosition>& out,
                                                ConvertStats& stats, int report_limit = 10);

// The binary cache: "VLMDATA1", the position count (u64), then the positions.
std::expected<void, std::string> write_cache(const std::string& path, const std::vector<PackedPosition>& positions);
// Appends a cache's positions to `out`; a file of the wrong size or holding an impossible position
// is refused whole.
std::expected<void, std::string> read_cache(const std::string& path, std::vector<PackedPosition>& out);

// A position's active inputs for both points of view, side to move first, and its output bucket.
struct SparseRow {
  uint16_t own[32];    // inputs of the side to move's point of view
  uint16_t other[32];  // inputs of the other side's point of view
  int count;           // pieces on the board, kings included
  int bucket;
};
SparseRow sparse_row(const PackedPosition& position);

// The training target from the side to move's view: `result_weight` of the game result plus the
// rest of the search score taken as a win probability (scale 400 centipawns).
float target_of(const PackedPosition& position, float result_weight);

}  // namespace trainer
