#pragma once
// One line of a training-data file: "{fen} | {score} | {result}" with the FEN's six fields, the
// search score from White's view (|score| <= 31871) and White's result "1.0", "0.5" or "0.0".
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace korvane {

inline constexpr int32_t MAX_DATA_SCORE = 31871;

struct DataLineFields {
  std::string_view fen;
  int32_t score;
  std::string_view result;
};

// Appends one line, "\n" included.
void append_data_line(std::string& out, std::string_view fen, int32_t score, std::string_view result);

// Checks the line's form (without its line end) strictly: three fields, a FEN of six non-empty
// blank-separated fields whose sixth is a move number, a canonical decimal score within the
// bound, one of the three results. The FEN's position itself is not read here. Error: a Turkish
// reason.
std::expected<DataLineFields, std::string> read_data_line(std::string_view line);

// The ply of a FEN's position from its side to move and move number, or a reason when the FEN
// lacks them: "FEN eksik", "FEN'de hamle numarası yok". Only those two fields are looked at.
std::expected<uint32_t, std::string> fen_ply(std::string_view fen);

}  // namespace korvane
