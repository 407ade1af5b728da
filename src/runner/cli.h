#pragma once
// velmorun's command line: the words become help, version, an error, or one checked tournament.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "book/book.h"
#include "engine/engine.h"
#include "tournament/config.h"

namespace runner {

inline constexpr std::string_view VERSION_LINE = "velmorun 0.1.0";

// The help text, without its last line feed.
extern const std::string_view HELP_TEXT;

// What the console loads before the run: set by "-openings" and "-srand".
struct OpeningSettings {
  bool present = false;
  std::string file;
  book::BookFormat format = book::BookFormat::Epd;
  bool random_order = false;
  std::optional<uint64_t> plies;
  std::optional<uint64_t> seed;
};

// The keys of one "-engine" or "-each"; absent until a key sets it.
struct EngineSpec {
  std::optional<std::string> cmd;
  std::optional<std::string> name;
  std::optional<std::string> dir;
  std::optional<std::string> args;
  std::optional<std::string> tc;
  std::optional<double> st;  // seconds
  std::optional<uint64_t> nodes;
  std::optional<uint32_t> depth;
  std::optional<uint64_t> timemargin;  // milliseconds
  std::optional<engine::Protocol> proto;
  std::optional<bool> ponder;
  std::vector<std::pair<std::string, std::string>> options;
};

struct RunRequest {
  OpeningSettings openings;
  tournament::TournamentConfig config;
};

struct CliAction {
  struct Help {};
  struct Version {};
  struct Err {
    std::string text;
  };
  struct Run {
    std::unique_ptr<RunRequest> request;
  };
  std::variant<Help, Version, Err, Run> value;
};

// The words after the program name. Only "-use-affinity" without a list looks at the machine.
CliAction parse_args(std::span<const std::string> words);

std::expected<EngineSpec, std::string> parse_engine_spec(std::string_view option, std::span<const std::string> values);

// Keys that `spec` lacks come from `base`; options equal ignoring ASCII case replace the
// base's value in place, others are appended.
EngineSpec merge_engine_spec(const EngineSpec& spec, const EngineSpec& base);

std::expected<tournament::TournamentEngine, std::string> build_engine_config(const EngineSpec& spec,
                                                                          const EngineSpec& common);

struct TimeControlText {
  uint64_t base_ms;
  uint64_t increment_ms;
  uint32_t moves_per_period;
};

// [MOVES/]TIME[+INC] with TIME as SECONDS or MINUTES:SECONDS; none when any part does not read.
std::optional<TimeControlText> parse_time_control(std::string_view text);

// A decimal number with optional sign, fraction and exponent; none unless it is finite.
std::optional<double> parse_finite_double(std::string_view text);

// The value helpers; their errors name the option with one leading '-'.
std::expected<uint64_t, std::string> parse_single_count(std::string_view option, std::span<const std::string> values);
std::expected<std::vector<std::pair<std::string, std::string>>, std::string> split_key_values(
    std::string_view option, std::span<const std::string> values);
std::expected<uint32_t, std::string> parse_key_u32(std::string_view option, std::string_view key, std::string_view value);
std::expected<int32_t, std::string> parse_key_i32(std::string_view option, std::string_view key, std::string_view value);
std::expected<uint64_t, std::string> parse_key_u64(std::string_view option, std::string_view key, std::string_view value);

}  // namespace runner
