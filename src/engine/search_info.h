#pragma once
// One search report of an engine, and the reader of UCI "info" lines.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine {

// Centipawns, or moves to mate (negative when the engine is being mated).
struct Score {
  enum Kind : uint8_t { Cp, Mate };
  Kind kind;
  int32_t value;
  friend bool operator==(Score, Score) = default;
};

enum class ScoreBound : uint8_t { Lower = 0, Upper = 1, Exact = 2 };

struct SearchInfo {
  std::optional<uint32_t> depth;
  std::optional<uint32_t> seldepth;
  std::optional<uint32_t> multipv;
  std::optional<Score> score;
  ScoreBound bound = ScoreBound::Exact;
  std::optional<std::array<uint32_t, 3>> wdl;  // win, draw, loss
  std::optional<uint64_t> nodes;
  std::optional<uint64_t> nps;
  std::optional<uint64_t> tbhits;
  std::optional<uint32_t> hashfull;
  std::optional<uint64_t> time;  // ms
  std::vector<std::string> pv;
  std::optional<std::string> currmove;
  std::optional<uint32_t> currmovenumber;
  std::optional<std::string> string;

  friend bool operator==(const SearchInfo&, const SearchInfo&) = default;
};

// Called once per search report, in arrival order, on the thread that waits for the move.
using InfoCallback = std::function<void(SearchInfo)>;

// None unless the first word is exactly "info"; malformed values leave their field absent.
std::optional<SearchInfo> parse_info(std::string_view line);

}  // namespace engine
