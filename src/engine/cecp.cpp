/*
 * Drives an engine over the xboard protocol from the controller side: handshake sends the opening
 * commands and applies the engine's feature lines, which then decide how moves, clocks, options
 * and pings are sent. The free functions turn engine lines into feature pairs, thinking
 * information and answers. CecpEngine keeps known_game_, the game as the engine has been told it,
 * together with searching_ and thinking_. start_search sends only the opponent's last move when
 * the request extends that game, and otherwise rebuilds it with "new", "force", setboard and the
 * move list; wait_for_move appends the engine's answer so the next request can extend it again.
 * new_game, stop and any unreadable answer forget the game, forcing a full set-up next time.
 */
#include "engine/cecp.h"

#include <fmt/format.h>

#include "chess/fen.h"
#include "chess/movegen.h"
#include "chess/san.h"
#include "engine/detail.h"
#include "sys/fatal.h"
#include "sys/number.h"
#include "sys/text.h"

namespace engine {

using detail::next_line;

namespace {

// How long the handshake waits for a first feature line; after any feature line the wait runs to
// the caller's full timeout.
constexpr auto SHORT_FEATURE_WAIT = std::chrono::seconds(2);
// After "protover 2" is sent again to an engine that has said nothing.
constexpr auto PROTOVER_AGAIN_WAIT = std::chrono::seconds(1);
// How long stop waits for the forced move after "?".
constexpr auto STOP_WAIT = std::chrono::seconds(5);

// The byte offset of the first White_Space character and the one after it, or none.
std::optional<std::pair<size_t, size_t>> find_white_space(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = pos;
    // next_code_point advances pos past one code point, so start and pos bracket the space, which
    // may be more than one byte.
    if (sys::is_white_space(sys::next_code_point(text, pos))) return std::pair{start, pos};
  }
  return std::nullopt;
}

// The pairs of a "feature" line. GNU Chess prints its prompt ("White (1) : ") without a line end
// before its first feature, so the word may follow a prompt that ends in ": ".
std::optional<std::string_view> feature_text(std::string_view line) {
  // e.g. "White (1) : feature ping=1": everything up to ": " is dropped, leaving "feature ping=1",
  // and cutting the word below leaves "ping=1".
  if (!line.starts_with("feature")) {
    size_t at = line.find(": feature");
    if (at == std::string_view::npos) return std::nullopt;
    line.remove_prefix(at + 2);
  }
  return sys::trim_start(line.substr(7));
}

bool all_digits(std::string_view text) {
  // Empty text is not a number, so a bare "." before "..." is not read as a move number.
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The equality of positions that the repetition rule uses.
bool same_position(const chess::Position& a, const chess::Position& b) {
  // Comparing the key first makes the common unequal case cheap; the other fields are still
  // compared when the keys match.
  return a.key == b.key && a.board == b.board && a.side_to_move == b.side_to_move && a.castling == b.castling &&
         a.en_passant == b.en_passant;
}

}  // namespace

// Reads key=value pairs until no '=' remains: the key is the trimmed text before '=', the value a
// quoted string up to the next quote or the text up to the next white space; `myname="My Engine"
// ping=1` gives ("myname", "My Engine") and ("ping", "1").
std::vector<std::pair<std::string, std::string>> parse_feature_pairs(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (;;) {
    size_t eq = text.find('=');
    if (eq == std::string_view::npos) return pairs;
    std::string key(sys::trim(text.substr(0, eq)));
    std::string_view after = text.substr(eq + 1);
    std::string_view value;
    if (after.starts_with('"')) {
      size_t close = after.find('"', 1);
      // An unclosed quote takes the rest of the text as the value and ends the loop.
      if (close == std::string_view::npos) {
        value = after.substr(1);
        after = {};
      } else {
        value = after.substr(1, close - 1);
        after = after.substr(close + 1);
      }
    } else if (auto space = find_white_space(after)) {
      value = after.substr(0, space->first);
      after = after.substr(space->second);
    } else {
      value = after;
      after = {};
    }
    pairs.emplace_back(std::move(key), std::string(value));
    text = sys::trim_start(after);
  }
}

std::optional<SearchInfo> parse_thinking_line(std::string_view line) {
  auto words = sys::split_white_space(line);
  if (words.size() < 4) return std::nullopt;
  std::string_view ply_word = words[0];
  // Strips the marks that may trail the ply, as in "12." or "9&".
  while (!ply_word.empty() && std::string_view("!&+-.?").find(ply_word.back()) != std::string_view::npos)
    ply_word.remove_suffix(1);
  auto ply = sys::parse_u32(ply_word);
  auto score = sys::parse_i32(words[1]);
  auto centis = sys::parse_u64(words[2]);
  auto nodes = sys::parse_u64(words[3]);
  if (!ply || !score || !centis || !nodes) return std::nullopt;
  SearchInfo info;
  info.depth = *ply;
  // Scores from 100001 to 100999 are mates of score minus 100000 and their negatives mates for the
  // other side: 100005 gives Mate 5, -100003 gives Mate -3; all other scores are centipawns.
  if (*score >= 100001 && *score <= 100999) {
    info.score = Score{Score::Mate, *score - 100000};
  } else if (*score >= -100999 && *score <= -100001) {
    info.score = Score{Score::Mate, *score + 100000};
  } else {
    info.score = Score{Score::Cp, *score};
  }
  info.nodes = *nodes;
  // Saturates: a garbage time must not wrap around to a small one.
  info.time = *centis > UINT64_MAX / 10 ? UINT64_MAX : *centis * 10;
  // Every word after the fourth is one move of the principal variation, kept as text.
  for (size_t i = 4; i < words.size(); ++i) info.pv.emplace_back(words[i]);
  return info;
}

CecpAnswer parse_cecp_answer(std::string_view line) {
  auto words = sys::split_white_space(line);
  // "move e2e4" or "move Nf3": the second word is kept raw and read into a move by wait_for_move.
  if (words.size() >= 2 && words[0] == "move") return {CecpAnswer::Move, std::string(words[1])};
  // "12 ... e7e5" or "12. ... e7e5". The bare "12. e2e4" is how some engines echo the move
  // they received, never their own move.
  if (words.size() >= 3 && words[1] == "...") {
    std::string_view number = words[0];
    if (number.ends_with('.')) number.remove_suffix(1);
    if (all_digits(number)) return {CecpAnswer::Move, std::string(words[2])};
  }
  // An exact "resign" or a line containing "resign}" counts as resignation; any other line is no
  // answer.
  if (line == "resign" || line.find("resign}") != std::string_view::npos) return {CecpAnswer::Resign, {}};
  return {};
}

std::optional<std::string> time_control_command(const EngineTimeControl& tc) {
  // A fixed move time goes in whole seconds rounded up, so 1500 ms gives "st 2".
  if (tc.move_time_ms != 0) return fmt::format("st {}", std::max<uint64_t>(1, (tc.move_time_ms + 999) / 1000));
  if (tc.base_ms + tc.increment_ms == 0) return std::nullopt;
  // The base is rounded up to seconds and written as minutes or minutes:seconds: 300000 ms gives
  // "5" and 90000 ms gives "1:30"; the increment goes in seconds.
  uint64_t seconds = (tc.base_ms + 999) / 1000;
  std::string base = seconds % 60 == 0 ? fmt::format("{}", seconds / 60)
                                       : fmt::format("{}:{:02}", seconds / 60, seconds % 60);
  return fmt::format("level {} {} {}", tc.moves_per_period, base,
                     sys::double_text(static_cast<double>(tc.increment_ms) / 1000.0));
}

EngineResult<std::unique_ptr<CecpEngine>> CecpEngine::handshake(EngineProcess process, uint64_t timeout_s) {
  std::unique_ptr<CecpEngine> engine(new CecpEngine(std::move(process)));
  if (auto sent = send_line(engine->process_, "xboard"); !sent) return std::unexpected(sent.error());
  if (auto sent = send_line(engine->process_, "protover 2"); !sent) return std::unexpected(sent.error());
  Instant start = std::chrono::steady_clock::now();
  Instant long_deadline = start + std::chrono::seconds(timeout_s);
  // deadline starts at the short wait and becomes long_deadline once a feature line has arrived.
  Instant deadline = start + SHORT_FEATURE_WAIT;
  bool heard_feature = false;
  bool asked_again = false;
  for (;;) {
    auto line = engine->process_.lines.recv_until(deadline);
    if (!line) {
      // Any receive failure other than a timeout means the engine has gone.
      if (line.error() != sys::RecvError::Timeout) return std::unexpected(EngineError::exited());
      // GNU Chess drops a "protover 2" that reaches it in the same read as "xboard": it would play
      // on nameless and without its features. One more "protover 2" to a silent engine is harmless.
      if (heard_feature || asked_again) return engine;
      if (auto sent = send_line(engine->process_, "protover 2"); !sent) return std::unexpected(sent.error());
      asked_again = true;
      deadline = std::chrono::steady_clock::now() + PROTOVER_AGAIN_WAIT;
      continue;
    }
    auto features = feature_text(line->text);
    // Lines that are not features, such as a prompt or debugging output, are skipped.
    if (!features) continue;
    heard_feature = true;
    bool done = false;
    for (const auto& [key, value] : parse_feature_pairs(*features)) {
      engine->apply_feature(key, value);
      if (key == "done") done = value == "1";
      // Every key is accepted, including those apply_feature ignores.
      if (auto sent = send_line(engine->process_, fmt::format("accepted {}", key)); !sent)
        return std::unexpected(sent.error());
    }
    // "done=0" does not end the wait: it stretches it to the full timeout, ended by "done=1" or by
    // that timeout.
    if (done) return engine;
    deadline = long_deadline;
  }
}

void CecpEngine::apply_feature(std::string_view key, std::string_view value) {
  // Only the value "1" enables a flag; any other value clears it, and unknown keys change nothing.
  bool on = value == "1";
  if (key == "ping") use_ping_ = on;
  else if (key == "usermove") use_usermove_ = on;
  else if (key == "san") use_san_ = on;
  else if (key == "time") use_time_ = on;
  else if (key == "memory") use_memory_ = on;
  else if (key == "smp") use_smp_ = on;
  else if (key == "myname") name_ = value;
}

EngineResult<void> CecpEngine::set_option(std::string_view name, std::string_view value) {
  // Names compare without ASCII case; "threads" and "hash" become "cores" and "memory" only when
  // the engine announced smp or memory, and otherwise fall through to a generic "option".
  auto is = [name](std::string_view word) { return sys::equal_ascii_case(name, word); };
  if (is("threads") && use_smp_) return send_line(process_, fmt::format("cores {}", value));
  if (is("hash") && use_memory_) return send_line(process_, fmt::format("memory {}", value));
  return send_line(process_, fmt::format("option {}={}", name, value));
}

EngineResult<void> CecpEngine::sync(Duration timeout) {
  // Without the ping feature nothing can be confirmed, so it returns at once.
  if (!use_ping_) return {};
  // Each ping gets a new number, so a late "pong" to an earlier ping is read and discarded instead
  // of ending this wait.
  ++ping_counter_;
  if (auto sent = send_line(process_, fmt::format("ping {}", ping_counter_)); !sent) return sent;
  std::string expected = fmt::format("pong {}", ping_counter_);
  Instant deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto line = next_line(process_, deadline, "pong");
    if (!line) return std::unexpected(line.error());
    if (line->text == expected) return {};
  }
}

