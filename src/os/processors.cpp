/*
 * Picks the processors a run may use from the kernel's entries, the allowed set and a plain count,
 * trying them in that order so the list is never empty. Splits the result by efficiency class and
 * also reads processor lists that users write.
 */
#include "os/processors.h"

#include <algorithm>
#include <unordered_set>

#include "sys/number.h"

namespace os {

std::vector<ProcessorEntry> select_logical_cpus(std::span<const ProcessorEntry> entries,
                                                const std::optional<std::vector<uint64_t>>& allowed,
                                                uint64_t fallback_count) {
  std::vector<ProcessorEntry> cpus;
  for (const ProcessorEntry& entry : entries) {
    // Numbers of 64 and above cannot appear in an affinity mask, so those entries are dropped.
    if (entry.number >= MAX_PROCESSORS) continue;
    if (allowed && std::ranges::find(*allowed, entry.number) == allowed->end()) continue;
    cpus.push_back(entry);
  }
  // Without usable topology the scheduler's own list is the best guess, then the plain count.
  if (cpus.empty() && allowed)
    for (uint64_t cpu : *allowed)
      if (cpu < MAX_PROCESSORS) cpus.push_back({cpu, 0});
  // As a last resort, takes processors 0 to n-1 with n clamped to 1..64, so a count of 0 still
  // gives processor 0 with class 0.
  if (cpus.empty()) {
    const uint64_t n = std::clamp<uint64_t>(fallback_count, 1, MAX_PROCESSORS);
    for (uint64_t i = 0; i < n; ++i) cpus.push_back({i, 0});
  }
  std::ranges::sort(cpus, [](const ProcessorEntry& a, const ProcessorEntry& b) {
    return a.number != b.number ? a.number < b.number : a.efficiency_class < b.efficiency_class;
  });
  return cpus;
}

std::vector<ProcessorEntry> logical_cpus() {
  return select_logical_cpus(sys::read_processors("/sys"), sys::allowed_processors(), sys::online_processor_count());
}

// `top` is the highest class present. Performance keeps the processors of that class, and
// otherwise the rest are kept. When only one class is present, performance gets every processor
// and the other choice is empty.
std::vector<uint64_t> core_class_cpus(std::span<const ProcessorEntry> cpus, bool performance) {
  uint8_t top = 0;
  for (const ProcessorEntry& cpu : cpus) top = std::max(top, cpu.efficiency_class);
  std::vector<uint64_t> chosen;
  for (const ProcessorEntry& cpu : cpus)
    if ((cpu.efficiency_class == top) == performance) chosen.push_back(cpu.number);
  return chosen;
}

std::vector<uint64_t> core_class_cpus(bool performance) { return core_class_cpus(logical_cpus(), performance); }

std::optional<std::vector<uint64_t>> parse_cpu_list(std::string_view text) {
  std::vector<uint64_t> cpus;
  std::unordered_set<uint64_t> seen;
  // Ranges are expanded one number at a time, so a huge range is refused rather than listed.
  constexpr uint64_t MAX_LISTED = 1u << 16;
  for (;;) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const size_t dash = item.find('-');
    const auto first = sys::parse_u64(item.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : sys::parse_u64(item.substr(dash + 1));
    if (!first || !last || *last < *first) return std::nullopt;
    // This test cannot overflow: a range may add at most the room left under 65536 numbers, so
    // "0-65535" fits an empty list and any item after it is refused.
    if (*last - *first >= MAX_LISTED - cpus.size()) return std::nullopt;
    // The loop ends on equality rather than a <= test, so a range ending at the largest uint64_t
    // does not wrap.
    for (uint64_t cpu = *first;; ++cpu) {
      if (!seen.insert(cpu).second) return std::nullopt;
      cpus.push_back(cpu);
      if (cpu == *last) break;
    }
    if (comma == std::string_view::npos) return cpus;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace os
