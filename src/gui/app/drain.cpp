// The event drain: session answers under the generation protocol, engine detection and option
// probes, and the live report of the running match.
#include "gui/app/drain.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <limits>
#include <vector>

#include "chess/san.h"
#include "gui/app/game.h"
#include "gui/app/stored.h"
#include "gui/app/update_flow.h"
#include "gui/session/probe.h"
#include "sys/text.h"

namespace app {

namespace {

using chess::Color;
using events::MatchEvent;
using events::UiEvent;

constexpr size_t MAX_ANALYSIS_LINES = 4;

std::optional<chess::Move> read_move(const chess::Position& pos, std::string_view text) {
  if (auto m = chess::parse_uci_move(pos, text)) return m;
  if (auto m = chess::parse_san(pos, text)) return *m;
  return std::nullopt;
}

// The SAN text of the line, and its moves when asked for.
std::string read_pv(const chess::Position& start, std::span<const std::string> texts, std::vector<chess::Move>* moves) {
  chess::Position pos = start;
  std::string text;
  for (const std::string& t : texts) {
    const std::optional<chess::Move> m = read_move(pos, t);
    if (!m) break;
    if (pos.side_to_move == Color::White) {
      fmt::format_to(std::back_inserter(text), "{}{}.", text.empty() ? "" : " ", pos.fullmove_number);
    } else if (text.empty()) {
      fmt::format_to(std::back_inserter(text), "{}...", pos.fullmove_number);
    }
    text += ' ';
    text += chess::san(pos, *m);
    if (moves) moves->push_back(*m);
    chess::make(pos, *m);
  }
  return text;
}

// Engines send any 32-bit value; the most negative one has no negation.
engine::Score negated(engine::Score s) {
  s.value = s.value == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : -s.value;
  return s;
}

void update_line(InfoLine& line, const engine::SearchInfo& info, bool negate) {
  if (info.nps) line.nps = info.nps;
  if (info.depth) line.depth = info.depth;
  if (info.score) line.score = negate ? negated(*info.score) : *info.score;
}

// The file name without its last extension, invalid bytes replaced.
std::string file_stem_name(const std::string& path) {
  const std::filesystem::path file = std::filesystem::path(path).filename();
  if (file.empty() || file == "." || file == "..") return {};
  return sys::decode_utf8_lossy(file.stem().string());
}

class Drain {
 public:
  explicit Drain(App& app) : app_(app) {}

  bool run() {
    bool took = false;
    while (auto event = app_.events.try_recv()) {
      took = true;
      std::visit([this](auto&& v) { apply(std::move(v)); }, std::move(event->value));
    }
    flush_lines();
    return took;
  }

 private:
  // A flood of search reports replaces the principal variation many times between two paints:
  // only the last one of each line is read into moves and SAN, before anything else changes the
  // game or the lines, so the result is the same as reading every one.
  void flush_lines() {
    for (size_t s = 0; s < 2; ++s) {
      if (!side_pv_[s]) continue;
      if (app_.side_info[s]) app_.side_info[s]->pv_text = pv_san_text(app_.game.current(), *side_pv_[s]);
      side_pv_[s].reset();
    }
    for (size_t i = 0; i < MAX_ANALYSIS_LINES; ++i) {
      if (!line_pv_[i]) continue;
      if (app_.analysis && i < app_.analysis->lines.size()) {
        InfoLine& line = app_.analysis->lines[i];
        line.pv_moves.clear();
        line.pv_text = read_pv(app_.game.current(), *line_pv_[i], &line.pv_moves);
      }
      line_pv_[i].reset();
    }
  }

  void apply(UiEvent::SearchInfo&& e) {
    if (e.slot == events::ANALYSIS_SLOT) {
      if (!current_analysis(e.generation)) return;
      analysis_info(std::move(e.info));
      return;
    }
    if (!current_side(e.slot, e.generation)) return;
    engine::SearchInfo& info = e.info;
    if (!info.score && info.pv.empty()) return;
    std::optional<InfoLine>& line = app_.side_info[e.slot];
    if (!line) line.emplace();
    update_line(*line, info, e.slot == 1);
    line->pv_moves.clear();
    if (!info.pv.empty()) side_pv_[e.slot] = std::move(info.pv);
  }

