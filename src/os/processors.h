#pragma once
// Which processors the console runner may pin its games to.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "sys/processors.h"

namespace os {

using sys::ProcessorEntry;

// Affinity masks hold processors 0 to 63; higher numbers are never offered.
inline constexpr uint64_t MAX_PROCESSORS = 64;

// The processors this process may run on, sorted by number (then class); never empty.
std::vector<ProcessorEntry> logical_cpus();

// The same from given facts: the kernel's entries, the allowed set (none: all), and the count
// to fall back on when neither gives a usable processor.
std::vector<ProcessorEntry> select_logical_cpus(std::span<const ProcessorEntry> entries,
                                                const std::optional<std::vector<uint64_t>>& allowed,
                                                uint64_t fallback_count);

// Performance: the processors of the most powerful class present; else all the others. In
// `logical_cpus` order; may be empty.
std::vector<uint64_t> core_class_cpus(bool performance);
std::vector<uint64_t> core_class_cpus(std::span<const ProcessorEntry> cpus, bool performance);

// A user's list: items N or A-B (A <= B) separated by ',', in the order written; none for an
// empty item, an unreadable number, a reversed range or a repeated processor.
std::optional<std::vector<uint64_t>> parse_cpu_list(std::string_view text);

}  // namespace os
