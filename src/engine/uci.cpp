/*
 * Speaks UCI for one engine. The handshake sends "uci" and keeps the engine's name and parsed
 * option declarations until "uciok". A search is one write of a position command and a go command,
 * and search_outstanding_ records that a "bestmove" is still due, so stop writes "stop" only while
 * one is. Pondering runs "go ponder" on the game plus the expected reply, and ponder_move_ keeps
 * that reply. The next start_search then sends "ponderhit" when that move was played, or first
 * stops the ponder search. PositionCommand caches the last position command and appends only the
 * moves added since.
 */
#include "engine/uci.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <span>

#include <fmt/format.h>

#include "chess/fen.h"
#include "chess/san.h"
#include "engine/detail.h"
#include "sys/fatal.h"
#include "sys/number.h"
#include "sys/text.h"

namespace engine {

using sys::equal_ascii_case;
using detail::next_line;

namespace {

// How long stop_search waits for the "bestmove" that answers "stop" before it fails.
constexpr auto STOP_WAIT = std::chrono::seconds(5);

// An empty view for a line without words, which matches no keyword.
std::string_view first_word(std::string_view line) { return sys::Fields(line).next().value_or(std::string_view{}); }

// The value groups of a non-string declaration, as the keywords collect them.
struct OptionFields {
  std::optional<std::string> default_text;
  std::optional<int64_t> min, max;
  std::vector<std::string> vars;
};

// Joins the collected words with single spaces and empties them for the next keyword. Words
// gathered before any keyword have an empty keyword and are discarded. Example: "var Very Hard"
// yields the var "Very Hard".
void apply_option_field(OptionFields& fields, std::string_view keyword, std::vector<std::string_view>& words) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) text.push_back(' ');
    text.append(words[i]);
  }
  words.clear();
  if (keyword == "default") {
    fields.default_text = std::move(text);
  } else if (keyword == "min") {
    fields.min = sys::parse_i64(text);
  } else if (keyword == "max") {
    fields.max = sys::parse_i64(text);
  } else if (keyword == "var") {
    fields.vars.push_back(std::move(text));
  }
}

}  // namespace

std::optional<std::pair<std::string_view, std::string_view>> split_option_default(std::string_view text) {
  // Finds the first "default" and returns the untrimmed text before and after its seven letters.
  size_t at = text.find("default");
  if (at == std::string_view::npos) return std::nullopt;
  return std::pair{text.substr(0, at), text.substr(at + 7)};
}

// Example: "option name Clear Hash type button" gives a button named "Clear Hash", and "option
// name Hash type spin default 16 min 1 max 1024" gives Spin{16, 1, 1024}.
std::optional<EngineOption> parse_option_declaration(std::string_view line) {
  if (!line.starts_with("option")) return std::nullopt;
  std::string_view rest = sys::trim_start(line.substr(6));
  if (!rest.starts_with("name")) return std::nullopt;
  std::string_view a = rest.substr(4);
  // The name runs up to the first " type ", so it may hold spaces.
  size_t type_at = a.find(" type ");
  if (type_at == std::string_view::npos) return std::nullopt;
  std::string name(sys::trim(a.substr(0, type_at)));
  std::string_view r = a.substr(type_at + 6);
  auto words = sys::split_white_space(r);
  if (words.empty()) return std::nullopt;
  std::string_view type = words[0];

  // A string default runs to the end of the line as raw text, so it cannot be split on keywords.
  if (type == "string") {
    std::string value;
    if (auto split = split_option_default(r)) {
      value = sys::trim(split->second);
      // "<empty>" denotes an empty default.
      if (value == "<empty>") value.clear();
    }
    return EngineOption{std::move(name), {EngineOptionKind::String{std::move(value)}}};
  }

  OptionFields fields;
  std::string_view keyword;
  std::vector<std::string_view> collected;
  for (size_t i = 1; i < words.size(); ++i) {
    std::string_view w = words[i];
    if (w == "default" || w == "min" || w == "max" || w == "var") {
      // Each keyword closes the group of the keyword before it. A repeated "default" overwrites,
      // while each "var" adds a choice.
      apply_option_field(fields, keyword, collected);
      keyword = w;
    } else {
      collected.push_back(w);
    }
  }
  apply_option_field(fields, keyword, collected);

  EngineOptionKind kind;
  if (type == "check") {
    // Any default other than exactly "true", including none, gives false.
    kind.value = EngineOptionKind::Check{fields.default_text == "true"};
  } else if (type == "spin") {
    auto value = fields.default_text ? sys::parse_i64(*fields.default_text) : std::nullopt;
    // A spin is kept only when its default, min and max all parse as numbers.
    if (!value || !fields.min || !fields.max) return std::nullopt;
    kind.value = EngineOptionKind::Spin{*value, *fields.min, *fields.max};
  } else if (type == "combo") {
    kind.value = EngineOptionKind::Combo{fields.default_text.value_or(""), std::move(fields.vars)};
  } else if (type == "button") {
    kind.value = EngineOptionKind::Button{};
  } else {
    // Unknown types are dropped like malformed lines.
    return std::nullopt;
  }
  return EngineOption{std::move(name), std::move(kind)};
}

