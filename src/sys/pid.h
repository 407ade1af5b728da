#pragma once
// Other processes by id: whether one has ended.

namespace sys {

// True when no running process has this id: it never existed, has ended (a zombie too), or cannot
// be watched by us. Never waits.
bool process_has_ended(int pid);

}  // namespace sys