EngineResult<void> CecpEngine::new_game(const EngineTimeControl& time_control, bool ponder, Duration timeout) {
  time_control_ = time_control;
  // Forgetting the told game forces the next start_search into a full set-up.
  known_game_.reset();
  searching_ = false;
  thinking_ = false;
  // "force" keeps the engine from moving on its own, "post" turns on thinking lines, and "hard" or
  // "easy" turns pondering on or off.
  for (std::string_view command : {"new", "force", "post", ponder ? "hard" : "easy"})
    if (auto sent = send_line(process_, command); !sent) return sent;
  return sync(timeout);
}

EngineResult<void> CecpEngine::send_move(const chess::Position& position, chess::Move move) {
  // SAN depends on the position before the move, so callers pass the position the move is played
  // from.
  std::string text = use_san_ ? chess::san(position, move) : chess::move_text(move);
  return send_line(process_, use_usermove_ ? "usermove " + text : text);
}

bool CecpEngine::continues_known_game(const chess::Game& game) const {
  // True only in playing state when the request is the told game plus one move: the same start
  // position and every earlier move equal, e.g. a told game of 10 moves and a request of 11.
  if (!searching_ || !known_game_) return false;
  const chess::Game& known = *known_game_;
  if (!same_position(known.positions.front(), game.positions.front())) return false;
  if (game.moves.size() != known.moves.size() + 1) return false;
  return std::equal(known.moves.begin(), known.moves.end(), game.moves.begin());
}

