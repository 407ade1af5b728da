/*
 * Reads one UCI "info" line word by word into a SearchInfo. Each known key reads the words of its
 * value, while "pv" and "string" take the rest of the line and end the walk. A key that appears
 * again overwrites its earlier value.
 */
#include "engine/search_info.h"

#include "sys/number.h"
#include "sys/text.h"

namespace engine {

namespace {

// The words of a line, taken one at a time.
class Words {
 public:
  explicit Words(std::string_view line) : fields_(line) {}
  std::optional<std::string_view> next() { return fields_.next(); }
  std::vector<std::string> rest() {
    std::vector<std::string> out;
    while (auto word = fields_.next()) out.emplace_back(*word);
    return out;
  }

 private:
  sys::Fields fields_;
};

// Always consumes one word, even when it is not a number. The result has the reader's optional
// type.
template <typename Reader>
auto next_number(Words& words, Reader read) -> decltype(read(std::string_view{})) {
  auto word = words.next();
  if (!word) return std::nullopt;
  return read(*word);
}

std::optional<uint32_t> next_u32(Words& w) { return next_number(w, sys::parse_u32); }
std::optional<int32_t> next_i32(Words& w) { return next_number(w, sys::parse_i32); }
std::optional<uint64_t> next_u64(Words& w) { return next_number(w, sys::parse_u64); }

}  // namespace

std::optional<SearchInfo> parse_info(std::string_view line) {
  Words words(line);
  if (words.next() != "info") return std::nullopt;
  SearchInfo info;
  // Unknown words are skipped one at a time, so the values of unknown keys are also tried as keys.
  while (auto key = words.next()) {
    if (key == "depth") {
      info.depth = next_u32(words);
    } else if (key == "seldepth") {
      info.seldepth = next_u32(words);
    } else if (key == "multipv") {
      info.multipv = next_u32(words);
    } else if (key == "hashfull") {
      info.hashfull = next_u32(words);
    } else if (key == "currmovenumber") {
      info.currmovenumber = next_u32(words);
    } else if (key == "nodes") {
      info.nodes = next_u64(words);
    } else if (key == "nps") {
      info.nps = next_u64(words);
    } else if (key == "tbhits") {
      info.tbhits = next_u64(words);
    } else if (key == "time") {
      info.time = next_u64(words);
    } else if (key == "score") {
      // Cleared first, so a later malformed score leaves the field absent. Example: "score cp 25"
      // gives Cp 25, and "score mate -3" gives Mate -3.
      info.score.reset();
      auto kind = words.next();
      if (kind == "cp" || kind == "mate") {
        if (auto value = next_i32(words)) info.score = Score{kind == "cp" ? Score::Cp : Score::Mate, *value};
      }
    } else if (key == "lowerbound") {
      info.bound = ScoreBound::Lower;
    } else if (key == "upperbound") {
      info.bound = ScoreBound::Upper;
    } else if (key == "wdl") {
      // All three words are consumed even when one of them fails, and the field is set only when
      // all three parse.
      auto win = next_u32(words);
      auto draw = next_u32(words);
      auto loss = next_u32(words);
      info.wdl.reset();
      if (win && draw && loss) info.wdl = std::array<uint32_t, 3>{*win, *draw, *loss};
    } else if (key == "currmove") {
      auto word = words.next();
      info.currmove = word ? std::optional<std::string>(*word) : std::nullopt;
    } else if (key == "pv") {
      // Every word after "pv" is a move, so the walk ends here.
      info.pv = words.rest();
      break;
    } else if (key == "string") {
      // Keeps the raw text after the keyword, spacing included, rather than rejoined words.
      info.string = std::string(sys::trim(line.substr(line.find("string") + 6)));
      break;
    }
  }
  return info;
}

}  // namespace engine