std::optional<std::string> option_value_text(const EngineOptionKind& kind) {
  struct Visitor {
    std::optional<std::string> operator()(const EngineOptionKind::Check& c) const {
      return std::string(c.default_value ? "true" : "false");
    }
    std::optional<std::string> operator()(const EngineOptionKind::Spin& s) const {
      return fmt::format("{}", s.default_value);
    }
    std::optional<std::string> operator()(const EngineOptionKind::Combo& c) const { return c.default_value; }
    std::optional<std::string> operator()(const EngineOptionKind::Button&) const { return std::nullopt; }
    std::optional<std::string> operator()(const EngineOptionKind::String& s) const { return s.default_value; }
  };
  return std::visit(Visitor{}, kind.value);
}

namespace {

void append_position_start(std::string& command, const chess::Position& start) {
  std::string fen = chess::fen_text(start);
  // The standard start position is written as "startpos", and every other start as its FEN.
  if (fen == chess::START_FEN) {
    command += "position startpos";
  } else {
    command += "position fen ";
    command += fen;
  }
}

void append_moves(std::string& command, std::span<const chess::Move> moves, bool first) {
  if (moves.empty()) return;
  // The " moves" keyword is written only when no move follows the start yet.
  if (first) command += " moves";
  for (chess::Move m : moves) {
    command += ' ';
    command += chess::move_text(m);
  }
}

// Everything fen_text reads.
bool same_start(const chess::Position& a, const chess::Position& b) {
  // Comparing the board as bytes matches comparing its members only because Piece has no padding
  // bits.
  static_assert(std::has_unique_object_representations_v<chess::Piece>, "boards compare as bytes");
  return a.key == b.key && std::memcmp(a.board.data(), b.board.data(), sizeof a.board) == 0 &&
         a.side_to_move == b.side_to_move && a.castling == b.castling && a.en_passant == b.en_passant &&
         a.halfmove_clock == b.halfmove_clock && a.fullmove_number == b.fullmove_number;
}

void append_number(std::string& command, std::string_view word, uint64_t value) {
  command += ' ';
  command += word;
  command += ' ';
  sys::append_decimal(command, value);
}

}  // namespace

std::string position_command(const chess::Game& game) {
  std::string command;
  append_position_start(command, game.positions.front());
  append_moves(command, game.moves, true);
  return command;
}

const std::string& PositionCommand::text(const chess::Game& game) {
  const chess::Position& start = game.positions.front();
  static_assert(std::has_unique_object_representations_v<chess::Move>, "moves compare as bytes");
  // The cache is reused when the game keeps the same start and the same first moves. Example:
  // cached e2e4 e7e5 and a game of e2e4 e7e5 g1f3 append only " g1f3". A shorter or different game
  // rebuilds the command.
  const bool extends = start_ && game.moves.size() >= moves_.size() &&
                       (moves_.empty() || std::memcmp(moves_.data(), game.moves.data(), moves_.size() * sizeof(chess::Move)) == 0) &&
                       same_start(*start_, start);
  if (!extends) {
    text_.clear();
    moves_.clear();
    start_ = start;
    append_position_start(text_, start);
  }
  const std::span<const chess::Move> fresh = std::span(game.moves).subspan(moves_.size());
  append_moves(text_, fresh, moves_.empty());
  moves_.insert(moves_.end(), fresh.begin(), fresh.end());
  return text_;
}

