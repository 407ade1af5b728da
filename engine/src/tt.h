#pragma once
// The transposition table: one 16-byte entry per slot, indexed by a multiply-high of the position's
// key, shared by every thread of a search without locks. Each entry is two 64-bit words read and
// written whole (relaxed atomics); a half-written entry fails the key check and counts as a miss.
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>

#include "types.h"

namespace korvane {

inline constexpr int32_t MATE_SCORE = 32000;
inline constexpr int32_t MATE_THRESHOLD = 31'872;
inline constexpr int32_t INFINITE_SCORE = 32001;

enum TtBound : uint8_t { NoBound = 0, Upper = 1, Lower = 2, Exact = 3 };

inline constexpr uint64_t TT_ENTRIES_PER_MB = 65'536;
inline constexpr uint64_t TT_MIN_MB = 1;
inline constexpr uint64_t TT_MAX_MB = 65'536;

// A found entry; `score` is still in the table's form (see score_from_tt).
struct TtHit {
  EngineMove move;
  int32_t score;
  int32_t depth;
  TtBound bound;
};

// Mate scores are kept relative to the node that found them and turned back into distances from
// the current root when read.
constexpr int32_t score_to_tt(int32_t score, int ply) {
  if (score >= MATE_THRESHOLD) return static_cast<int16_t>(score + ply);
  if (score <= -MATE_THRESHOLD) return static_cast<int16_t>(score - ply);
  return static_cast<int16_t>(score);
}
constexpr int32_t score_from_tt(int32_t stored, int ply) {
  const int32_t t = static_cast<int16_t>(stored);
  if (t > MATE_THRESHOLD - 1) return t - ply;
  if (t < -(MATE_THRESHOLD - 1)) return t + ply;
  return t;
}

class TranspositionTable {
 public:
  // A zero-filled table of megabytes × 65,536 entries, or the Turkish text of why the memory could
  // not be had. The size is taken as given (callers limit it to 1..65,536).
  static std::expected<TranspositionTable, std::string> create(uint64_t megabytes);
  // As create, but a table that cannot be had ends the process (fixed small sizes).
  explicit TranspositionTable(uint64_t megabytes);

  TranspositionTable(TranspositionTable&& other) noexcept;
  TranspositionTable& operator=(TranspositionTable&& other) noexcept;
  TranspositionTable(const TranspositionTable&) = delete;
  TranspositionTable& operator=(const TranspositionTable&) = delete;
  ~TranspositionTable();

  // Replaces the storage by a new zero-filled one; the new memory is obtained before the old is
  // released. When it cannot be had the old table stays as it was and the text says why.
  std::expected<void, std::string> resize(uint64_t megabytes);
  // Every entry back to zero, without writing pages the table never used.
  void clear();

  uint64_t entry_count() const { return count_; }
  uint64_t index(uint64_t key) const {
    return static_cast<uint64_t>((static_cast<unsigned __int128>(key) * count_) >> 64);
  }
  std::optional<TtHit> probe(uint64_t key) const;
  // `score` is already in the table's form; depth is limited to 0..255.
  void store(uint64_t key, EngineMove move, int32_t score, int32_t depth, TtBound bound);
  // Permille of the first 1000 slots in use (for reports and tests).
  uint64_t used_permille() const;

  // Held by the search thread for the whole search; the UCI loop takes it only between searches.
  std::mutex mutex;

 private:
  TranspositionTable() = default;
  void release();

  uint64_t* words_ = nullptr;  // 2 × count_: check, data, check, data, ...
  uint64_t count_ = 0;
  uint64_t bytes_ = 0;
};

}  // namespace korvane
