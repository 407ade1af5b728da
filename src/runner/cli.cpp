/*
 * Parses the command-line words into a CliAction: Help, Version, an error text, or a Run carrying
 * a RunRequest. Words are grouped as an option word followed by its values up to the next option
 * word, and each group goes to Parser::option, which fills a TournamentConfig, the opening
 * settings, the -engine specs and the -each common spec. At the end Parser::finish merges each
 * engine spec with the common one, validates SPRT and turns its error rates into log bounds, and
 * runs the shared tournament check. The free helpers return an error text naming the option and
 * the bad value.
 */
#include "runner/cli.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "os/processors.h"
#include "sys/number.h"
#include "sys/text.h"

namespace runner {

const std::string_view HELP_TEXT = R"HELP(velmorun - plays matches between chess engines

  -engine cmd=PATH [name=NAME] [dir=DIR] [args="A B"] [proto=uci|xboard]
          [tc=[MOVES/]TIME[+INC]] [st=SECONDS] [nodes=N] [depth=N]
          [timemargin=MS] [ponder=true] [option.NAME=VALUE]...
  -each KEY=VALUE...        settings applied to every engine
  -rounds N                 rounds per pairing (default 2)
  -games N                  games per round with the same opening (default 2)
  -repeat                   same as -games 2
  -concurrency N            games played at the same time (default 1)
  -recover                  restart a crashed engine instead of stopping
  -openings file=PATH [format=epd|pgn] [order=sequential|random]
            [plies=N] [start=N]
  -srand N                  seed for the random opening order
  -sprt elo0=A elo1=B [alpha=0.05] [beta=0.05]
        [model=normalized|logistic|bayesian]
  -draw movenumber=N movecount=N score=CP
  -resign movecount=N score=CP [twosided=true]
  -maxmoves N               adjudicate a draw after N moves
  -pgnout file=PATH         append the games to a PGN file
  -ratinginterval N         print results every N pairs (default 10)
  -tournament roundrobin|gauntlet
  -use-affinity [p|e|LIST]  pin each game to its own cpu(s): performance
                            cores, efficiency cores or a list like 2-9,14-21
  -event NAME  -site NAME   PGN tags
  -version  -help)HELP";

namespace {

using tournament::TournamentConfig;
using Pairs = std::vector<std::pair<std::string, std::string>>;

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// Words are bytes; whatever is shown or stored as text gets replacement characters.
std::string shown(std::string_view bytes) { return sys::decode_utf8_lossy(bytes); }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A dash counts only when a letter or a second dash follows, so "-5" stays a value while "-rounds"
// and "--rounds" are options.
bool is_option_word(std::string_view word) {
  return word.size() > 1 && word[0] == '-' && (word[1] == '-' || is_ascii_letter(word[1]));
}

// E.g. saturating_mul(UINT64_MAX, 2) gives UINT64_MAX instead of wrapping around.
uint64_t saturating_add(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

uint64_t saturating_mul(uint64_t a, uint64_t b) { return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b; }

// Seconds to whole milliseconds, halves away from zero, limited to the unsigned range.
uint64_t seconds_to_ms(double seconds) {
  const double ms = std::round(seconds * 1000.0);
  // Catches zero, negative results and NaN alike.
  if (!(ms > 0)) return 0;
  // This is 2^64 as a double; at or above it the value would not fit the cast.
  if (ms >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(ms);
}

// Negative values fail, as does everything parse_finite_double rejects.
std::optional<double> parse_non_negative(std::string_view text) {
  auto value = parse_finite_double(text);
  if (!value || *value < 0) return std::nullopt;
  return value;
}

std::string default_engine_name(std::string_view cmd) {
  // The final component as a path library sees it: trailing '/' and "." components do not count.
  std::string_view path = cmd;
  for (;;) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path.size() >= 2 && path.ends_with("/.")) {
      path.remove_suffix(1);
      continue;
    }
    break;
  }
  const size_t slash = path.rfind('/');
  const std::string_view component = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // A path with no usable component, such as "/" or "../..", keeps the whole command as the name;
  // otherwise the last dot past the first character cuts the extension, e.g. "bin/sf.exe" gives
  // "sf" and ".hidden" stays whole.
  if (component.empty() || component == "." || component == "..") return shown(cmd);
  const size_t dot = component.rfind('.');
  return shown(dot == std::string_view::npos || dot == 0 ? component : component.substr(0, dot));
}

// Joins with single spaces, e.g. the values Spring and Cup become "Spring Cup".
std::string joined(std::span<const std::string> values) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ' ';
    text += values[i];
  }
  return shown(text);
}