  void analysis_info(engine::SearchInfo&& info) {
    if (!info.score && info.pv.empty()) return;
    const size_t index = info.multipv && *info.multipv > 0 ? *info.multipv - 1 : 0;
    if (index >= MAX_ANALYSIS_LINES) return;
    std::vector<InfoLine>& lines = app_.analysis->lines;
    if (lines.size() <= index) lines.resize(index + 1);
    update_line(lines[index], info, app_.game.current().side_to_move == Color::Black);
    if (!info.pv.empty()) line_pv_[index] = std::move(info.pv);
  }

  void apply(UiEvent::BestMove&& e) {
    if (!side_answer(e.slot, e.generation)) return;
    if (const std::optional<chess::Move> m = read_move(app_.game.current(), e.best.text)) {
      play_game_move(app_, *m, e.elapsed_ms);
    } else {
      app_.game_end = GameEnd{GameEndKind::IllegalMove, side_of(e.slot), std::move(e.best.text)};
    }
  }

  void apply(UiEvent::EngineError&& e) {
    if (e.slot == events::ANALYSIS_SLOT && current_analysis(e.generation)) {
      app_.analysis_session.reset();
      app_.analysis_new_game = true;
      app_.status = e.text;
    }
    if (!side_answer(e.slot, e.generation)) return;
    app_.sessions[e.slot].reset();
    // The next session starts a fresh engine, which must get its new game and clock.
    app_.new_game[e.slot] = true;
    app_.game_end = GameEnd{GameEndKind::EngineFailure, side_of(e.slot), std::move(e.text)};
  }

  void apply(UiEvent::Resigned&& e) {
    if (side_answer(e.slot, e.generation)) app_.game_end = GameEnd{GameEndKind::Resigned, side_of(e.slot), {}};
  }

  void apply(UiEvent::EngineDetected&& e) {
    flush_lines();
    auto* found = std::get_if<UiEvent::EngineDetected::Found>(&e.result);
    if (!found) {
      auto* engines = app_.dialog ? std::get_if<dialog::Engines>(&*app_.dialog) : nullptr;
      const size_t end = engines ? dialog::scrolled(engines->scroll, std::numeric_limits<int64_t>::max(),
                                                    app_.engines.size(), list_rows_shown(app_))
                                 : 0;
      app_.status = fmt::format("{}: {}", e.path, std::get<std::string>(e.result));
      // The message takes a row's room under the list: a list at its end moves on, so its last
      // engine stays in view beside the message.
      if (engines && engines->scroll >= end)
        engines->scroll = dialog::scrolled(end, std::numeric_limits<int64_t>::max(), app_.engines.size(),
                                           list_rows_shown(app_));
      return;
    }
    EngineEntry entry;
    entry.name = found->name.empty() ? file_stem_name(e.path) : std::move(found->name);
    entry.command.path = std::move(e.path);
    entry.protocol = found->protocol;
    app_.engines.push_back(std::move(entry));
    save_settings(app_);
    // The list open behind the file chooser shows the engine just added, its last row.
    if (auto* engines = app_.dialog ? std::get_if<dialog::Engines>(&*app_.dialog) : nullptr)
      engines->scroll = dialog::scrolled(engines->scroll, std::numeric_limits<int64_t>::max(), app_.engines.size(),
                                         list_rows_shown(app_));
    if (app_.engines.size() == 1 && !app_.players[0].engine && !app_.players[1].engine && app_.game.moves.empty()) {
      set_player(app_, Color::Black, PlayerChoice::engine_at(0));
    }
  }

  void apply(UiEvent::Match&& e) {
    flush_lines();
    // Only the running match of this number: an older one may still be winding down.
    if (!app_.running_match || app_.running_match->number != e.event.match) return;
    std::visit([this](auto&& m) { match_event(*app_.running_match, std::move(m)); }, std::move(e.event.value));
  }