std::string go_command(const GoLimits& limits) {
  std::string command;
  command.reserve(96);
  command += "go";
  if (limits.ponder) command += " ponder";
  // Writes the word and number only when the limit is set, widening 32-bit values to 64 bits. The
  // fields follow in this fixed order, and "infinite" always comes last.
  auto field = [&command](std::string_view word, auto value) {
    if (value) append_number(command, word, uint64_t(*value));
  };
  field("wtime", limits.wtime);
  field("btime", limits.btime);
  field("winc", limits.winc);
  field("binc", limits.binc);
  field("movestogo", limits.movestogo);
  field("movetime", limits.movetime);
  field("depth", limits.depth);
  field("nodes", limits.nodes);
  if (limits.infinite) command += " infinite";
  return command;
}

EngineResult<std::unique_ptr<UciEngine>> UciEngine::handshake(EngineProcess process, uint64_t timeout_s) {
  // Built before the handshake so that any early return drops it, and with it the child.
  std::unique_ptr<UciEngine> engine(new UciEngine(std::move(process)));
  if (auto sent = send_line(engine->process_, "uci"); !sent) return std::unexpected(sent.error());
  // One deadline covers every line until "uciok", however many option lines come first.
  Instant deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  for (;;) {
    auto line = next_line(engine->process_, deadline, "uciok");
    if (!line) return std::unexpected(line.error());
    std::string_view text = line->text;
    if (text == "uciok") return engine;
    if (text.starts_with("id name ")) {
      // Lines are trimmed, so the name has no edge spaces. A later "id name" replaces an earlier
      // one, and other lines are ignored.
      engine->name_ = sys::trim(text.substr(8));
    } else if (auto option = parse_option_declaration(text)) {
      engine->options_.push_back(std::move(*option));
    }
  }
}

// Names match regardless of ASCII case. The value is the declared default, because set_option
// records nothing.
std::optional<std::string> UciEngine::option_value(std::string_view name) const {
  for (const auto& option : options_)
    if (equal_ascii_case(option.name, name)) return option_value_text(option.kind);
  return std::nullopt;
}

EngineResult<void> UciEngine::set_option(std::string_view name, std::string_view value) {
  // The value is not checked against the declaration. A name or value holding CR or LF is refused
  // unwritten by send_line.
  return send_line(process_, fmt::format("setoption name {} value {}", name, value));
}

EngineResult<void> UciEngine::sync(Duration timeout) {
  if (auto sent = send_line(process_, "isready"); !sent) return sent;
  Instant deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto line = next_line(process_, deadline, "readyok");
    if (!line) return std::unexpected(line.error());
    // Every line before "readyok", info lines included, is discarded.
    if (line->text == "readyok") return {};
  }
}

EngineResult<void> UciEngine::stop_search() {
  if (auto sent = send_line(process_, "stop"); !sent) return sent;
  Instant deadline = std::chrono::steady_clock::now() + STOP_WAIT;
  for (;;) {
    auto line = next_line(process_, deadline, "bestmove");
    if (!line) return std::unexpected(line.error());
    if (first_word(line->text) == "bestmove") {
      // Info and other lines that arrive before the answering "bestmove" are discarded.
      search_outstanding_ = false;
      return {};
    }
  }
}

EngineResult<void> UciEngine::stop_pondering() {
  // Cleared even when stopping fails.
  auto pondering = std::exchange(ponder_move_, std::nullopt);
  if (!pondering) return {};
  return stop_search();
}

EngineResult<void> UciEngine::stop() {
  // Cleared so that a later start_search never sends "ponderhit" to a search that this stop has
  // ended.
  ponder_move_.reset();
  // Nothing to stop: writing "stop" would leave us waiting for a "bestmove" that never comes.
  if (!search_outstanding_) return {};
  return stop_search();
}

