/*
 * Tests sys::write_file_atomically and the other file helpers against the real file system. Most
 * cases make a TempFolder and set up modes, owners, links, attributes or special nodes. They save,
 * then check the bytes, the file's mode, owner and attributes, and that no temporary file is left
 * beside it. Cases that need another user run the save in a forked child through
 * in_child_as_nobody, which prepares as root, drops privileges and reports back over a pipe. Steps
 * this machine cannot perform become skips rather than failures.
 */
#include "support/temp_folder.h"
#include "sys/digest.h"
#include "sys/files.h"
#include "sys/folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

using test_support::TempFolder;

// A rewrite keeps the file's mode and leaves only the one file behind; a save into a missing
// folder fails and creates nothing.
TEST(AtomicWrite, ReplacesWholeAndKeepsTheOldFileOnFailure) {
  TempFolder folder("velmora-files");
  const auto path = folder.path() / "a.json";
  ASSERT_TRUE(sys::write_file_atomically(path, "first\n"));
  EXPECT_EQ(sys::read_file(path).value(), "first\n");
  ::chmod(path.c_str(), 0600);
  ASSERT_TRUE(sys::write_file_atomically(path, "second\n"));
  EXPECT_EQ(sys::read_file(path).value(), "second\n");
  struct stat st {};
  ::stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // One entry only: the temporary file was renamed into place, not left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);

  const auto missing = folder.path() / "no-such-folder" / "b.json";
  auto failed = sys::write_file_atomically(missing, "x");
  ASSERT_FALSE(failed);
  // The error names the target's path plus ".tmp", so the temporary file is opened before anything
  // touches the target.
  EXPECT_TRUE(failed.error().starts_with("open " + missing.string() + ".tmp")) << failed.error();
  EXPECT_TRUE(failed.error().ends_with("No such file or directory (os error 2)")) << failed.error();
  EXPECT_FALSE(sys::read_file(missing));
}

// A save through a link, whether relative or chained, writes the file the link resolves to, and
// through a dangling link it creates that link's target; each link stays a link.
TEST(AtomicWrite, WritesThroughSymbolicLinks) {
  TempFolder folder("velmora-files-links");
  const auto games = folder.path() / "games";
  std::filesystem::create_directory(games);
  const auto target = games / "target.pgn";
  ASSERT_TRUE(sys::write_file_atomically(target, "old game\n"));
  ::chmod(target.c_str(), 0640);
  // A relative link, a link to that link, and a dangling link whose target does not exist yet.
  std::filesystem::create_symlink("games/target.pgn", folder.path() / "link.pgn");
  std::filesystem::create_symlink(folder.path() / "link.pgn", folder.path() / "chain.pgn");
  std::filesystem::create_symlink("games/new.pgn", folder.path() / "dangling.pgn");
  const struct {
    const char* link;
    std::filesystem::path target;
  } rows[] = {{"link.pgn", target}, {"chain.pgn", target}, {"dangling.pgn", games / "new.pgn"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.link);
    const auto link = folder.path() / r.link;
    const std::string text = std::string("saved through ") + r.link + "\n";
    ASSERT_TRUE(sys::write_file_atomically(link, text));
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(link)));
    EXPECT_EQ(sys::read_file(r.target).value(), text);
  }
  struct stat st {};
  ::stat(target.c_str(), &st);
  // The 0640 mode set before the saves through links survives all of them.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // The temporary files were made beside the targets and renamed away: nothing else is left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(games), {}), 2);
  // Four entries: games, link.pgn, chain.pgn and dangling.pgn; games holds target.pgn and the
  // new.pgn that the dangling link's save created.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 4);

  // A loop of links is refused and stays as it was.
  std::filesystem::create_symlink("b.pgn", folder.path() / "a.pgn");
  std::filesystem::create_symlink("a.pgn", folder.path() / "b.pgn");
  // The two links name each other, so resolving either never ends; the save must fail rather than
  // replace a.pgn with a regular file.
  auto looped = sys::write_file_atomically(folder.path() / "a.pgn", "x");
  ASSERT_FALSE(looped);
  EXPECT_TRUE(looped.error().ends_with("(os error 40)")) << looped.error();
  EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(folder.path() / "a.pgn")));
}

