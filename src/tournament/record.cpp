/*
 * Turns a finished tournament game into PGN data and formats the texts that go into it.
 * to_pgn_game builds the move list with one comment per ply and sets the PlyCount and Termination
 * tags. set_runner_tags then adds event, player, date, duration and time-control tags to that same
 * game. Small helpers write scores, fixed-point decimals, time controls and timestamps straight
 * into strings. local_stamp takes one clock reading and derives the UTC offset by comparing the
 * local and UTC broken-down times.
 */
#include "tournament/record.h"

#include <charconv>
#include <ctime>
#include <fmt/format.h>

#include "sys/number.h"

namespace tournament {

std::string_view termination_word(Termination t) {
  switch (t) {
    case Termination::Normal: return "normal";
    case Termination::Adjudication: return "adjudication";
    case Termination::TimeForfeit: return "time forfeit";
    case Termination::IllegalMove: return "illegal move";
    case Termination::Abandoned: return "abandoned";
    case Termination::Unterminated: return "unterminated";
  }
  // Reached only by a value outside the enumerators, for example one made by a cast.
  return "unterminated";
}

LocalStamp local_stamp(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{}, utc{};
  // The reentrant POSIX variants fill caller-owned structs, so concurrent callers do not share the
  // static buffer of localtime/gmtime.
  localtime_r(&t, &local);
  gmtime_r(&t, &utc);
  const auto date = [](const std::tm& x) { return std::tuple(x.tm_year, x.tm_mon, x.tm_mday); };
  // Near midnight the local and UTC dates differ by one day. For example, UTC 23:30 on the 1st at
  // a +01:00 zone is local 00:30 on the 2nd: the shift is 1 and the offset is 1440 + (0 - 23) * 60
  // + 0 = 60 minutes.
  const int day_shift = date(local) < date(utc) ? -1 : date(local) > date(utc) ? 1 : 0;
  const int offset = day_shift * 1440 + (local.tm_hour - utc.tm_hour) * 60 + (local.tm_min - utc.tm_min);
  return LocalStamp{uint32_t(local.tm_year + 1900), uint32_t(local.tm_mon + 1), uint32_t(local.tm_mday),
                    uint32_t(local.tm_hour),        uint32_t(local.tm_min),     uint32_t(local.tm_sec),
                    offset};
}

namespace {

// Whole units, a point and exactly `places` digits: what {:.Nf} writes for n / 10^places.
void append_fixed(std::string& text, uint64_t n, uint64_t scale, int places) {
  // Requires scale == 10^places, so the remainder never has more digits than places. For n = 5,
  // scale = 1000 and places = 3, the output is "0", then ".", then two padding zeros, then "5",
  // giving "0.005".
  sys::append_decimal(text, n / scale);
  text += '.';
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, n % scale).ptr;
  text.append(size_t(places) - size_t(end - digits), '0');
  text.append(digits, end);
}

void append_score(std::string& text, const engine::Score& score) {
  const int64_t v = score.value;
  if (score.kind == engine::Score::Mate) {
    // Mate values are written with worked numbers: v = 3 gives "+M5" (2 * 3 - 1), and v = -2 gives
    // "-M4".
    text += v >= 1 ? "+M" : "-M";
    sys::append_decimal(text, uint64_t(v >= 1 ? 2 * v - 1 : -2 * v));
  } else if (v == 0) {
    // A zero centipawn score carries no sign.
    text += "0.00";
  } else {
    text += v > 0 ? '+' : '-';
    // Centipawns are shown as pawns with two decimals: 37 becomes "+0.37" and -250 becomes
    // "-2.50".
    append_fixed(text, uint64_t(v > 0 ? v : -v), 100, 2);
  }
}

}  // namespace

std::string score_text(const engine::Score& score) {
  std::string text;
  append_score(text, score);
  return text;
}

std::string time_control_text(const engine::EngineTimeControl& tc) {
  const auto seconds = [](uint64_t ms) { return sys::double_text(double(ms) / 1000.0); };
  // A fixed move time takes precedence over any clock or period fields.
  if (tc.move_time_ms != 0) return seconds(tc.move_time_ms) + "/move";
  const bool timed = tc.base_ms != 0 || tc.increment_ms != 0;
  // Node and depth limits are not printed here, so a control that uses only those shows "-".
  if (!timed && tc.moves_per_period == 0) return "-";
  std::string text;
  // For example, 40 moves, 300000 ms base and 2000 ms increment give "40/300+2". A period with no
  // clock gives "40/".
  if (tc.moves_per_period != 0) text += fmt::format("{}/", tc.moves_per_period);
  if (timed) text += seconds(tc.base_ms);
  if (tc.increment_ms != 0) {
    text += '+';
    text += seconds(tc.increment_ms);
  }
  return text;
}

