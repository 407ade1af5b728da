// Two windows and one file: a save writes the members its window changed and keeps the others as
// the file has them now.
#include "gui/settings/settings.h"

namespace settings {

namespace {

size_t bit(Member m) { return static_cast<size_t>(m); }

bool same_engine(const EngineEntry& a, const EngineEntry& b) {
  return a.name == b.name && a.command.path == b.command.path;
}

// Where engine `index` of one list stands in another: at the same place when it is still there
// (its options may have changed), else at the first equal entry, else at the first of its name
// and program.
std::optional<uint64_t> index_in(uint64_t index, const std::vector<EngineEntry>& from,
                                 const std::vector<EngineEntry>& to) {
  if (index >= from.size()) return std::nullopt;
  const EngineEntry& engine = from[index];
  if (index < to.size() && same_engine(to[index], engine)) return index;
  for (size_t i = 0; i < to.size(); ++i)
    if (to[i] == engine) return i;
  for (size_t i = 0; i < to.size(); ++i)
    if (same_engine(to[i], engine)) return i;
  return std::nullopt;
}

}  // namespace

Members differing_members(const Settings& a, const Settings& b) {
  Members m;
  m.set(bit(Member::Language), a.language != b.language);
  m.set(bit(Member::TimeControl), a.time_control != b.time_control);
  m.set(bit(Member::BoardTheme), a.board_theme != b.board_theme);
  m.set(bit(Member::Flipped), a.flipped != b.flipped);
  m.set(bit(Member::Players), a.players != b.players);
  m.set(bit(Member::Window), !(a.window == b.window));
  m.set(bit(Member::Match), a.match != b.match);
  m.set(bit(Member::CheckUpdates), a.check_updates != b.check_updates);
  m.set(bit(Member::SkippedVersion), a.skipped_version != b.skipped_version);
  m.set(bit(Member::Engines), a.engines != b.engines);
  return m;
}

Settings merge_settings(const Settings& mine, const Settings& file, Members ours) {
  auto from = [&](Member m) -> const Settings& { return ours.test(bit(m)) ? mine : file; };
  Settings out;
  out.language = from(Member::Language).language;
  out.time_control = from(Member::TimeControl).time_control;
  out.board_theme = from(Member::BoardTheme).board_theme;
  out.flipped = from(Member::Flipped).flipped;
  out.window = from(Member::Window).window;
  out.check_updates = from(Member::CheckUpdates).check_updates;
  out.skipped_version = from(Member::SkippedVersion).skipped_version;
  out.engines = from(Member::Engines).engines;

  const Settings& players = from(Member::Players);
  const bool players_list = ours.test(bit(Member::Players)) == ours.test(bit(Member::Engines));
  for (size_t side = 0; side < 2; ++side) {
    if (!players.players[side]) continue;
    out.players[side] = players_list ? players.players[side]
                                     : index_in(*players.players[side], players.engines, out.engines);
  }
  const Settings& match = from(Member::Match);
  out.match = match.match;
  if (out.match && ours.test(bit(Member::Match)) != ours.test(bit(Member::Engines))) {
    // An engine the list no longer has keeps its number: the match dialog brings it into range.
    out.match->first = index_in(out.match->first, match.engines, out.engines).value_or(out.match->first);
    out.match->second = index_in(out.match->second, match.engines, out.engines).value_or(out.match->second);
  }
  return out;
}

void FileSync::take_start_values(const Settings& mine) {
  start_values |= differing_members(mine, own);
  own = mine;
}

}  // namespace settings
