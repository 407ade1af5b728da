// The command-line walk: options matched exactly, a value is always the next argument, the first
// error ends the start.
#include "gui/cli/cli.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "chess/fen.h"
#include "chess/san.h"
#include "sys/fatal.h"
#include "sys/files.h"
#include "sys/number.h"
#include "sys/text.h"

namespace cli {

namespace {

using app::Action;
using app::ActionCode;
using Error = std::unexpected<std::string>;

// from_chars takes no leading '+' or white space, and the end check rejects trailing text such as
// "12px"; such an argument reads as nothing and is left in place for the main loop.
std::optional<float> read_float(std::string_view text) {
  float value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Invalid UTF-8 in the file is replaced instead of refused; a read error is passed on unchanged.
std::expected<std::string, std::string> read_pgn_file(std::string_view path) {
  auto bytes = sys::read_regular_file(std::filesystem::path(std::string(path)));
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return sys::decode_utf8_lossy(*bytes);
}

// The arguments one at a time, with one argument of look-ahead.
class Walk {
 public:
  // The walk keeps only a view of the arguments, so they must outlive it; next_ is the index of
  // the first argument not yet taken.
  explicit Walk(std::span<const std::string_view> args) : args_(args) {}
  bool done() const { return next_ == args_.size(); }
  std::string_view take() { return args_[next_++]; }
  std::optional<std::string_view> peek() const {
    return done() ? std::nullopt : std::optional<std::string_view>(args_[next_]);
  }
  // Takes the next argument whatever it looks like, even one starting with "--"; the error text
  // names `name`.
  std::expected<std::string_view, std::string> value(std::string_view name) {
    if (done()) return Error(fmt::format("{}: missing value", name));
    return take();
  }
  // `name` labels a missing value and `option` labels an unreadable one; for example,
  // "--match-start 5" with nothing after it reports "concurrency: missing value".
  std::expected<uint64_t, std::string> number(std::string_view option, std::string_view name) {
    auto text = value(name);
    if (!text) return Error(text.error());
    const auto n = sys::parse_u64(*text);
    if (!n) return Error(fmt::format("{}: invalid number '{}'", option, *text));
    return *n;
  }
  std::expected<uint64_t, std::string> number(std::string_view option) { return number(option, option); }
  // The next argument, consumed only when it reads as the wanted kind.
  template <typename T, typename Read>
  std::optional<T> optional(Read read) {
    // An argument that does not read stays where it is, so the main loop next takes it as an
    // option word.
    if (const auto next = peek()) {
      if (const auto v = read(*next)) {
        ++next_;
        return *v;
      }
    }
    return std::nullopt;
  }

 private:
  std::span<const std::string_view> args_;
  size_t next_ = 0;
};

// Each word is read against the position left by the word before it, so the words must form a
// legal sequence from the game as it stands; the first bad word ends the start.
std::expected<void, std::string> play_moves(chess::Game& game, std::string_view text) {
  for (std::string_view word : sys::split_white_space(text)) {
    auto move = chess::parse_san(game.current(), word);
    if (!move) return Error(fmt::format("--moves: {}: {}", word, chess::san_error_text(move.error())));
    if (!chess::play_move(game, *move)) sys::fatal("parse_san yasal hamle verir");
  }
  return {};
}

// Stores the expected's value in `target`, or returns its error from the enclosing function, which
// must itself return an expected with a string error.
#define TRY_SET(target, expr)                         \
  do {                                                \
    auto got_ = (expr);                               \
    if (!got_) return Error(std::move(got_.error())); \
    target = *got_;                                   \
  } while (false)

}  // namespace

// The negated test also catches NaN. 4294967296 is 2^32, so 1e10 gives UINT32_MAX and 812.9 gives
// 812.
uint32_t render_side(float value) {
  if (!(value > 0)) return 0;
  if (value >= 4294967296.0f) return UINT32_MAX;
  return static_cast<uint32_t>(value);
}

// Options may come in any order and may repeat: a later value overwrites an earlier one, except
// "--engine", which adds a path each time. "--moves" is only kept during the walk and played after
// it, so its words apply to the position of the last "--fen", wherever each option appears.
std::expected<CommandLine, std::string> read_command_line(std::span<const std::string_view> args, bool avx2) {
  CommandLine line;
  app::LaunchOptions& o = line.options;
  o.avx2 = avx2;
  std::optional<std::string_view> moves;
  Walk walk(args);
  while (!walk.done()) {
    const std::string_view word = walk.take();
    if (word == "--fen") {
      std::string_view text;
      TRY_SET(text, walk.value(word));
      auto pos = chess::parse_fen(text);
      if (!pos) return Error(fmt::format("--fen: {}", chess::fen_error_text(pos.error())));
      o.game = chess::Game(*pos);
    } else if (word == "--moves") {
      TRY_SET(moves, walk.value(word));
    } else if (word == "--click") {
      std::string_view text;
      TRY_SET(text, walk.value(word));
      line.click = text;
    } else if (word == "--flip") {
      o.flip = true;
    } else if (word == "--no-settings") {
      line.no_settings = true;
    } else if (word == "--builtin") {
      std::string_view text;
      TRY_SET(text, walk.value(word));
      o.engines_folder = std::filesystem::path(std::string(text));
    } else if (word == "--no-avx2") {
      o.avx2 = false;
    } else if (word == "--settings") {
      std::string_view text;
      TRY_SET(text, walk.value(word));
      o.settings_path = std::filesystem::path(std::string(text));
    } else if (word == "--theme") {
      TRY_SET(o.theme, walk.number(word));
    } else if (word == "--preferences") {
      o.start_action = Action{ActionCode::OpenSettings};
    } else if (word == "--shortcuts") {
      o.start_action = Action{ActionCode::ToggleShortcuts};
    } else if (word == "--icon" || word == "--pieces") {
      std::string_view text;
      TRY_SET(text, walk.value(word));
      line.image = ImageRequest{word == "--icon" ? ImageRequest::Icon : ImageRequest::Pieces,
                                std::filesystem::path(std::string(text))};
      // This return skips the --moves, --time and --theme checks below, and any argument after the
      // file path is never read.
      return line;
    } else if (word == "--engine") {
      std::string_view text;
      TRY_SET(text, walk.value(word));
      o.engine_paths.emplace_back(std::string(text));
    } else if (word == "--white") {
      TRY_SET(o.white, walk.number(word));
    } else if (word == "--black") {
      TRY_SET(o.black, walk.number(word));
    } else if (word == "--time") {
      TRY_SET(o.time_control, walk.number(word));
    } else if (word == "--wait") {
      TRY_SET(line.wait_ms, walk.number(word));
    } else if (word == "--engines") {
      o.start_action = Action{ActionCode::OpenEngines};
    } else if (word == "--analysis") {
      // The count is optional: "--analysis" alone means 1, and the next argument is consumed only
      // when parse_u64 reads it.
      o.analysis_lines = walk.optional<uint64_t>(sys::parse_u64).value_or(1);
    } else if (word == "--ply") {
      TRY_SET(o.ply, walk.number(word));
    } else if (word == "--pgn") {
      std::string_view path;
      TRY_SET(path, walk.value(word));
      TRY_SET(o.pgn_text, read_pgn_file(path));
    } else if (word == "--match") {
      o.open_match = true;
    } else if (word == "--match-start") {
      std::array<uint64_t, 3> numbers{};
      // The three values come in a fixed order, and each is taken even if it looks like an option.
      TRY_SET(numbers[0], walk.number(word, "rounds"));
      TRY_SET(numbers[1], walk.number(word, "concurrency"));
      TRY_SET(numbers[2], walk.number(word, "sprt"));
      o.match_start = numbers;
    } else if (word == "--options") {
      uint64_t n = 0;
      TRY_SET(n, walk.number(word));
      // The command line counts from 1, so both 0 and 1 give index 0; for example, "--options 3"
      // gives 2.
      o.start_action = Action{ActionCode::OpenEngineOptions, 0, 0, n == 0 ? 0 : n - 1};
    } else if (word == "--lang") {
      std::string_view text;
      TRY_SET(text, walk.value(word));
      if (text == "tr") {
        o.language = app::Language::Turkish;
      } else if (text == "en") {
        o.language = app::Language::English;
      } else {
        return Error(fmt::format("--lang: unknown language '{}'", text));
      }
    } else if (word == "--render") {
      std::string_view path;
      TRY_SET(path, walk.value(word));
      RenderRequest render{std::filesystem::path(std::string(path))};
      // Width, height and scale are optional and positional: a scale can be given only after both
      // sides. The first argument that is not a number ends the list, and the sides not given keep
      // RenderRequest's defaults.
      if (const auto w = walk.optional<float>(read_float)) render.width = render_side(*w);
      if (const auto h = walk.optional<float>(read_float)) render.height = render_side(*h);
      if (const auto s = walk.optional<float>(read_float)) render.scale = *s;
      line.render = std::move(render);
      o.render = true;
    } else if (word == "--editor") {
      o.editor = true;
    } else {
      return Error(fmt::format("unknown option '{}'", word));
    }
  }
  if (moves) {
    if (auto played = play_moves(o.game, *moves); !played) return Error(played.error());
  }
  // The range checks run after the walk, so they see only the last value of a repeated option; for
  // example, "--time 9 --time 2" passes.
  if (o.time_control && *o.time_control > 5) return Error(fmt::format("--time: choose 0 to {}", 5));
  if (o.theme && *o.theme > 3) return Error(fmt::format("--theme: choose 0 to {}", 3));
  return line;
}

}  // namespace cli
