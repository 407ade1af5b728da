/*
 * Filters training-data files pair by pair. Each input is read in 1 MiB blocks and split into
 * lines. Each line is judged, then either copied to its paired output or counted under a reason.
 * filter first refuses any path given twice, by text or by disk identity; then one FilterRun
 * handles the pairs in order. Its single SeenKeys spans all inputs, so duplicates are found across
 * files. A line that is not valid training data stops the whole run, naming the file and line;
 * outputs already done stay written.
 */
#include "filter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <algorithm>

#include "board.h"
#include "data_line.h"
#include "options.h"
#include "text.h"

namespace korvane {

namespace {

constexpr size_t BUFFER_BYTES = 1 << 20;
// A training line is about 100 bytes; anything this long is not one, and is refused without
// holding it in memory.
constexpr size_t MAX_LINE_BYTES = 1 << 16;
// A progress line each time this many non-empty lines have been read from one input.
constexpr uint64_t PROGRESS_EVERY = 10'000'000;

// Zobrist keys are spread uniformly already, so the set indexes by the key's own low bits:
// open addressing over a flat array, 8 bytes per key.
class SeenKeys {
 public:
  // True when the key was new.
  bool insert(uint64_t key) {
    // Zero marks an empty slot, so a zero key is remembered by a flag instead.
    if (key == 0) {
      const bool fresh = !has_zero_;
      has_zero_ = true;
      return fresh;
    }
    // Keeps the table at most 70% full: with 1024 slots, the 717th key (7170 > 7168) first doubles
    // it to 2048. The first insert grows the empty table to 1024.
    if ((count_ + 1) * 10 > slots_.size() * 7) grow();
    if (!place(slots_, key)) return false;
    ++count_;
    return true;
  }

 private:
  // Places a non-zero key; false when it was there already.
  static bool place(std::vector<uint64_t>& slots, uint64_t key) {
    // The size is always 1024 times a power of two, so the mask picks the key's low bits. Probing
    // ends because the load limit always leaves an empty slot.
    const size_t mask = slots.size() - 1;
    for (size_t i = key & mask;; i = (i + 1) & mask) {
      if (slots[i] == key) return false;
      if (slots[i] == 0) {
        slots[i] = key;
        return true;
      }
    }
  }
  void grow() {
    std::vector<uint64_t> bigger(slots_.empty() ? 1024 : slots_.size() * 2, 0);
    // Every key is placed again, since its slot depends on the new mask.
    for (uint64_t key : slots_)
      if (key) place(bigger, key);
    slots_.swap(bigger);
  }
  std::vector<uint64_t> slots_;
  size_t count_ = 0;
  bool has_zero_ = false;
};

std::string percent(uint64_t count, uint64_t read) {
  char digits[64];
  // With no lines read the share is taken over one, giving 0.0; 3 of 8 gives "37.5".
  const double share = static_cast<double>(count) * 100.0 / static_cast<double>(std::max<uint64_t>(read, 1));
  const auto end = std::to_chars(digits, digits + sizeof digits, share, std::chars_format::fixed, 1).ptr;
  return std::string(digits, end);
}

// A file descriptor that closes itself.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  File& operator=(File&& other) noexcept {
    // Swapping hands the old descriptor to other, which closes it when destroyed.
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Writes through one 1 MiB buffer; the first failure is kept as an errno value.
class BufferedWriter {
 public:
  explicit BufferedWriter(int fd) : fd_(fd), buffer_(new char[BUFFER_BYTES]) {}
  // False after a failed write; `error()` tells why.
  bool write(std::string_view text) {
    // Text that would overflow the buffered bytes flushes them first, so bytes keep their order.
    if (used_ + text.size() > BUFFER_BYTES && !flush()) return false;
    // Text larger than the whole buffer is written directly, after the flush above emptied the
    // buffer.
    if (text.size() > BUFFER_BYTES) return write_through(text);
    std::memcpy(buffer_.get() + used_, text.data(), text.size());
    used_ += text.size();
    return true;
  }
  bool flush() {
    const bool ok = write_through({buffer_.get(), used_});
    // The buffer is emptied even after a failed write, dropping its bytes.
    used_ = 0;
    return ok;
  }
  int error() const { return error_; }