pgn::PgnGame to_pgn_game(const FinishedGame& f) {
  pgn::PgnGame game;
  // Requires at least one position in the game, because front() on an empty vector is undefined.
  game.start = f.game.positions.front();
  game.result = f.result;
  pgn::set_tag(game.tags, "PlyCount", std::to_string(f.plies.size()));
  pgn::set_tag(game.tags, "Termination", termination_word(f.termination));
  for (const PlyRecord& ply : f.plies) {
    std::string comment;
    if (ply.book) {
      comment = "book";
    } else {
      // "{score}/{depth} {seconds}s", built in place: this runs for every ply of every game.
      if (ply.score) {
        append_score(comment, *ply.score);
        if (ply.depth) {
          comment += '/';
          sys::append_decimal(comment, *ply.depth);
        }
        comment += ' ';
      }
      // Elapsed milliseconds become seconds with three decimals: 1234 gives "1.234s".
      append_fixed(comment, ply.elapsed_ms, 1000, 3);
      comment += 's';
    }
    game.moves.push_back(pgn::PgnMove{{}, std::move(comment), ply.move});
  }
  // The reason is appended to the last move's comment, as in "+0.37/12 1.234s, reason". A game
  // with no moves carries the reason as the game comment instead.
  if (!game.moves.empty())
    game.moves.back().comment = fmt::format("{}, {}", *game.moves.back().comment, f.reason);
  else
    game.comment = f.reason;
  return game;
}

namespace {

std::string stamp_text(const LocalStamp& s) {
  const int32_t offset = s.utc_offset;
  // The value is widened to 64 bits before negating, so negating the most negative int32 cannot
  // overflow. An offset of -330 prints as "-0530".
  const uint32_t magnitude = offset < 0 ? uint32_t(-int64_t(offset)) : uint32_t(offset);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02} {}{:02}{:02}", s.year, s.month, s.day, s.hour, s.minute,
                     s.second, offset >= 0 ? '+' : '-', magnitude / 60, magnitude % 60);
}

// This also compares nodes, depth and margin, which time_control_text does not print. Two controls
// that print the same text can therefore still get separate White and Black tags.
bool same_time_control(const engine::EngineTimeControl& a, const engine::EngineTimeControl& b) {
  return a.nodes == b.nodes && a.depth == b.depth && a.base_ms == b.base_ms && a.increment_ms == b.increment_ms &&
         a.move_time_ms == b.move_time_ms && a.margin_ms == b.margin_ms && a.moves_per_period == b.moves_per_period;
}

}  // namespace

void set_runner_tags(pgn::PgnGame& game, const TournamentConfig& config, const ScheduledGame& scheduled,
                     const LocalStamp& start, const LocalStamp& end, uint64_t d) {
  const TournamentEngine& white = config.engines[scheduled.white];
  const TournamentEngine& black = config.engines[scheduled.black];
  pgn::set_tag(game.tags, "Event", config.event);
  pgn::set_tag(game.tags, "Site", config.site);
  pgn::set_tag(game.tags, "Date", fmt::format("{:04}.{:02}.{:02}", start.year, start.month, start.day));
  // The round is the 1-based encounter number, so both games of an encounter share it.
  pgn::set_tag(game.tags, "Round", std::to_string(scheduled.encounter + 1));
  pgn::set_tag(game.tags, "White", white.name);
  pgn::set_tag(game.tags, "Black", black.name);
  // Seconds become hh:mm:ss, for example 3725 becomes "01:02:05". Hours are not capped, so a
  // duration of 100 hours or more gets more digits.
  pgn::set_tag(game.tags, "GameDuration", fmt::format("{:02}:{:02}:{:02}", d / 3600, (d % 3600) / 60, d % 60));
  pgn::set_tag(game.tags, "GameStartTime", stamp_text(start));
  pgn::set_tag(game.tags, "GameEndTime", stamp_text(end));
  if (same_time_control(white.time_control, black.time_control)) {
    pgn::set_tag(game.tags, "TimeControl", time_control_text(white.time_control));
  } else {
    pgn::set_tag(game.tags, "WhiteTimeControl", time_control_text(white.time_control));
    pgn::set_tag(game.tags, "BlackTimeControl", time_control_text(black.time_control));
  }
}

}  // namespace tournament