template <typename T>
std::expected<T, std::string> parse_single(std::string_view option, std::span<const std::string> values,
                                           std::optional<T> (*read)(std::string_view)) {
  // Zero or two values are both errors, e.g. "-rounds" alone or "-rounds 4 6".
  if (values.size() != 1) return fail(fmt::format("-{} takes exactly one value", option));
  auto value = read(values[0]);
  if (!value) return fail(fmt::format("-{}: invalid value '{}'", option, shown(values[0])));
  return *value;
}

// Only the lowercase words true and false are accepted.
std::expected<bool, std::string> parse_key_bool(std::string_view option, std::string_view key, std::string_view value) {
  if (value == "true") return true;
  if (value == "false") return false;
  return fail(fmt::format("-{}: invalid value for {}: '{}'", option, shown(key), shown(value)));
}

std::expected<double, std::string> parse_key_double(std::string_view option, std::string_view key,
                                                    std::string_view value) {
  auto number = parse_finite_double(value);
  if (!number) return fail(fmt::format("-{}: invalid value for {}: '{}'", option, shown(key), shown(value)));
  return *number;
}

// Returns an error text when a flag such as -repeat or -recover is given a value.
std::optional<std::string> require_no_value(std::string_view option, std::span<const std::string> values) {
  if (values.empty()) return std::nullopt;
  return fmt::format("-{} takes no value", option);
}

// SPRT settings as typed; given turns true only after a complete -sprt, and finish checks the
// numbers.
struct SprtSettings {
  bool given = false;
  double elo0 = 0;
  double elo1 = 0;
  double alpha = 0.05;
  double beta = 0.05;
  stats::EloModel model = stats::EloModel::Normalized;
};

// The whole parse; `std::nullopt` from an option step means "go on".
class Parser {
 public:
  // The same defaults the help text shows: 2 rounds, 2 games, concurrency 1, results every 10
  // pairs, opening start 1.
  Parser() {
    config_.rounds = 2;
    config_.games = 2;
    config_.concurrency = 1;
    config_.rating_interval = 10;
    config_.opening_start = 1;
    config_.event = "velmorun tournament";
    config_.site = "?";
  }

  CliAction run(std::span<const std::string> words) {
    // No words at all asks for help; a first word that is not an option is an error.
    if (words.empty()) return {CliAction::Help{}};
    if (!is_option_word(words[0])) return error(fmt::format("unexpected argument '{}'", shown(words[0])));
    size_t i = 0;
    while (i < words.size()) {
      // E.g. the words -rounds 4 -repeat give the groups (rounds: 4) and (repeat: no values).
      size_t end = i + 1;
      while (end < words.size() && !is_option_word(words[end])) ++end;
      // All leading dashes are dropped, so -rounds and --rounds name the same option.
      std::string_view word = words[i];
      while (!word.empty() && word.front() == '-') word.remove_prefix(1);
      const std::span<const std::string> values = words.subspan(i + 1, end - i - 1);
      // Help or version ends the parse at once; an error in an earlier group wins, and later
      // groups are never read.
      if (word == "help" || word == "h") return {CliAction::Help{}};
      if (word == "version" || word == "v") return {CliAction::Version{}};
      if (auto message = option(word, values)) return error(std::move(*message));
      i = end;
    }
    return finish();
  }

 private:
  static CliAction error(std::string text) { return {CliAction::Err{std::move(text)}}; }

  // Leaves target untouched on error and returns the error text; nullopt tells the caller to go
  // on.
  template <typename T>
  static std::optional<std::string> assign(T& target, std::expected<T, std::string> value) {
    if (!value) return std::move(value.error());
    target = *value;
    return std::nullopt;
  }