EngineResult<void> CecpEngine::full_set_up(const chess::Game& game) {
  for (std::string_view command : {"new", "force"})
    if (auto sent = send_line(process_, command); !sent) return sent;
  if (auto level = time_control_command(time_control_))
    if (auto sent = send_line(process_, *level); !sent) return sent;
  if (time_control_.depth)
    if (auto sent = send_line(process_, fmt::format("sd {}", *time_control_.depth)); !sent) return sent;
  std::string fen = chess::fen_text(game.positions.front());
  // setboard is skipped for the standard start, which "new" already sets up.
  if (fen != chess::START_FEN)
    if (auto sent = send_line(process_, "setboard " + fen); !sent) return sent;
  // Moves are sent one by one against a running copy, so SAN text is built from the right position
  // each time.
  chess::Game copy(game.positions.front());
  for (chess::Move move : game.moves) {
    if (auto sent = send_move(copy.positions.back(), move); !sent) return sent;
    detail::append_legal_move(copy, move);
  }
  known_game_ = std::move(copy);
  // The engine is left in force mode, not playing, until "go" is sent.
  searching_ = false;
  return {};
}

EngineResult<Instant> CecpEngine::start_search(const chess::Game& game, const GoLimits& limits) {
  bool one_behind = continues_known_game(game);
  if (!one_behind)
    if (auto set_up = full_set_up(game); !set_up) return std::unexpected(set_up.error());

  if (use_time_) {
    bool white = game.positions.back().side_to_move == chess::Color::White;
    auto own = white ? limits.wtime : limits.btime;
    auto other = white ? limits.btime : limits.wtime;
    // Clocks go in centiseconds, so 60000 ms is sent as "time 6000"; they precede the move or "go"
    // that starts the search.
    if (own)
      if (auto sent = send_line(process_, fmt::format("time {}", *own / 10)); !sent) return std::unexpected(sent.error());
    if (other)
      if (auto sent = send_line(process_, fmt::format("otim {}", *other / 10)); !sent)
        return std::unexpected(sent.error());
  }

  if (one_behind) {
    if (!known_game_) sys::fatal("one_behind bilinen oyun gerektirir");
    // The told game is taken out before sending, so a failed send leaves no told game and the next
    // request rebuilds it.
    chess::Game known = std::move(*known_game_);
    known_game_.reset();
    chess::Move move = game.moves.back();
    // In playing state the opponent's move itself makes the engine think, so no "go" is sent.
    if (auto sent = send_move(known.positions.back(), move); !sent) return std::unexpected(sent.error());
    detail::append_legal_move(known, move);
    known_game_ = std::move(known);
  } else {
    if (auto sent = send_line(process_, "go"); !sent) return std::unexpected(sent.error());
    searching_ = true;
  }
  thinking_ = true;
  // The instant is taken after every command has been sent.
  return std::chrono::steady_clock::now();
}