 private:
  bool write_through(std::string_view text) {
    error_ = write_all(fd_, text);
    return error_ == 0;
  }
  int fd_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  int error_ = 0;
};

std::string format_write_error(int error_number) { return "yazma hatası: " + system_error_text(error_number); }

// What names a file on the disk: its device and inode when it exists, else its folder's device and
// inode and its own name. Two spellings of one file (links, "./x", "a/../x") share it.
struct PathIdentity {
  dev_t device;
  ino_t inode;
  std::string name;
  bool operator==(const PathIdentity&) const = default;
};

std::optional<PathIdentity> path_identity(const std::string& path) {
  struct stat st;
  // An existing path is known by its device and inode alone, with an empty name.
  if (::stat(path.c_str(), &st) == 0) return PathIdentity{st.st_dev, st.st_ino, {}};
  // Trailing slashes are dropped, but a lone "/" is kept.
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  const size_t slash = trimmed.rfind('/');
  const std::string name(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
  // No usable name can be formed from these, so such a path has no identity.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  // No slash means the working folder and a leading slash means the root: a missing "out/x.txt"
  // gives folder "out" and name "x.txt".
  const std::string folder = slash == std::string_view::npos ? "." : slash == 0 ? "/" : std::string(trimmed.substr(0, slash));
  if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
  return PathIdentity{st.st_dev, st.st_ino, name};
}

std::vector<std::string_view> path_components(std::string_view path, std::string_view cwd) {
  std::vector<std::string_view> parts;
  auto add = [&parts](std::string_view text) {
    while (!text.empty()) {
      const size_t slash = text.find('/');
      const std::string_view part = text.substr(0, slash);
      // Empty parts (from "//") and "." are dropped; ".." is kept as written.
      if (!part.empty() && part != ".") parts.push_back(part);
      if (slash == std::string_view::npos) break;
      text.remove_prefix(slash + 1);
    }
  };
  // A relative path follows the working folder's parts: with cwd "/home/u", "./a//b" and
  // "/home/u/a/b" both give home, u, a, b. The views point into path and cwd, which must outlive
  // the result.
  if (path.empty() || path.front() != '/') add(cwd);
  add(path);
  return parts;
}

std::string working_folder() {
  std::string cwd(4096, '\0');
  // Doubles the buffer while getcwd reports ERANGE. Any other failure gives an empty string, and
  // relative paths are then compared without a prefix.
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return {};
    cwd.resize(cwd.size() * 2);
  }
  // Cuts the buffer back to the text getcwd wrote.
  cwd.resize(std::strlen(cwd.c_str()));
  return cwd;
}

class FilterRun {
 public:
  FilterRun(const FilterOptions& options, ModeConsole& console) : options_(options), console_(console) {}

  std::expected<void, std::string> run() {
    FilterStats totals;
    for (size_t i = 0; i < options_.inputs.size(); ++i) {
      FilterStats stats;
      // Stops at the first failing pair; no totals are printed then.
      if (auto done = filter_pair(options_.inputs[i], options_.outputs[i], stats); !done) return done;
      console_.out(filter_stats_line(options_.inputs[i], stats));
      totals.read += stats.read;
      totals.early += stats.early;
      totals.duplicate += stats.duplicate;
      totals.few_pieces += stats.few_pieces;
      totals.written += stats.written;
    }
    // With one input, totals would repeat its line.
    if (options_.inputs.size() >= 2) console_.out(filter_stats_line("toplam", totals));
    return {};
  }