  // Dispatches one option group by exact name; a returned text is the error that ends the parse.
  std::optional<std::string> option(std::string_view name, std::span<const std::string> values) {
    if (name == "engine") {
      auto spec = parse_engine_spec(name, values);
      if (!spec) return std::move(spec.error());
      specs_.push_back(std::move(*spec));
      return std::nullopt;
    }
    if (name == "each") {
      auto spec = parse_engine_spec(name, values);
      if (!spec) return std::move(spec.error());
      // The new -each spec is laid over the earlier common one, so a later -each overrides keys of
      // an earlier one.
      common_ = merge_engine_spec(*spec, common_);
      return std::nullopt;
    }
    // Each takes exactly one value, read by sys::parse_u64.
    if (name == "rounds") return assign(config_.rounds, parse_single_count(name, values));
    if (name == "games") return assign(config_.games, parse_single_count(name, values));
    if (name == "concurrency") return assign(config_.concurrency, parse_single_count(name, values));
    if (name == "ratinginterval") return assign(config_.rating_interval, parse_single_count(name, values));
    if (name == "repeat") {
      if (auto message = require_no_value(name, values)) return message;
      config_.games = 2;
      return std::nullopt;
    }
    if (name == "recover") {
      if (auto message = require_no_value(name, values)) return message;
      config_.recover = true;
      return std::nullopt;
    }
    if (name == "srand") {
      uint64_t seed = 0;
      // Parsed into a local first, so the seed changes only on success.
      if (auto message = assign(seed, parse_single<uint64_t>(name, values, sys::parse_u64))) return message;
      openings_.seed = seed;
      return std::nullopt;
    }
    if (name == "maxmoves") {
      uint32_t moves = 0;
      if (auto message = assign(moves, parse_single<uint32_t>(name, values, sys::parse_u32))) return message;
      config_.max_moves = moves;
      return std::nullopt;
    }
    if (name == "openings") return openings(values);
    if (name == "sprt") return sprt(values);
    if (name == "draw") return draw(values);
    if (name == "resign") return resign(values);
    if (name == "pgnout") return pgnout(values);
    if (name == "tournament") return tournament_kind(values);
    if (name == "use-affinity") return affinity(values);
    if (name == "event") {
      config_.event = joined(values);
      return std::nullopt;
    }
    if (name == "site") {
      config_.site = joined(values);
      return std::nullopt;
    }
    return fmt::format("unknown option '-{}'", shown(name));
  }

  std::optional<std::string> openings(std::span<const std::string> values) {
    auto pairs = split_key_values("openings", values);
    if (!pairs) return std::move(pairs.error());
    std::optional<std::string> file;
    std::optional<book::BookFormat> format;
    bool random = false;
    std::optional<uint64_t> plies;
    // A key given twice keeps its last value.
    for (const auto& [key, value] : *pairs) {
      if (key == "file") {
        file = value;
      } else if (key == "format") {
        if (value == "epd") format = book::BookFormat::Epd;
        else if (value == "pgn") format = book::BookFormat::Pgn;
        else return fmt::format("-openings: invalid {} '{}'", key, shown(value));
      } else if (key == "order") {
        if (value == "sequential") random = false;
        else if (value == "random") random = true;
        else return fmt::format("-openings: invalid {} '{}'", key, shown(value));
      } else if (key == "plies") {
        uint64_t n = 0;
        if (auto message = assign(n, parse_key_u64("openings", key, value))) return message;
        plies = n;
      } else if (key == "start") {
        // start writes straight into the configuration as it is read.
        if (auto message = assign(config_.opening_start, parse_key_u64("openings", key, value))) return message;
      } else {
        return fmt::format("-openings: unknown key '{}'", shown(key));
      }
    }
    // file= is the only required key.
    if (!file) return "-openings: file is required";
    openings_.present = true;
    openings_.file = *file;
    // Without format= the format follows the file's path.
    openings_.format = format.value_or(book::book_format_for_path(*file));
    openings_.random_order = random;
    openings_.plies = plies;
    // openings_.file keeps the raw bytes, while book_path gets the display text with replacement
    // characters.
    config_.book_path = shown(*file);
    return std::nullopt;
  }