// What a child process reported: its text, or why it could not run the case here.
struct ChildReport {
  std::string text;
  bool skipped = false;
};

// Runs `prepare` (as root where the test runs as root), then drops to an unprivileged user and
// runs `body`, in a child process; a step that cannot be had here returns "skip: {reason}".
ChildReport in_child_as_nobody(const std::function<std::string()>& prepare, const std::function<std::string()>& body) {
  int channel[2];
  // This result is not marked skipped, so the caller's comparison fails on it.
  if (::pipe(channel) != 0) return {"pipe failed"};
  const pid_t child = ::fork();
  // Only the child runs this branch; it closes its copy of the read end and writes its report
  // through the write end.
  if (child == 0) {
    ::close(channel[0]);
    std::string text = prepare();
    // A non-empty text from prepare is a skip or an error, and body is then not run.
    if (text.empty()) {
      // Supplementary groups and the group id are dropped before the user id, because after setuid
      // the process may no longer change them; a run that is not root skips the drop and runs body
      // as itself.
      if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
        text = "skip: no unprivileged user can be had here";
      else
        text = body();
    }
    // _exit leaves the forked copy without running atexit handlers or static destructors; a failed
    // write exits with 3, so the parent reports the child as failed.
    if (::write(channel[1], text.data(), text.size()) < 0) ::_exit(3);
    ::_exit(0);
  }
  ::close(channel[1]);
  // The parent has closed its own write end, so the read loop ends once the child's copy closes at
  // exit.
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child that crashed or exited nonzero is reported as a failure, together with whatever text
  // came through.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {"child failed: " + text};
  // "skip: " is six characters, so substr(6) keeps just the reason.
  if (text.starts_with("skip: ")) return {text.substr(6), true};
  return {text};
}

// Runs the write in a child as an unprivileged user (root is not held back by a folder's mode):
// its error text, "" on success, or none when no unprivileged user can be had here.
std::optional<std::string> write_as_nobody(const std::filesystem::path& path, const std::string& bytes) {
  // There is nothing to prepare, so the child only drops privileges and saves.
  const auto report = in_child_as_nobody([] { return std::string(); },
                                         [&] {
                                           auto written = sys::write_file_atomically(path, bytes);
                                           return written ? std::string() : written.error();
                                         });
  if (report.skipped) return std::nullopt;
  return report.text;
}

// With the folder at 0555 no temporary file can be made beside the file, so a save to a 0666 file
// must overwrite it in place and cut it to the new length.
TEST(AtomicWrite, AFolderThatRefusesTheTemporaryFileStillLetsAWritableFileBeSaved) {
  TempFolder folder("velmora-files-locked");
  ::chmod(folder.path().c_str(), 0755);  // the unprivileged writer must reach the folder below
  const auto locked = folder.path() / "locked";
  std::filesystem::create_directory(locked);
  const auto writable = locked / "writable.pgn";
  const auto read_only = locked / "read-only.pgn";
  // The old text is longer than "short\n", so a write that did not truncate would leave a tail
  // that the read below would show.
  ASSERT_TRUE(sys::write_file_atomically(writable, "a longer old game that the new one must not leave a tail of\n"));
  ASSERT_TRUE(sys::write_file_atomically(read_only, "kept\n"));
  ::chmod(writable.c_str(), 0666);
  ::chmod(read_only.c_str(), 0444);
  ::chmod(locked.c_str(), 0555);

  const auto saved = write_as_nobody(writable, "short\n");
  // nullopt means the child could not drop privileges here.
  if (!saved) GTEST_SKIP() << "no unprivileged user can be had here";
  EXPECT_EQ(saved, "");
  EXPECT_EQ(sys::read_file(writable).value(), "short\n");
  struct stat st {};
  ::stat(writable.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0666u);

  // A file the user may not write either, and a new file, still fail as before.
  EXPECT_EQ(write_as_nobody(read_only, "new\n"), "open " + read_only.string() + ": Permission denied (os error 13)");
  EXPECT_EQ(sys::read_file(read_only).value(), "kept\n");
  // A new name has no file to write in place, so the save still fails at making the temporary
  // file.
  const std::string refused = write_as_nobody(locked / "new.pgn", "new\n").value_or("");
  EXPECT_TRUE(refused.starts_with("open " + (locked / "new.pgn").string() + ".tmp")) << refused;
  EXPECT_TRUE(refused.ends_with("Permission denied (os error 13)")) << refused;
  ::chmod(locked.c_str(), 0755);
  // The folder was made writable again so TempFolder can remove it; two entries show that no
  // temporary file was left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(locked), {}), 2);
}

