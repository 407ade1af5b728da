/*
 * Builds the default match choice: half the logical processors play at once, never fewer than one,
 * and engine 1 is second only when two engines exist.
 */
#include <algorithm>

#include "gui/settings/settings.h"

namespace settings {

uint64_t default_concurrency(uint64_t processors) { return std::max<uint64_t>(processors / 2, 1); }

MatchSettings match_settings_defaults(size_t engine_count, uint64_t processors) {
  MatchSettings m;
  m.second = engine_count >= 2 ? 1 : 0;
  m.concurrency = default_concurrency(processors);
  return m;
}

}  // namespace settings