  void apply(UiEvent::Update&& e) {
    flush_lines();
    apply_update_event(app_, std::move(e.event));
  }

  void apply(UiEvent::EngineOptions&& e) {
    flush_lines();
    if (!app_.dialog) return;
    auto* options = std::get_if<dialog::EngineOptions>(&*app_.dialog);
    if (!options || !std::holds_alternative<dialog::OptionsProbe::Waiting>(options->probe.value) ||
        options->engine != e.engine) {
      return;
    }
    if (e.error) {
      options->probe.value = dialog::OptionsProbe::Failed{std::move(e.error_text)};
      return;
    }
    static const std::vector<std::pair<std::string, std::string>> no_values;
    const auto& saved = e.engine < app_.engines.size() ? app_.engines[e.engine].options : no_values;
    options->probe.value = dialog::OptionsProbe::Fields{session::option_fields(e.options, saved)};
  }

  static void match_event(matchrun::RunningMatch& m, MatchEvent::GameStarted&& e) {
    if (m.watched && !m.watched->finished) return;
    chess::Game game(e.start);
    // The opening comes from another thread and a user's file: a move that does not play here
    // drops the game from the view rather than the program.
    for (chess::Move move : e.opening) {
      if (!chess::play_move(game, move)) return;
    }
    m.watched = matchrun::WatchedGame{std::move(e.white), std::move(e.black), std::move(game), e.number, false};
  }

  static void match_event(matchrun::RunningMatch& m, MatchEvent::MoveMade&& e) {
    if (m.watched && m.watched->number == e.number) (void)chess::play_move(m.watched->game, e.move);
  }

  static void match_event(matchrun::RunningMatch& m, MatchEvent::GameFinished&& e) {
    ++m.finished_count;
    if (m.watched && m.watched->number == e.number) m.watched->finished = true;
    m.finished_games.insert(m.finished_games.begin(), std::move(e));
    if (m.finished_games.size() > matchrun::MAX_FINISHED_GAMES) m.finished_games.resize(matchrun::MAX_FINISHED_GAMES);
  }

  static void match_event(matchrun::RunningMatch& m, MatchEvent::Results&& e) {
    m.sprt_progress = e.sprt_progress;
    m.results = std::move(e.text);
    m.finished_count = std::max(m.finished_count, e.finished);
  }

  static void match_event(matchrun::RunningMatch& m, MatchEvent::Warning&& e) { m.warnings.push_back(std::move(e.text)); }

  static void match_event(matchrun::RunningMatch& m, MatchEvent::Finished&& e) {
    m.finished = true;
    m.outcome = e.decision;
    m.final_text = std::move(e.text);
  }

  bool current_side(uint64_t slot, uint64_t generation) const {
    return slot < 2 && app_.pending_slot == slot && app_.pending_generation == generation;
  }
  bool current_analysis(uint64_t generation) const {
    return app_.analysis && app_.analysis->pending_generation == generation;
  }
  // An answer that ends its request: analysis only forgets its pending generation; true for the
  // current answer of a side, whose pending request is cleared.
  bool side_answer(uint64_t slot, uint64_t generation) {
    flush_lines();
    if (slot == events::ANALYSIS_SLOT) {
      if (current_analysis(generation)) app_.analysis->pending_generation.reset();
      return false;
    }
    if (!current_side(slot, generation)) return false;
    app_.pending_slot = 2;
    app_.pending_generation = 0;
    return true;
  }
  static Color side_of(uint64_t slot) { return slot == 0 ? Color::White : Color::Black; }

  App& app_;
  std::array<std::optional<std::vector<std::string>>, 2> side_pv_;
  std::array<std::optional<std::vector<std::string>>, MAX_ANALYSIS_LINES> line_pv_;
};

}  // namespace

bool drain_events(App& app) { return Drain(app).run(); }

std::string pv_san_text(const chess::Position& position, std::span<const std::string> texts) {
  return read_pv(position, texts, nullptr);
}

}  // namespace app