EngineResult<void> UciEngine::new_game(const EngineTimeControl&, bool ponder, Duration timeout) {
  if (auto stopped = stop_pondering(); !stopped) return stopped;
  // The Ponder option is written only when the engine declared it. Otherwise ponder_on_ keeps its
  // value, and start_pondering keeps doing nothing if it was off.
  if (ponder != ponder_on_) {
    for (const auto& option : options_) {
      if (!equal_ascii_case(option.name, "ponder")) continue;
      auto sent = send_line(process_, ponder ? "setoption name Ponder value true" : "setoption name Ponder value false");
      if (!sent) return sent;
      ponder_on_ = ponder;
      break;
    }
  }
  // Each new game is confirmed by an isready round trip before it returns.
  if (auto sent = send_line(process_, "ucinewgame"); !sent) return sent;
  return sync(timeout);
}

EngineResult<Instant> UciEngine::start_search(const chess::Game& game, const GoLimits& limits) {
  if (ponder_move_) {
    // Example: the engine pondered on e7e5 and the game now ends with e7e5, so "ponderhit" turns
    // that search into the real one. The limits passed here are not written, and the search keeps
    // those of its "go ponder".
    if (!game.moves.empty() && chess::move_text(game.moves.back()) == *ponder_move_) {
      ponder_move_.reset();
      if (auto sent = send_line(process_, "ponderhit"); !sent) return std::unexpected(sent.error());
      return std::chrono::steady_clock::now();
    }
    // Any other move first ends the ponder search, waiting for its "bestmove".
    if (auto stopped = stop_pondering(); !stopped) return std::unexpected(stopped.error());
  }
  const std::string go = go_command(limits);
  // Position and go leave in one write. A failure leaves search_outstanding_ unchanged.
  if (auto sent = send_lines(process_, {position_.text(game), go}); !sent) return std::unexpected(sent.error());
  search_outstanding_ = true;
  return std::chrono::steady_clock::now();
}

EngineResult<BestMove> UciEngine::wait_for_move(Instant deadline, const InfoCallback& on_info) {
  for (;;) {
    // A Timeout returns here with search_outstanding_ still set, so a later call reads on.
    auto line = next_line(process_, deadline, "bestmove");
    if (!line) return std::unexpected(line.error());
    sys::Fields words(line->text);
    const std::optional<std::string_view> first = words.next();
    if (first == "info") {
      auto info = parse_info(line->text);
      if (!info) sys::fatal("satır info ile başlıyor");
      on_info(std::move(*info));
    } else if (first == "bestmove") {
      search_outstanding_ = false;
      const std::optional<std::string_view> move = words.next();
      // A "bestmove" with no move word reads as "0000".
      BestMove best{move ? std::string(*move) : std::string("0000"), std::nullopt, line->time};
      const std::optional<std::string_view> ponder = words.next();
      const std::optional<std::string_view> ponder_move = words.next();
      // A ponder move counts only when the third word is exactly "ponder" and a fourth word
      // follows.
      if (ponder == "ponder" && ponder_move) best.ponder = std::string(*ponder_move);
      return best;
    }
  }
}

EngineResult<void> UciEngine::start_pondering(const chess::Game& game, std::string_view ponder_move,
                                              const GoLimits& limits) {
  // With pondering off, this returns success without writing anything.
  if (!ponder_on_) return {};
  auto move = chess::parse_uci_move(game.positions.back(), ponder_move);
  // A ponder move that does not parse in the final position is ignored the same way.
  if (!move) return {};
  // A copy, so the caller's game stays as it was. The position written ends with the expected
  // reply.
  chess::Game copy = game;
  detail::append_legal_move(copy, *move);
  GoLimits ponder_limits = limits;
  ponder_limits.ponder = true;
  if (auto sent = send_lines(process_, {position_.text(copy), go_command(ponder_limits)}); !sent) return sent;
  search_outstanding_ = true;
  // Stored in move_text form, the form start_search compares it against.
  ponder_move_ = chess::move_text(*move);
  return {};
}

}  // namespace engine
