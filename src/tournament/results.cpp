/*
 * Builds the results text. It is a statistics block for a two-engine match, or a standings table
 * for more engines or when per-engine thread and hash texts are missing. Counts come from
 * RunSummary::results, keyed by the (first, second) engine pair and scored from the first engine's
 * side. The standings table adds each pair to both engines, mirrored for the second engine. When
 * an encounter has exactly two games, pentanomial pair statistics replace win/draw/loss ones
 * throughout. All decimals pass through fixed, which prints "nan", "inf" and "-inf" and drops the
 * sign from a value that rounds to zero.
 */
#include "tournament/results.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <fmt/format.h>
#include <vector>

#include "sys/number.h"

namespace tournament {

namespace {

// A negative number that rounds to zero reads as a plain zero.
std::string fixed(double x, int decimals) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  std::string text = fmt::format("{:.{}f}", x, decimals);
  // A text made only of '-', '0' and '.' is a rounded negative zero, such as "-0.00". Its sign is
  // removed.
  if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return text;
}

std::string seconds_text(uint64_t ms) { return sys::double_text(double(ms) / 1000.0); }

std::string increment_text(uint64_t ms) {
  const double x = double(ms) / 1000.0;
  // The number of decimals grows as the value shrinks, then trailing zeros are trimmed. 0.6 s uses
  // 2 decimals, "0.60", which trims to "0.6". 0.05 s uses 3 decimals, "0.050", which trims to
  // "0.05". 2 s uses 1 decimal, "2.0", which trims to "2". The only caller passes a non-zero
  // value, so log10 always receives a positive number.
  const int p = std::max(1 - int(std::floor(std::log10(x))), 0);
  std::string text = fmt::format("{:.{}f}", x, p);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

std::string either(const std::string& a, const std::string& b) {
  // Identical values for the two engines are shown once; differing values are shown as "a - b".
  return a == b ? a : fmt::format("{} - {}", a, b);
}

stats::ResultCounts pair_counts(const RunSummary& summary, size_t first, size_t second) {
  const auto found = summary.results.find({first, second});
  // A pair that has not finished any game reads as all-zero counts.
  return found == summary.results.end() ? stats::ResultCounts{} : found->second;
}

stats::EloEstimate estimate(const stats::ResultCounts& c, bool pentanomial) {
  return pentanomial ? stats::pentanomial_statistics(c) : stats::trinomial_statistics(c);
}

double draw_ratio(const stats::ResultCounts& c, bool pentanomial) {
  if (pentanomial) {
    double pairs = 0;
    for (uint32_t k : c.pairs) pairs += k;
    // The draw ratio for pairs is the share of pairs scoring exactly one point (bins 2 and 3).
    // With no pairs this is 0/0, which prints as "nan".
    return (double(c.pairs[2]) + c.pairs[3]) / pairs * 100;
  }
  return c.draws * 100.0 / (double(c.wins) + c.losses + c.draws);
}

std::string ptnml_text(const stats::ResultCounts& c) {
  // The bins are printed from 0 points to 2 points: bin 5, bin 4, bins 2 and 3 merged, bin 1, bin
  // 0. This follows pair_bin in run.cpp, where bin 0 is a pair scoring 2 points.
  return fmt::format("[{}, {}, {}, {}, {}]", c.pairs[5], c.pairs[4], uint64_t(c.pairs[2]) + c.pairs[3], c.pairs[1],
                     c.pairs[0]);
}

std::string book_part(const std::string& path) {
  // Only the file name after the last '/' or '\' is shown. An empty name contributes nothing to
  // the header.
  const size_t cut = path.find_last_of("/\\");
  const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  return name.empty() ? std::string() : ", " + name;
}

std::string two_engine_results(const TournamentConfig& config, const RunSummary& summary) {
  const stats::ResultCounts c = pair_counts(summary, 0, 1);
  // Pentanomial statistics are used only when each encounter is exactly two games.
  const bool p = config.games == 2;
  const stats::EloEstimate e = estimate(c, p);
  const auto& a = config.engines[0];
  const auto& b = config.engines[1];
  std::string out = fmt::format("Results of {} vs {} ({}, {}, {}{}):\n", a.name, b.name,
                                either(limit_text(a.time_control), limit_text(b.time_control)),
                                either(summary.threads_texts.at(0), summary.threads_texts.at(1)),
                                either(summary.hash_texts.at(0), summary.hash_texts.at(1)), book_part(config.book_path));
  out += fmt::format("Elo: {} +/- {}, nElo: {} +/- {}\n", number_text(e.elo), number_text(e.elo_error),
                     number_text(e.nelo), number_text(e.nelo_error));
  out += fmt::format("LOS: {} %, DrawRatio: {} %", number_text(e.los * 100), number_text(draw_ratio(c, p)));
  if (p)
    out += fmt::format(", PairsRatio: {}", number_text((double(c.pairs[0]) + c.pairs[1]) /
                                                       (double(c.pairs[4]) + c.pairs[5])));
  const uint64_t games = uint64_t(c.wins) + c.losses + c.draws;
  const double points = c.wins + c.draws / 2.0;
  out += fmt::format("\nGames: {}, Wins: {}, Losses: {}, Draws: {}, Points: {} ({} %)\n", games, c.wins, c.losses,
                     c.draws, fixed(points, 1), number_text(points / double(games) * 100));
  if (p)
    out += fmt::format("Ptnml(0-2): {}, WL/DD Ratio: {}\n", ptnml_text(c),
                       number_text(double(c.pairs[2]) / double(c.pairs[3])));
  if (config.sprt) {
    const stats::SprtConfig& sprt = *config.sprt;
    const double llr = stats::sprt_llr(sprt, c, p);
    // Gives how far the LLR has moved toward a bound. A non-negative LLR is measured against the
    // upper bound; a negative one is measured against the lower bound.
    const double percent = llr >= 0 ? llr / sprt.upper * 100 : -llr / sprt.lower * 100;
    out += fmt::format("LLR: {} ({}%) ({}, {}) [{}, {}]\n", number_text(llr), fixed(percent, 1),
                       number_text(sprt.lower), number_text(sprt.upper), number_text(sprt.elo0),
                       number_text(sprt.elo1));
  }
  return out;
}

stats::ResultCounts mirrored(const stats::ResultCounts& c) {
  // Swaps wins and losses and reverses the pair bins (0↔5, 1↔4). Bins 2 and 3 stay in place
  // because both score one point either way.
  return {c.losses, c.wins, c.draws, {c.pairs[5], c.pairs[4], c.pairs[2], c.pairs[3], c.pairs[1], c.pairs[0]}};
}

void add_counts(stats::ResultCounts& sum, const stats::ResultCounts& c) {
  sum.wins += c.wins;
  sum.losses += c.losses;
  sum.draws += c.draws;
  for (size_t i = 0; i < sum.pairs.size(); ++i) sum.pairs[i] += c.pairs[i];
}

// The IEEE total order as an integer key: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
int64_t total_order_key(double x) {
  const int64_t bits = std::bit_cast<int64_t>(x);
  // Non-negative doubles keep their bit pattern. Negative doubles have every bit except the sign
  // flipped, so larger magnitudes map to smaller keys. This gives the comparison a strict order
  // even when an Elo value is NaN.
  return bits ^ int64_t(uint64_t(bits >> 63) >> 1);
}

size_t char_count(std::string_view text) {
  size_t n = 0;
  // Counts UTF-8 code points by skipping continuation bytes (10xxxxxx), so names with multi-byte
  // letters are padded to the correct width.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// Left-aligns the text. Text longer than the width is not cut.
void pad_left(std::string& out, std::string_view text, size_t width) {
  out += text;
  for (size_t n = char_count(text); n < width; ++n) out += ' ';
}

// Right-aligns the text by writing the padding first.
void pad_right(std::string& out, std::string_view text, size_t width) {
  for (size_t n = char_count(text); n < width; ++n) out += ' ';
  out += text;
}

std::string percent_text(double x) { return std::isnan(x) ? "nan%" : fixed(x, 1) + "%"; }

std::string standings(const TournamentConfig& config, const RunSummary& summary) {
  const bool p = config.games == 2;
  const size_t n = config.engines.size();
  struct Row {
    size_t engine;
    stats::ResultCounts counts;
    stats::EloEstimate elo;
  };
  std::vector<Row> rows(n);
  for (size_t j = 0; j < n; ++j) rows[j].engine = j;
  for (const auto& [key, counts] : summary.results) {
    // Keys that point past the engine list are ignored.
    if (key.first < n) add_counts(rows[key.first].counts, counts);
    if (key.second < n) add_counts(rows[key.second].counts, mirrored(counts));
  }
  for (Row& row : rows) row.elo = estimate(row.counts, p);
  // Sorts by descending Elo. The stable sort keeps tied engines in index order.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return total_order_key(a.elo.elo) > total_order_key(b.elo.elo);
  });

  // The name column is at least 25 characters wide and widens to fit the longest name.
  size_t w = 25;
  for (const auto& e : config.engines) w = std::max(w, char_count(e.name));

  std::string out;
  const auto line = [&](std::string_view rank, bool rank_left, std::string_view name,
                        const std::array<std::string, 7>& numbers, std::string_view ptnml) {
    if (rank_left)
      pad_left(out, rank, 4);
    else
      pad_right(out, rank, 4);
    out += ' ';
    pad_left(out, name, w);
    for (const std::string& number : numbers) {
      out += ' ';
      pad_right(out, number, 10);
    }
    out += ' ';
    pad_right(out, ptnml, 20);
    out += '\n';
  };
  line("Rank", true, "Name", {"Elo", "+/-", "nElo", "+/-", "Games", "Score", "Draw"}, "Ptnml(0-2)");
  for (size_t r = 0; r < rows.size(); ++r) {
    const Row& row = rows[r];
    const stats::ResultCounts& c = row.counts;
    const uint64_t games = uint64_t(c.wins) + c.losses + c.draws;
    // An engine with no games scores 0/0, which prints as "nan%".
    const double score = (c.wins + c.draws / 2.0) / double(games) * 100;
    line(std::to_string(r + 1), false, config.engines[row.engine].name,
         {number_text(row.elo.elo), number_text(row.elo.elo_error), number_text(row.elo.nelo),
          number_text(row.elo.nelo_error), std::to_string(games), percent_text(score),
          percent_text(draw_ratio(c, p))},
         p ? ptnml_text(c) : std::string());
  }
  return out;
}

}  // namespace

std::string number_text(double x) { return fixed(x, 2); }

std::string limit_text(const engine::EngineTimeControl& tc) {
  // A clock takes precedence here, then move time, depth and nodes. time_control_text uses a
  // different order, where move time wins.
  if (tc.base_ms != 0 || tc.increment_ms != 0) {
    std::string text;
    if (tc.moves_per_period != 0) text += fmt::format("{}/", tc.moves_per_period);
    text += seconds_text(tc.base_ms);
    if (tc.increment_ms != 0) text += "+" + increment_text(tc.increment_ms);
    return text;
  }
  if (tc.move_time_ms != 0) return seconds_text(tc.move_time_ms) + "/move";
  if (tc.depth) return fmt::format("{} plies", *tc.depth);
  if (tc.nodes) return fmt::format("{} nodes", *tc.nodes);
  return {};
}

std::string format_results(const TournamentConfig& config, const RunSummary& summary) {
  // new_run_summary sizes both text lists to the engine count, so these size checks only fail for
  // a summary built some other way.
  if (config.engines.size() == 2 && summary.threads_texts.size() >= 2 && summary.hash_texts.size() >= 2)
    return two_engine_results(config, summary);
  return standings(config, summary);
}

}  // namespace tournament
