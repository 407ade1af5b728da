#pragma once
// The description of one tournament run and the one validity check both hosts apply.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "book/book.h"
#include "engine/engine.h"
#include "stats/stats.h"

namespace tournament {

using stats::EloModel;
using stats::SprtConfig;

struct DrawAdjudication {
  uint32_t movenumber;
  uint32_t movecount;
  int32_t score;  // centipawns
};

struct ResignAdjudication {
  uint32_t movecount;
  int32_t score;  // centipawns
  bool twosided;
};

enum class TournamentKind : uint8_t { RoundRobin = 0, Gauntlet = 1 };

struct TournamentEngine {
  engine::EngineTimeControl time_control;
  std::string name;
  engine::EngineCommand command;
  std::vector<std::pair<std::string, std::string>> options;
  engine::Protocol protocol = engine::Protocol::Uci;
  bool ponder = false;
};

struct TournamentConfig {
  std::vector<TournamentEngine> engines;
  std::string book_path;
  std::string event = "velmorun tournament";
  std::string site = "?";
  std::optional<book::OpeningBook> book;
  std::optional<std::string> pgn_out;
  std::optional<std::vector<uint32_t>> cpus;
  std::optional<SprtConfig> sprt;
  uint64_t rounds = 1;
  uint64_t games = 1;
  uint64_t concurrency = 1;
  uint64_t opening_start = 1;
  uint64_t rating_interval = 1;
  std::optional<DrawAdjudication> draw;
  std::optional<uint32_t> max_moves;
  std::optional<ResignAdjudication> resign;
  TournamentKind kind = TournamentKind::RoundRobin;
  bool recover = false;
  bool move_events = false;
};

// The message of the first failing check, or none when the configuration is valid.
std::optional<std::string> check_tournament_config(const TournamentConfig& config);

// The first "Threads" option (ASCII case ignored) read as an unsigned number; 1 when absent or
// unreadable.
uint64_t configured_threads(const std::vector<std::pair<std::string, std::string>>& options);

}  // namespace tournament
