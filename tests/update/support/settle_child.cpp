// Settles update.json in a folder as velmora's start does, prints the result code, then optionally
// confirms the update or marks a roll-back's notice given (as after the first paint) and stays
// alive until its standard input closes.
//   settle_child FOLDER [--confirm] [--stay]
#include <cstdio>
#include <string_view>
#include <unistd.h>

#include "update/state.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::filesystem::path folder = argv[1];
  const auto pid = static_cast<uint32_t>(::getpid());
  const update::PendingUpdate pending = update::settle_pending_update(folder, pid);
  std::printf("%d %s\n", static_cast<int>(pending.code), update::version_text(pending.version).c_str());
  for (int i = 2; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--confirm") {
      const auto confirmed = update::confirm_update(folder, pid);
      update::notice_shown(folder, pid);
      std::printf("%s\n", confirmed ? update::confirmed_update_text(*confirmed, true).c_str() : "none");
    }
    if (option == "--stay") {
      std::fflush(stdout);
      char byte;
      while (::read(0, &byte, 1) > 0) {
      }
    }
  }
  std::fflush(stdout);
  return 0;
}