  std::optional<std::string> sprt(std::span<const std::string> values) {
    auto pairs = split_key_values("sprt", values);
    if (!pairs) return std::move(pairs.error());
    std::optional<double> elo0;
    std::optional<double> elo1;
    // Each -sprt resets alpha and beta to 0.05 before reading its keys.
    sprt_.alpha = 0.05;
    sprt_.beta = 0.05;
    for (const auto& [key, value] : *pairs) {
      if (key == "elo0" || key == "elo1") {
        auto number = parse_key_double("sprt", key, value);
        if (!number) return std::move(number.error());
        (key == "elo0" ? elo0 : elo1) = *number;
      } else if (key == "alpha" || key == "beta") {
        if (auto message = assign(key == "alpha" ? sprt_.alpha : sprt_.beta, parse_key_double("sprt", key, value)))
          return message;
      } else if (key == "model") {
        if (value == "normalized") sprt_.model = stats::EloModel::Normalized;
        else if (value == "logistic") sprt_.model = stats::EloModel::Logistic;
        else if (value == "bayesian") sprt_.model = stats::EloModel::Bayesian;
        else return fmt::format("-sprt: unknown model '{}'", shown(value));
      } else {
        return fmt::format("-sprt: unknown key '{}'", shown(key));
      }
    }
    // Both bounds are required here; their order is checked only in finish.
    if (!elo0 || !elo1) return "-sprt: elo0 and elo1 are required";
    sprt_.given = true;
    sprt_.elo0 = *elo0;
    sprt_.elo1 = *elo1;
    return std::nullopt;
  }

  std::optional<std::string> draw(std::span<const std::string> values) {
    auto pairs = split_key_values("draw", values);
    if (!pairs) return std::move(pairs.error());
    // Keys not given keep these starting values.
    tournament::DrawAdjudication draw{0, 1, 0};
    for (const auto& [key, value] : *pairs) {
      std::optional<std::string> message;
      if (key == "movenumber") message = assign(draw.movenumber, parse_key_u32("draw", key, value));
      else if (key == "movecount") message = assign(draw.movecount, parse_key_u32("draw", key, value));
      else if (key == "score") message = assign(draw.score, parse_key_i32("draw", key, value));
      else message = fmt::format("-draw: unknown key '{}'", shown(key));
      if (message) return message;
    }
    config_.draw = draw;
    return std::nullopt;
  }

  std::optional<std::string> resign(std::span<const std::string> values) {
    auto pairs = split_key_values("resign", values);
    if (!pairs) return std::move(pairs.error());
    tournament::ResignAdjudication resign{1, 0, false};
    for (const auto& [key, value] : *pairs) {
      std::optional<std::string> message;
      if (key == "movecount") message = assign(resign.movecount, parse_key_u32("resign", key, value));
      else if (key == "score") message = assign(resign.score, parse_key_i32("resign", key, value));
      else if (key == "twosided") message = assign(resign.twosided, parse_key_bool("resign", key, value));
      else message = fmt::format("-resign: unknown key '{}'", shown(key));
      if (message) return message;
    }
    config_.resign = resign;
    return std::nullopt;
  }

  std::optional<std::string> pgnout(std::span<const std::string> values) {
    std::optional<std::string> path;
    // A bare word or file=PATH sets the path, the last one winning; any other key=value is an
    // error.
    for (const std::string& value : values) {
      const size_t eq = value.find('=');
      if (eq == std::string::npos) {
        path = value;
      } else if (std::string_view(value).substr(0, eq) == "file") {
        path = value.substr(eq + 1);
      } else {
        return fmt::format("-pgnout: unknown key '{}'", shown(std::string_view(value).substr(0, eq)));
      }
    }
    if (!path) return "-pgnout: file is required";
    config_.pgn_out = std::move(*path);
    return std::nullopt;
  }

  std::optional<std::string> tournament_kind(std::span<const std::string> values) {
    if (values.size() != 1) return "-tournament takes exactly one value";
    // Only the exact lowercase words roundrobin and gauntlet are known.
    if (values[0] == "roundrobin") config_.kind = tournament::TournamentKind::RoundRobin;
    else if (values[0] == "gauntlet") config_.kind = tournament::TournamentKind::Gauntlet;
    else return fmt::format("-tournament: unknown type '{}'", shown(values[0]));
    return std::nullopt;
  }