// The writer owns the folder, so it could make a temporary file and rename it over the 0444 file;
// the save must still refuse, as a shell redirection does.
TEST(AtomicWrite, AFileTheUserMayNotWriteIsRefusedEvenInTheirOwnFolder) {
  TempFolder folder("velmora-files-read-only");
  ::chmod(folder.path().c_str(), 0755);
  const auto own = folder.path() / "own";
  std::filesystem::create_directory(own);
  const auto path = own / "game.pgn";
  ASSERT_TRUE(sys::write_file_atomically(path, "kept\n"));
  ::chmod(path.c_str(), 0444);
  const auto report = in_child_as_nobody(
      [&]() -> std::string {
        // Files of another user can only be made by root; the chown runs before the child drops to
        // that user.
        if (::geteuid() != 0) return "skip: the folder and file of another user need root to be made";
        if (::chown(own.c_str(), 65534, 65534) != 0 || ::chown(path.c_str(), 65534, 65534) != 0) return "chown failed";
        return "";
      },
      [&] {
        auto written = sys::write_file_atomically(path, "new\n");
        return written ? std::string("saved") : written.error();
      });
  if (report.skipped) GTEST_SKIP() << report.text;
  // As "echo new > game.pgn" refuses it.
  EXPECT_EQ(report.text, "open " + path.string() + ": Permission denied (os error 13)");
  EXPECT_EQ(sys::read_file(path).value(), "kept\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(own), {}), 1);
}

// The raw form of a POSIX ACL as the kernel keeps it in system.posix_acl_access.
std::string acl_bytes(std::initializer_list<std::array<uint32_t, 3>> entries) {
  std::string bytes;
  // Appends the low `size` bytes of value, least significant first: put(2, 4) gives the bytes 02
  // 00 00 00.
  auto put = [&](uint32_t value, size_t size) {
    for (size_t i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put(2, 4);  // version
  // Each entry takes eight bytes: the tag and the permission in two bytes each, then a four-byte
  // id.
  for (const auto& [tag, perm, id] : entries) {
    put(tag, 2);
    put(perm, 2);
    put(id, 4);
  }
  return bytes;
}

// Reads up to 256 bytes of the named attribute, or gives "(none)" when getxattr fails, so a
// missing attribute never equals a stored value.
std::string attribute_of(const std::filesystem::path& path, const char* name) {
  char value[256];
  const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? std::string("(none)") : std::string(value, static_cast<size_t>(n));
}

// The replacement must carry the old file's mode, owner, group, ACL and user attribute over, and
// leave no temporary file.
TEST(AtomicWrite, AReplacedFileKeepsItsOwnerGroupAclAndUserAttributes) {
  TempFolder folder("velmora-files-acl");
  const auto path = folder.path() / "settings.json";
  ASSERT_TRUE(sys::write_file_atomically(path, "old\n"));
  // Nobody may read it but its owner and one named user; the owning group only reads. With an
  // ACL the mode's group bits are its mask (rw): a new file with that mode alone would let the
  // owning group write.
  const std::string acl = acl_bytes({{0x01, 6, ~0u}, {0x02, 6, 4242}, {0x04, 4, ~0u}, {0x10, 6, ~0u}, {0x20, 0, ~0u}});
  // A file system without ACL support refuses the attribute, and the case is skipped there.
  if (::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "no ACL here: " << strerror(errno);
  ASSERT_EQ(::setxattr(path.c_str(), "user.origin", "by hand", 7, 0), 0) << strerror(errno);
  const bool root = ::geteuid() == 0;
  // As root, giving the file to another user shows whether the save leaves it owned by the root
  // writer instead.
  if (root) {
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  }
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  const std::string acl_before = attribute_of(path, "system.posix_acl_access");

  ASSERT_TRUE(sys::write_file_atomically(path, "new\n"));
  EXPECT_EQ(sys::read_file(path).value(), "new\n");
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  // 07777 takes in the set-id and sticky bits as well as the permission bits.
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
  EXPECT_EQ(after.st_uid, before.st_uid) << "the file stays its owner's";
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(attribute_of(path, "system.posix_acl_access"), acl_before);
  EXPECT_EQ(attribute_of(path, "user.origin"), "by hand");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

// The rows follow the kernel's protected-link rule for a sticky, world-writable folder: a link
// there is followed only when it belongs to the follower, here root, or to the folder's owner.
TEST(AtomicWrite, ALinkInASharedStickyFolderIsFollowedOnlyWhereTheKernelWouldFollowIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "links of other users need root to be made";
  TempFolder folder("velmora-files-planted");
  const auto shared = folder.path() / "shared";
  std::filesystem::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);  // the shared folder's owner
  const auto mine = folder.path() / "mine.txt";
  const struct {
    const char* link;
    uid_t owner;
    bool followed;
  } rows[] = {
      {"planted.pgn", 4242, false},  // another user's: it must not choose which of our files is replaced
      {"own.pgn", 0, true},
      {"folder-owners.pgn", 65534, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.link);
    // Each row starts from a fresh "mine\n", so a save in an earlier row cannot decide this row's
    // check.
    ASSERT_TRUE(sys::write_file_atomically(mine, "mine\n"));
    const auto link = shared / r.link;
    std::filesystem::create_symlink(mine, link);
    // lchown changes the owner of the link itself, not of the file it names.
    ASSERT_EQ(::lchown(link.c_str(), r.owner, r.owner), 0);
    auto written = sys::write_file_atomically(link, "saved\n");
    if (r.followed) {
      EXPECT_TRUE(written) << written.error();
      EXPECT_EQ(sys::read_file(mine).value(), "saved\n");
    } else {
      // The refusal names the link, and mine.txt keeps its old text.
      EXPECT_EQ(written ? "" : written.error(), "open " + link.string() + ": Permission denied (os error 13)");
      EXPECT_EQ(sys::read_file(mine).value(), "mine\n");
    }
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(link)));
  }
}

TEST(AtomicWrite, ANameNearTheLimitIsSavedAndADeadWritersLeftoverSwept) {
  TempFolder folder("velmora-files-long");
  // A name of 250 bytes ending in two-byte characters; and one of the key store's.
  const std::string long_name = std::string(236, 'g') + "\u00e7\u00e7\u00e7\u00e7\u00e7.pgn";
  // 236 one-byte letters, five two-byte characters (10 bytes) and ".pgn" (4 bytes) make 250, close
  // to the usual 255-byte limit on one name, which the save must still handle.
  ASSERT_EQ(long_name.size(), 250u);
  for (const std::string& name : {long_name, std::string("registry.json")}) {
    SCOPED_TRACE(name.size());
    const auto path = folder.path() / name;
    auto written = sys::write_file_atomically(path, "old\n");
    ASSERT_TRUE(written) << written.error();
    ASSERT_TRUE(sys::write_file_atomically(path, "new\n"));
    EXPECT_EQ(sys::read_file(path).value(), "new\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
    // A writer that dies mid-write (a size limit's signal) leaves its temporary file.
    const pid_t child = ::fork();
    if (child == 0) {
      // A one-byte file size limit: writing past it raises SIGXFSZ, whose default action ends the
      // child in the middle of the save.
      const rlimit limit{1, 1};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      (void)sys::write_file_atomically(path, "a longer text than one byte\n");
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child must have died by the signal rather than reached _exit, or no leftover would
    // exist.
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2) << "no leftover to sweep";
    // The sweep gets only the target's path and must find the dead writer's temporary file beside
    // it, leaving the saved file alone.
    sys::remove_dead_writers_files(path);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "the sweep missed it";
    EXPECT_EQ(sys::read_file(path).value(), "new\n");
    // Removed so that the next name's counts start from an empty folder.
    std::filesystem::remove(path);
  }
}

// A game of the given length whose bytes differ from any other length's.
std::string game_text(size_t length) {
  // Repeats a move line tagged with the running length, then cuts the text to exactly `length`
  // bytes, usually in the middle of a line.
  std::string text;
  while (text.size() < length) text += "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 " + std::to_string(text.size()) + "\n";
  text.resize(length);
  return text;
}

// The save of a longer game into a folder that refuses a temporary file, on a disk that fills
// part way: the error, then whether the old game is still there byte for byte.
std::string save_longer_game_in_place(const std::filesystem::path& path, const std::string& old_game) {
  // 10000 bytes over the 2801-byte old game, so the save must grow the file.
  auto saved = sys::write_file_atomically(path, game_text(10000));
  std::string report = saved ? "saved" : saved.error();
  auto now = sys::read_file(path);
  // A failed read counts as changed.
  report += now && *now == old_game ? "\nold game whole" : "\nold game changed";
  return report;
}

// The old file can stay whole only if space for the longer text is reserved before any byte is
// overwritten; the expected error names posix_fallocate.
TEST(InPlaceWrite, AFullDiskLeavesTheOldFileWhole) {
  TempFolder folder("velmora-files-full");
  ::chmod(folder.path().c_str(), 0755);  // the unprivileged writer must reach the folder below
  const auto locked = folder.path() / "locked";
  std::filesystem::create_directory(locked);
  const auto path = locked / "game.pgn";
  const std::string old_game = game_text(2801);
  // A small tmpfs filled to the brim, mounted in a mount namespace of the child's own.
  const auto report = in_child_as_nobody(
      [&]() -> std::string {
        if (::geteuid() != 0) return "skip: mounting a tmpfs needs root";
        // The mount namespace belongs to the child, so the tmpfs goes away when the child exits,
        // and the parent then cleans up the plain folder.
        if (::unshare(CLONE_NEWNS) != 0) return "skip: no mount namespace: " + std::string(strerror(errno));
        // Making / recursively private first keeps the tmpfs mount from spreading to other
        // namespaces.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("velmora-test", locked.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
          return "skip: no tmpfs can be mounted: " + std::string(strerror(errno));
        if (!sys::write_file_atomically(path, old_game)) return "old game not written";
        ::chmod(path.c_str(), 0666);
        // Writes 4096-byte blocks until the tmpfs refuses one, so no free space is left for the
        // longer game.
        const int filler = ::open((locked / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
        const std::string block(4096, 'x');
        while (::write(filler, block.data(), block.size()) > 0) {
        }
        ::close(filler);
        ::chmod(locked.c_str(), 0555);
        // Prepare ends with the folder read-only, so the unprivileged body cannot make a temporary
        // file and must write in place.
        return "";
      },
      [&] { return save_longer_game_in_place(path, old_game); });
  if (report.skipped) GTEST_SKIP() << report.text;
  EXPECT_EQ(report.text, "posix_fallocate " + path.string() + ": No space left on device (os error 28)\nold game whole");
}

// A game in a folder that refuses a temporary file, saved longer in place by an unprivileged
// writer whose process `limit` restricts first: the report of save_longer_game_in_place.
struct LockedSave {
  // Declared first: locked and path below are built from folder, and members are initialised in
  // declaration order.
  TempFolder folder;
  std::filesystem::path locked = folder.path() / "locked";
  std::filesystem::path path = locked / "game.pgn";
  ChildReport report;

  // The whole case runs here: a 2801-byte game at 0666 in a 0555 folder, then `limit` in the child
  // after the privilege drop, returning "" to go on or a skip text.
  LockedSave(const std::string& name, const std::function<std::string()>& limit) : folder(name) {
    ::chmod(folder.path().c_str(), 0755);
    std::filesystem::create_directory(locked);
    const std::string old_game = game_text(2801);
    EXPECT_TRUE(sys::write_file_atomically(path, old_game));
    ::chmod(path.c_str(), 0666);
    ::chmod(locked.c_str(), 0555);
    // After the child returns, the folder is made writable again so TempFolder can remove it.
    report = in_child_as_nobody([] { return std::string(); },
                                [&] {
                                  const std::string refused = limit();
                                  return refused.empty() ? save_longer_game_in_place(path, old_game) : refused;
                                });
    ::chmod(locked.c_str(), 0755);
  }
};

TEST(InPlaceWrite, AFileSizeLimitLeavesTheOldFileWhole) {
  // Ignoring SIGXFSZ turns a write past the limit into an error instead of a kill; 4096 bytes is
  // below the 10000 to reserve, so the reservation fails before anything is overwritten.
  const LockedSave save("velmora-files-limit", [] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return std::string();
  });
  if (save.report.skipped) GTEST_SKIP() << save.report.text;
  EXPECT_EQ(save.report.text, "posix_fallocate " + save.path.string() + ": File too large (os error 27)\nold game whole");
  // Only game.pgn is there: no temporary file could be made, and none is left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(save.locked), {}), 1);
}

// In a sticky folder another user's file cannot be renamed over, so the unprivileged save to
// root's 0666 file must go in place and leave root as its owner.
TEST(InPlaceWrite, AStickyFolderLetsAnotherUsersWritableFileBeSaved) {
  TempFolder folder("velmora-files-sticky");
  ::chmod(folder.path().c_str(), 0755);
  const auto shared = folder.path() / "shared";
  std::filesystem::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  const auto path = shared / "game.pgn";
  ASSERT_TRUE(sys::write_file_atomically(path, game_text(300)));
  ::chmod(path.c_str(), 0666);
  const auto report = in_child_as_nobody(
      [] { return ::geteuid() == 0 ? std::string() : "skip: another user's file needs root to be made"; },
      [&] {
        auto saved = sys::write_file_atomically(path, "1. d4 *\n");
        return saved ? std::string("saved") : saved.error();
      });
  if (report.skipped) GTEST_SKIP() << report.text;
  EXPECT_EQ(report.text, "saved");
  EXPECT_EQ(sys::read_file(path).value(), "1. d4 *\n");
  struct stat st {};
  ::stat(path.c_str(), &st);
  EXPECT_EQ(st.st_uid, 0u) << "the file is still its owner's";
  EXPECT_EQ(st.st_mode & 0777, 0666u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared), {}), 1) << "a temporary file was left";
}

// Where fallocate is not supported (NFSv3, many FUSE mounts) the C library emulates it by reading
// and writing each block: a file open for writing only then fails with EBADF.
TEST(InPlaceWrite, EmulatedSpaceReservationReadsTheFile) {
  const LockedSave save("velmora-files-emulated", []() -> std::string {
    // Loads the system call number; for fallocate the filter returns EOPNOTSUPP, and anything else
    // jumps one step to allow, so posix_fallocate falls back to its emulation.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fallocate, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // An unprivileged process may install a seccomp filter only after it has set no_new_privs.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
      return "skip: no seccomp filter here";
    return "";
  });
  if (save.report.skipped) GTEST_SKIP() << save.report.text;
  // The test requires the emulated reservation to succeed, which needs a descriptor that can read,
  // and the file to end up holding the new game.
  EXPECT_EQ(save.report.text, "saved\nold game changed");
  EXPECT_EQ(sys::read_file(save.path).value(), game_text(10000));
}

TEST(AtomicWrite, NeverReplacesADeviceAFifoOrASocket) {
  TempFolder folder("velmora-files-devices");
  const auto& dir = folder.path();
  // A character device of the test's own, with the null device's numbers.
  const auto device = dir / "null";
  // Making a device node needs privilege; without it the device rows are passed over, and the case
  // reports a skip at its end, after the other rows have run.
  const bool have_device = ::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
  const std::string no_device = have_device ? "" : std::string("mknod: ") + strerror(errno);
  const auto fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto socket_path = dir / "socket";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // snprintf keeps sun_path terminated even when the path is too long to fit.
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Relative links named settings-*.json point at each node beside them.
  for (const char* name : {"null", "fifo", "socket"})
    std::filesystem::create_symlink(name, dir / (std::string("settings-") + name + ".json"));

  // A character device is written to directly and the save succeeds; a FIFO with no reader and a
  // socket refuse the open with "No such device or address" instead of blocking; in each row the
  // node keeps its kind.
  const struct {
    std::filesystem::path path;  // what is saved to
    std::filesystem::path node;  // what must stay as it is
    mode_t kind;
    std::string error;  // "" for a save that succeeds
  } rows[] = {
      {dir / "settings-null.json", device, S_IFCHR, ""},
      {device, device, S_IFCHR, ""},
      {dir / "settings-fifo.json", fifo, S_IFIFO,
       "open " + fifo.string() + ": No such device or address (os error 6)"},  // no reader
      {dir / "settings-socket.json", socket_path, S_IFSOCK,
       "open " + socket_path.string() + ": No such device or address (os error 6)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path.string());
    if (r.kind == S_IFCHR && !have_device) continue;
    auto written = sys::write_file_atomically(r.path, "{\"language\": \"en\"}\n");
    EXPECT_EQ(written ? "" : written.error(), r.error);
    struct stat st {};
    // lstat checks the node itself, which must not have been replaced by a regular file.
    ASSERT_EQ(::lstat(r.node.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, r.kind);
    if (r.kind == S_IFCHR) {
      EXPECT_EQ(st.st_rdev, ::makedev(1, 3));
    }
  }
  // A FIFO that someone reads gets the bytes.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(sys::write_file_atomically(dir / "settings-fifo.json", "bytes"));
  char got[16] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 5);
  EXPECT_EQ(std::string(got), "bytes");
  ::close(reader);
  ::close(listener);
  // Six entries with the device (null, fifo, socket and three links), five without it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), have_device ? 6 : 5) << "a temporary file was left";
  if (!have_device) GTEST_SKIP() << "the device rows need a device node of the test's own: " << no_device;
}

// A FIFO and a character device are refused by their kind rather than read, so the read can
// neither block nor run on without end on /dev/zero; a folder and a missing path give the system's
// error texts.
TEST(ReadRegularFile, RefusesWhatIsNoRegularFile) {
  TempFolder folder("velmora-files-kinds");
  const auto fifo = folder.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto plain = folder.path() / "plain";
  ASSERT_TRUE(sys::write_file_atomically(plain, "bytes"));
  EXPECT_EQ(sys::read_regular_file(plain).value(), "bytes");
  const struct {
    std::filesystem::path path;
    std::string error;
  } rows[] = {
      {fifo, fifo.string() + ": not a regular file"},
      {"/dev/zero", "/dev/zero: not a regular file"},
      {folder.path(), folder.path().string() + ": Is a directory (os error 21)"},
      {folder.path() / "missing", (folder.path() / "missing").string() + ": No such file or directory (os error 2)"},
  };
  for (const auto& r : rows) EXPECT_EQ(sys::read_regular_file(r.path).error(), r.error);
}

TEST(Sha256, MatchesKnownDigestsWholeAndInPieces) {
  EXPECT_EQ(sys::hex_text(sys::sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  sys::Sha256 hasher;
  // Feeding "a" then "bc" must give the digest of "abc"; afterwards, update("abc") must match
  // sha256("abc"), so finish leaves the hasher starting fresh.
  hasher.update("a");
  hasher.update("bc");
  EXPECT_EQ(sys::hex_text(hasher.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  hasher.update("abc");
  EXPECT_EQ(sys::hex_text(hasher.finish()), sys::hex_text(sys::sha256("abc")));
}

TEST(Folders, FollowTheBaseDirectoryRules) {
  struct Saved {
    std::string name;
    std::optional<std::string> value;
  };
  // Each variable's old value is saved and restored afterwards, so later tests see the environment
  // as it was.
  std::vector<Saved> saved;
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
    const char* value = std::getenv(name);
    saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
  }
  ::setenv("HOME", "/home/u", 1);
  ::setenv("XDG_CONFIG_HOME", "", 1);
  ::setenv("XDG_DATA_HOME", "relative/data", 1);
  ::setenv("XDG_STATE_HOME", "/state", 1);
  // An empty XDG_CONFIG_HOME and a relative XDG_DATA_HOME are both ignored in favour of the folder
  // under HOME; an absolute XDG_STATE_HOME is used as given.
  EXPECT_EQ(sys::config_home(), std::filesystem::path("/home/u/.config"));
  EXPECT_EQ(sys::data_home(), std::filesystem::path("/home/u/.local/share"));
  EXPECT_EQ(sys::state_home(), std::filesystem::path("/state"));
  ::unsetenv("HOME");
  // With HOME unset and XDG_CONFIG_HOME still empty, there is no folder to give.
  EXPECT_EQ(sys::config_home(), std::nullopt);
  // EXPECT_EQ does not return on failure, so this restore always runs.
  for (const Saved& s : saved) {
    if (s.value) ::setenv(s.name.c_str(), s.value->c_str(), 1);
    else ::unsetenv(s.name.c_str());
  }
  // The path of the running test binary.
  EXPECT_EQ(sys::program_path().filename(), "sys_files_tests");
}

}  // namespace