 private:
  std::expected<void, std::string> filter_pair(const std::string& in_path, const std::string& out_path,
                                               FilterStats& stats) {
    File input(::open(in_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (input.fd() < 0) return std::unexpected(in_path + " açılamadı: " + system_error_text(errno));
    // Opened without truncating, so that the output is emptied only once it is known not to be
    // the input under another name.
    File output(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    if (output.fd() < 0) return std::unexpected(out_path + " açılamadı: " + system_error_text(errno));
    struct stat in_st, out_st;
    if (::fstat(input.fd(), &in_st) != 0 || ::fstat(output.fd(), &out_st) != 0)
      return std::unexpected(out_path + " açılamadı: " + system_error_text(errno));
    // Compared on the opened files too, so the same file under any name is refused before it could
    // be truncated.
    if (in_st.st_dev == out_st.st_dev && in_st.st_ino == out_st.st_ino)
      return std::unexpected(out_path + " birden çok kez verildi");
    // Only regular files are truncated; a device or pipe is written as it is.
    if (S_ISREG(out_st.st_mode) && ::ftruncate(output.fd(), 0) != 0)
      return std::unexpected(out_path + " açılamadı: " + system_error_text(errno));

    BufferedWriter writer(output.fd());
    auto result = copy_lines(in_path, input.fd(), writer, stats);
    if (!result) {
      // The lines written before the error stay; a failure of this last flush changes nothing.
      writer.flush();
      return result;
    }
    if (!writer.flush()) return std::unexpected(format_write_error(writer.error()));
    return {};
  }

  std::expected<void, std::string> copy_lines(const std::string& path, int fd, BufferedWriter& writer,
                                              FilterStats& stats) {
    std::unique_ptr<char[]> buffer(new char[BUFFER_BYTES]);
    std::string carry;  // the start of a line that continues in the next block
    const auto refuse = [&](std::string_view reason) {
      // stats.read counts only non-empty lines and has already been raised for the line at fault,
      // so the number is that line's place among non-empty lines.
      return std::unexpected(path + ", " + std::to_string(stats.read) + ". satır: " + std::string(reason));
    };
    auto line_done = [&](std::string_view line) -> std::expected<void, std::string> {
      // A "\r" before the line end is removed before the checks.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // Checked before the empty test, so invalid bytes stop the run even on a blank line. Valid
      // blank lines are then skipped without being counted.
      if (!is_valid_utf8(line)) return std::unexpected(path + ": okuma hatası: stream did not contain valid UTF-8");
      if (line.empty()) return {};
      ++stats.read;
      const auto verdict = judge(line);
      if (!verdict) return refuse(verdict.error());
      switch (*verdict) {
        case FilterVerdict::Keep:
          if (!writer.write(line) || !writer.write("\n")) return std::unexpected(format_write_error(writer.error()));
          ++stats.written;
          break;
        case FilterVerdict::Early: ++stats.early; break;
        case FilterVerdict::Duplicate: ++stats.duplicate; break;
        case FilterVerdict::FewPieces: ++stats.few_pieces; break;
      }
      // Tested only on counted lines, so every ten-millionth line read prints once.
      if (stats.read % PROGRESS_EVERY == 0)
        console_.out(std::to_string(stats.read) + " konum okundu, " + std::to_string(stats.written) + " yazıldı\n");
      return {};
    };

    for (;;) {
      const ssize_t n = ::read(fd, buffer.get(), BUFFER_BYTES);
      // An interrupted read is retried.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(path + ": okuma hatası: " + system_error_text(errno));
      if (n == 0) break;
      std::string_view block(buffer.get(), static_cast<size_t>(n));
      while (!block.empty()) {
        const size_t end = block.find('\n');
        const std::string_view piece = block.substr(0, end);
        // Tested before the piece is appended, so at most MAX_LINE_BYTES of one line are ever
        // held; a trailing "\r" counts toward the length.
        if (carry.size() + piece.size() > MAX_LINE_BYTES) {
          ++stats.read;
          return refuse("satır çok uzun");
        }
        // The rest of the block has no line end, so it waits for the next block.
        if (end == std::string_view::npos) {
          carry.append(piece);
          break;
        }
        block.remove_prefix(end + 1);
        // A line that lies wholly inside the block is judged in place, without copying.
        if (carry.empty()) {
          if (auto ok = line_done(piece); !ok) return ok;
        } else {
          carry.append(piece);
          if (auto ok = line_done(carry); !ok) return ok;
          carry.clear();
        }
      }
    }
    // A last line without its line end still counts.
    if (!carry.empty())
      if (auto ok = line_done(carry); !ok) return ok;
    return {};
  }

  // The verdict on one line, or why the line is not training data.
  std::expected<FilterVerdict, std::string> judge(std::string_view line) {
    // The early test needs only the FEN's side to move and move number, so an early line is
    // dropped whatever the rest of it holds.
    const auto ply = fen_ply(line.substr(0, line.find(" | ")));
    if (!ply) return std::unexpected(ply.error());
    // With min_ply 16, a FEN ending "w - - 0 8" is ply 14 and is dropped as early.
    if (*ply < options_.min_ply) return FilterVerdict::Early;
    const auto fields = read_data_line(line);
    if (!fields) return std::unexpected(fields.error());
    const auto board = EngineBoard::from_fen(fields->fen);
    if (!board) return std::unexpected(board.error());
    // Dedup comes before the few-pieces test. A few-piece position that gets dropped still enters
    // the set, so its later copies count as duplicates.
    if (options_.dedup && !seen_.insert(board->key)) return FilterVerdict::Duplicate;
    // Positions with fewer than six pieces are kept only when the key's upper 32 bits divide by
    // few_pieces_one_in. The choice depends only on the position, so every copy of it gets the
    // same verdict; with 1, all are kept.
    if (count_squares(board->occupancy()) < 6 && (board->key >> 32) % options_.few_pieces_one_in != 0)
      return FilterVerdict::FewPieces;
    return FilterVerdict::Keep;
  }

  const FilterOptions& options_;
  ModeConsole& console_;
  // Lives for the whole run, so it spans every input.
  SeenKeys seen_;
};

std::expected<void, std::string> filter(std::span<const std::string> args, ModeConsole& console) {
  auto options = read_filter_options(args);
  if (!options) return std::unexpected(options.error());
  if (options->inputs.empty()) return std::unexpected("--in gerekli");
  // Inputs and outputs are paired by their order, so the counts must match.
  if (options->inputs.size() != options->outputs.size()) return std::unexpected("her --in için bir --out gerekli");

  std::vector<std::string> paths = options->inputs;
  paths.insert(paths.end(), options->outputs.begin(), options->outputs.end());
  std::vector<std::optional<PathIdentity>> identities;
  for (const std::string& path : paths) identities.push_back(path_identity(path));
  // Each path is compared with every earlier one, inputs and outputs together, first by components
  // and then by identity. The identity test applies only when path i has one; a path without
  // identity never matches by identity.
  for (size_t i = 1; i < paths.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (same_path_text(paths[j], paths[i]) || (identities[i] && identities[i] == identities[j]))
        return std::unexpected(paths[i] + " birden çok kez verildi");

  return FilterRun(*options, console).run();
}

}  // namespace

bool same_path_text(std::string_view a, std::string_view b) {
  const std::string cwd = working_folder();
  // The working folder is read once and stays alive while the components pointing into it are
  // compared.
  return path_components(a, cwd) == path_components(b, cwd);
}

std::expected<FilterOptions, std::string> read_filter_options(std::span<const std::string> args) {
  FilterOptions options;
  uint64_t min_ply = options.min_ply;
  OptionTable table;
  table.texts("--in", options.inputs);
  table.texts("--out", options.outputs);
  table.number("--min-ply", min_ply);
  table.number("--few-pieces-one-in", options.few_pieces_one_in);
  table.on_off("--dedup", options.dedup);
  if (auto read = table.read(args); !read) return std::unexpected(read.error());
  // No ply reaches 2^32, so a larger minimum keeps its meaning (drop everything) when clamped.
  options.min_ply = static_cast<uint32_t>(std::min<uint64_t>(min_ply, UINT32_MAX));
  // 0 is taken as 1, which keeps every few-piece position and avoids a modulo by zero.
  options.few_pieces_one_in = std::max<uint64_t>(options.few_pieces_one_in, 1);
  return options;
}

std::string filter_stats_line(std::string_view name, const FilterStats& s) {
  // Each share is of the lines read, so the four shares add up to 100% up to rounding.
  std::string line = "filter: " + std::string(name) + ": " + std::to_string(s.read) + " konum okundu; " +
                     std::to_string(s.early) + " erken (%" + percent(s.early, s.read) + "), " +
                     std::to_string(s.duplicate) + " yinelenen (%" + percent(s.duplicate, s.read) + "), " +
                     std::to_string(s.few_pieces) + " az taşlı (%" + percent(s.few_pieces, s.read) + ") atıldı; " +
                     std::to_string(s.written) + " yazıldı (%" + percent(s.written, s.read) + ")";
  return line + "\n";
}

// Any failure becomes one "filter: …" line and exit code 1.
int run_filter(std::span<const std::string> args, ModeConsole& console) {
  if (auto done = filter(args, console); !done) {
    console.err("filter: " + done.error() + "\n");
    return 1;
  }
  return 0;
}

}  // namespace korvane