  std::optional<std::string> affinity(std::span<const std::string> values) {
    if (values.size() > 1) return "-use-affinity takes at most one value";
    std::vector<uint64_t> cpus;
    // No value pins to every logical CPU, p or e to performance or efficiency cores, and anything
    // else is read as a CPU list such as 2-9,14-21.
    if (values.empty()) {
      for (const os::ProcessorEntry& entry : os::logical_cpus()) cpus.push_back(entry.number);
    } else if (values[0] == "p" || values[0] == "e") {
      cpus = os::core_class_cpus(values[0] == "p");
    } else {
      auto list = os::parse_cpu_list(values[0]);
      if (!list) return fmt::format("-use-affinity: invalid cpu list '{}'", shown(values[0]));
      cpus = std::move(*list);
    }
    // An empty selection, e.g. e on a processor without efficiency cores, is an error.
    if (cpus.empty()) return "-use-affinity: this processor has no such cores";
    std::vector<uint32_t> narrow;
    for (uint64_t cpu : cpus) {
      // The configuration keeps 32-bit numbers; anything that large could never be pinned anyway.
      if (cpu > UINT32_MAX)
        return fmt::format("cpu {} cannot be used: only the first {} are supported", cpu, os::MAX_PROCESSORS);
      narrow.push_back(static_cast<uint32_t>(cpu));
    }
    config_.cpus = std::move(narrow);
    return std::nullopt;
  }

  CliAction finish() {
    // Engines are built in command-line order; the first one that fails ends the parse with its
    // error.
    for (const EngineSpec& spec : specs_) {
      auto engine = build_engine_config(spec, common_);
      if (!engine) return error(std::move(engine.error()));
      config_.engines.push_back(std::move(*engine));
    }
    if (sprt_.given) {
      if (sprt_.model == stats::EloModel::Bayesian && config_.games == 2)
        return error("-sprt: the bayesian model needs -games 1");
      if (!(sprt_.elo0 < sprt_.elo1)) return error("SPRT: elo0 must be less than elo1");
      if (!(sprt_.alpha > 0 && sprt_.alpha < 1)) return error("SPRT: alpha must be between 0 and 1");
      if (!(sprt_.beta > 0 && sprt_.beta < 1)) return error("SPRT: beta must be between 0 and 1");
      if (!(sprt_.alpha + sprt_.beta < 1)) return error("SPRT: the sum of alpha and beta must be less than 1");
      // The bounds are log(beta/(1-alpha)) and log((1-beta)/alpha); with both rates 0.05 they are
      // about -2.944 and 2.944.
      config_.sprt = stats::SprtConfig{sprt_.elo0, sprt_.elo1, std::log(sprt_.beta / (1 - sprt_.alpha)),
                                       std::log((1 - sprt_.beta) / sprt_.alpha), sprt_.model};
    }
    // The same check run_tournament makes, so a bad configuration is reported here before anything
    // starts.
    if (auto message = tournament::check_tournament_config(config_)) return error(std::move(*message));
    return {CliAction::Run{std::make_unique<RunRequest>(RunRequest{std::move(openings_), std::move(config_)})}};
  }

  TournamentConfig config_;
  OpeningSettings openings_;
  std::vector<EngineSpec> specs_;
  EngineSpec common_;
  SprtSettings sprt_;
};

}  // namespace

std::optional<double> parse_finite_double(std::string_view text) {
  // from_chars takes no '+' of its own; "+-1" must stay invalid.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  // An empty text, or a lone '+', is invalid.
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // Trailing characters, overflow and the infinities or NaN that from_chars accepts are all
  // rejected, e.g. "1.5x", "1e400" and "inf".
  if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Reads [MOVES/][MIN:]SEC[+INC] in that order: the part before '/' is the move count, the part
// after '+' the increment in seconds, and an optional minutes part before ':'. E.g. "40/1:30+0.5"
// gives 40 moves, base 90000 ms and increment 500 ms; "10+0.1" gives 10000 ms and 100 ms.
std::optional<TimeControlText> parse_time_control(std::string_view text) {
  TimeControlText tc{0, 0, 0};
  if (const size_t slash = text.find('/'); slash != std::string_view::npos) {
    auto moves = sys::parse_u32(text.substr(0, slash));
    if (!moves) return std::nullopt;
    tc.moves_per_period = *moves;
    text.remove_prefix(slash + 1);
  }
  if (const size_t plus = text.find('+'); plus != std::string_view::npos) {
    auto increment = parse_non_negative(text.substr(plus + 1));
    if (!increment) return std::nullopt;
    tc.increment_ms = seconds_to_ms(*increment);
    text = text.substr(0, plus);
  }
  uint64_t minutes = 0;
  if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
    auto value = sys::parse_u64(text.substr(0, colon));
    if (!value) return std::nullopt;
    minutes = *value;
    text.remove_prefix(colon + 1);
  }
  auto seconds = parse_non_negative(text);
  if (!seconds) return std::nullopt;
  // Saturating, so a huge minute count gives UINT64_MAX rather than wrapping.
  tc.base_ms = saturating_add(seconds_to_ms(*seconds), saturating_mul(minutes, 60000));
  return tc;
}