EngineResult<BestMove> CecpEngine::wait_for_move(Instant deadline, const InfoCallback& on_info) {
  for (;;) {
    auto line = next_line(process_, deadline, "move");
    if (!line) return std::unexpected(line.error());
    std::string_view text = line->text;
    // Lines starting with "move" skip the thinking parser; any other line that parses as thinking
    // goes to on_info.
    if (!text.starts_with("move")) {
      if (auto info = parse_thinking_line(text)) {
        on_info(std::move(*info));
        continue;
      }
    }
    CecpAnswer answer = parse_cecp_answer(text);
    if (answer.kind == CecpAnswer::None) continue;
    thinking_ = false;
    if (answer.kind == CecpAnswer::Resign) {
      searching_ = false;
      return std::unexpected(EngineError::resigned());
    }
    bool followed = false;
    if (known_game_) {
      const chess::Position& position = known_game_->positions.back();
      // Coordinate text is tried first, then SAN, both against the position the engine was to move
      // in.
      std::optional<chess::Move> move = chess::parse_uci_move(position, answer.move);
      if (!move) {
        if (auto san_move = chess::parse_san(position, answer.move)) move = *san_move;
      }
      if (move) {
        // Appending the engine's move keeps the told game in step, so the next request carrying
        // the opponent's reply continues it.
        detail::append_legal_move(*known_game_, *move);
        followed = true;
      }
    }
    // When the answer is not a legal move the engine's game is unknown, so it is forgotten and the
    // next search sets up from scratch.
    if (!followed) {
      known_game_.reset();
      searching_ = false;
    }
    // The raw answer text is returned even when it could not be read as a move.
    return BestMove{std::move(answer.move), std::nullopt, line->time};
  }
}

EngineResult<void> CecpEngine::stop() {
  EngineResult<BestMove> answer = BestMove{};
  // Only an engine that is thinking has a move to give up; "?" to an idle engine would leave us
  // waiting for a move that never comes.
  if (thinking_) {
    if (auto sent = send_line(process_, "?"); !sent) return sent;
    // The forced answer is awaited for up to STOP_WAIT, with its thinking lines discarded.
    answer = wait_for_move(std::chrono::steady_clock::now() + STOP_WAIT, [](SearchInfo) {});
  }
  known_game_.reset();
  searching_ = false;
  thinking_ = false;
  // "force" is sent even when the wait failed, so the engine does not move on its own afterwards.
  if (auto sent = send_line(process_, "force"); !sent) return sent;
  // A resignation in answer to "?" is not a failure of stop.
  if (!answer && answer.error().kind != EngineError::Resigned) return std::unexpected(answer.error());
  return {};
}

}  // namespace engine
