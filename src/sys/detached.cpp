/*
 * Starts programs through posix_spawn in a new session, with an empty signal mask, every signal at
 * its default action, and our environment; the child's pid is discarded. spawn_detached silences
 * the standard streams and sets the working folder. start_detached keeps both and puts the program
 * path first in argv.
 */
#include "sys/detached.h"

#include "sys/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace sys {

namespace {

// posix_spawn's error code, 0 on success.
int spawn(const std::filesystem::path& program, std::span<const std::string> argv_texts,
          const std::filesystem::path* working_folder, bool quiet_streams) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // Descriptors 0, 1 and 2 are reopened on /dev/null in the child: read-only for input and
  // write-only for the two outputs.
  if (quiet_streams) {
    for (int fd = 0; fd < 3; ++fd)
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // posix_spawn_file_actions_addchdir_np is a glibc extension; file actions run in the order
  // added, so the folder change follows the stream redirections.
  if (working_folder) posix_spawn_file_actions_addchdir_np(&actions, working_folder->c_str());
  // The new process must not inherit our ignored SIGPIPE or a blocked signal mask.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  // The pointers stay valid because argv_texts outlives the posix_spawn call; the list ends with
  // the null pointer that execution requires.
  for (const std::string& arg : argv_texts) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The program path is used as given, with no PATH search, which only posix_spawnp would do.
  const int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return error;
}

}  // namespace

std::expected<void, std::string> spawn_detached(const std::filesystem::path& program, std::span<const std::string> args,
                                                const std::filesystem::path& working_folder) {
  if (const int error = spawn(program, args, &working_folder, true); error != 0)
    return std::unexpected(fmt::format("posix_spawn: {}", os_error_text(error)));
  return {};
}

std::expected<void, std::string> start_detached(const std::filesystem::path& program,
                                                std::span<const std::string> args) {
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  if (const int error = spawn(program, argv, nullptr, false); error != 0)
    return std::unexpected(fmt::format("{}: {}", program.string(), os_error_text(error)));
  return {};
}

}  // namespace sys