// One value read as an unsigned 64-bit count, as for -rounds or -concurrency.
std::expected<uint64_t, std::string> parse_single_count(std::string_view option, std::span<const std::string> values) {
  return parse_single<uint64_t>(option, values, sys::parse_u64);
}

// Splits at the first '=', so "a=b=c" gives key a and value b=c; any word without '=' fails the
// whole option.
std::expected<Pairs, std::string> split_key_values(std::string_view option, std::span<const std::string> values) {
  Pairs pairs;
  pairs.reserve(values.size());
  for (const std::string& value : values) {
    const size_t eq = value.find('=');
    if (eq == std::string::npos) return fail(fmt::format("-{}: expected key=value, got '{}'", option, shown(value)));
    pairs.emplace_back(value.substr(0, eq), value.substr(eq + 1));
  }
  return pairs;
}

namespace {

// Reads value with the given reader and names option, key and value in the error text.
template <typename T>
std::expected<T, std::string> parse_key(std::string_view option, std::string_view key, std::string_view value,
                                        std::optional<T> (*read)(std::string_view)) {
  auto number = read(value);
  if (!number) return fail(fmt::format("-{}: invalid value for {}: '{}'", option, shown(key), shown(value)));
  return *number;
}

}  // namespace

std::expected<uint32_t, std::string> parse_key_u32(std::string_view option, std::string_view key, std::string_view value) {
  return parse_key<uint32_t>(option, key, value, sys::parse_u32);
}

std::expected<int32_t, std::string> parse_key_i32(std::string_view option, std::string_view key, std::string_view value) {
  return parse_key<int32_t>(option, key, value, sys::parse_i32);
}

std::expected<uint64_t, std::string> parse_key_u64(std::string_view option, std::string_view key, std::string_view value) {
  return parse_key<uint64_t>(option, key, value, sys::parse_u64);
}

std::expected<EngineSpec, std::string> parse_engine_spec(std::string_view option, std::span<const std::string> values) {
  auto pairs = split_key_values(option, values);
  if (!pairs) return fail(std::move(pairs.error()));
  EngineSpec spec;
  // Later keys replace earlier ones; option.NAME entries are appended in order, and a bare
  // "option." is an unknown key.
  for (auto& [key, value] : *pairs) {
    if (key == "cmd") spec.cmd = value;
    else if (key == "name") spec.name = value;
    else if (key == "dir") spec.dir = value;
    else if (key == "args") spec.args = value;
    else if (key == "tc") spec.tc = value;
    else if (key == "st") {
      auto seconds = parse_key_double(option, key, value);
      if (!seconds) return fail(std::move(seconds.error()));
      spec.st = *seconds;
    } else if (key == "nodes" || key == "timemargin") {
      auto number = parse_key_u64(option, key, value);
      if (!number) return fail(std::move(number.error()));
      (key == "nodes" ? spec.nodes : spec.timemargin) = *number;
    } else if (key == "depth") {
      auto number = parse_key_u32(option, key, value);
      if (!number) return fail(std::move(number.error()));
      spec.depth = *number;
    } else if (key == "proto") {
      // cecp, xboard and winboard all select the same protocol.
      if (value == "uci") spec.proto = engine::Protocol::Uci;
      else if (value == "cecp" || value == "xboard" || value == "winboard") spec.proto = engine::Protocol::Cecp;
      else return fail(fmt::format("-{}: unknown protocol '{}'", option, shown(value)));
    } else if (key == "ponder") {
      auto flag = parse_key_bool(option, key, value);
      if (!flag) return fail(std::move(flag.error()));
      spec.ponder = *flag;
    } else if (key.starts_with("option.") && key.size() > 7) {
      spec.options.emplace_back(key.substr(7), value);
    } else {
      return fail(fmt::format("-{}: unknown key '{}'", option, shown(key)));
    }
  }
  return spec;
}

// Each setting comes from spec when set there, else from base. Options start from base's list; a
// spec option with the same name up to ASCII case replaces the value but keeps base's spelling,
// e.g. base Hash=16 with hash=64 gives Hash=64; other spec options are appended.
EngineSpec merge_engine_spec(const EngineSpec& spec, const EngineSpec& base) {
  EngineSpec merged;
  merged.cmd = spec.cmd ? spec.cmd : base.cmd;
  merged.name = spec.name ? spec.name : base.name;
  merged.dir = spec.dir ? spec.dir : base.dir;
  merged.args = spec.args ? spec.args : base.args;
  merged.tc = spec.tc ? spec.tc : base.tc;
  merged.st = spec.st ? spec.st : base.st;
  merged.nodes = spec.nodes ? spec.nodes : base.nodes;
  merged.depth = spec.depth ? spec.depth : base.depth;
  merged.timemargin = spec.timemargin ? spec.timemargin : base.timemargin;
  merged.proto = spec.proto ? spec.proto : base.proto;
  merged.ponder = spec.ponder ? spec.ponder : base.ponder;
  merged.options = base.options;
  for (const auto& [name, value] : spec.options) {
    auto same = std::ranges::find_if(merged.options, [&](const auto& option) {
      return sys::equal_ascii_case(option.first, name);
    });
    if (same != merged.options.end()) same->second = value;
    else merged.options.emplace_back(name, value);
  }
  return merged;
}

std::expected<tournament::TournamentEngine, std::string> build_engine_config(const EngineSpec& spec,
                                                                          const EngineSpec& common) {
  const EngineSpec merged = merge_engine_spec(spec, common);
  // cmd may come from the engine's own spec or from -each; one of them is required.
  if (!merged.cmd) return fail("-engine: cmd is required");
  tournament::TournamentEngine engine;
  // Without name= the name comes from the command's last path component.
  engine.name = merged.name ? shown(*merged.name) : default_engine_name(*merged.cmd);

  engine::EngineTimeControl& tc = engine.time_control;
  if (merged.tc) {
    auto parsed = parse_time_control(*merged.tc);
    if (!parsed) return fail(fmt::format("engine {}: invalid time control '{}'", engine.name, shown(*merged.tc)));
    tc.base_ms = parsed->base_ms;
    tc.increment_ms = parsed->increment_ms;
    tc.moves_per_period = parsed->moves_per_period;
  }
  // st must be positive and finite; e.g. st=0.0004 rounds to 0 ms and is raised to 1 ms below.
  if (merged.st) {
    if (!(*merged.st > 0) || !std::isfinite(*merged.st))
      return fail(fmt::format("engine {}: invalid st '{}'", engine.name, sys::double_text(*merged.st)));
    // A positive time per move must stay a limit: 0 ms would mean "no fixed time".
    tc.move_time_ms = std::max<uint64_t>(1, seconds_to_ms(*merged.st));
  }
  tc.nodes = merged.nodes;
  tc.depth = merged.depth;
  // No timemargin means a 0 ms margin.
  tc.margin_ms = merged.timemargin.value_or(0);

  engine.command.path = *merged.cmd;
  // Each white-space separated word of args becomes one argument.
  if (merged.args)
    for (std::string_view arg : sys::split_white_space(*merged.args)) engine.command.args.emplace_back(arg);
  engine.command.dir = merged.dir;
  engine.options = merged.options;
  // Without proto= the engine speaks UCI, and pondering is off unless ponder=true.
  engine.protocol = merged.proto.value_or(engine::Protocol::Uci);
  engine.ponder = merged.ponder.value_or(false);
  return engine;
}

// A fresh Parser for each call, so no state carries over between parses.
CliAction parse_args(std::span<const std::string> words) { return Parser().run(words); }

}  // namespace runner
