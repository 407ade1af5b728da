#include "sys/files.h"

#include "sys/pid.h"
#include "sys/process.h"

#include <cerrno>
#include <charconv>
#include <limits>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace sys {

namespace fs = std::filesystem;

namespace {

std::expected<std::string, std::string> read_all(int fd, const fs::path& path) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    auto got = read_some(fd, buffer, sizeof buffer);
    if (!got) return std::unexpected(fmt::format("{}: {}", path.string(), os_error_text(got.error())));
    if (*got == 0) return bytes;
    bytes.append(buffer, *got);
  }
}

// 0, or the errno of the write that failed.
int write_bytes(int fd, std::string_view rest) {
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    rest.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// The kernel's rule for links in sticky world-writable folders (fs.protected_symlinks), kept here
// because links are followed by hand: there, only the follower's own link or the folder owner's
// is followed, so a link another user planted in a shared folder cannot choose which of our files
// is replaced.
bool may_follow(const fs::path& link, const struct stat& link_info) {
  const fs::path folder_path = link.has_parent_path() ? link.parent_path() : fs::path(".");
  struct stat folder {};
  if (::stat(folder_path.c_str(), &folder) != 0) return true;  // the kernel's own calls then fail
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return !shared || link_info.st_uid == ::geteuid() || link_info.st_uid == folder.st_uid;
}

// Where the bytes of a write must land: a symbolic link is followed to its last target (which
// may not exist yet), so the link stays and the file it names gets the new bytes.
std::expected<fs::path, FileWriteError> write_target(const fs::path& path) {
  fs::path target = path;
  for (int hops = 0; hops < 40; ++hops) {  // the kernel's own limit before ELOOP
    struct stat link {};
    if (::lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return target;
    // Refused as the kernel refuses the open through such a link.
    if (!may_follow(target, link)) return std::unexpected(FileWriteError{"open", target, EACCES});
    std::error_code error;
    fs::path next = fs::read_symlink(target, error);
    if (error) return std::unexpected(FileWriteError{"readlink", target, error.value()});
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return std::unexpected(FileWriteError{"open", path, ELOOP});
}

// The start of a file's temporary names: the file's name, cut (between characters) where
// "{name}.tmp{pid}" would pass the 255-byte limit of a name. The sweep of dead writers' files
// finds them by it.
std::string temporary_stem(const fs::path& path) {
  constexpr size_t ROOM = 255 - 4 - 10;  // ".tmp" and the longest pid
  std::string name = path.filename().string();
  if (name.size() <= ROOM) return name;
  size_t cut = ROOM;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  name.resize(cut);
  return name;
}

fs::path temporary_path(const fs::path& path) {
  return path.parent_path() / fmt::format("{}.tmp{}", temporary_stem(path), ::getpid());
}

constexpr const char* ACL_ATTRIBUTE = "system.posix_acl_access";

// Who may do what with a file: what a new file must get to stand in for it.
struct Permissions {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  std::optional<std::string> acl;
  std::vector<std::pair<std::string, std::string>> user_attributes;
};

// The value of one extended attribute; none when it went meanwhile or cannot be read.
std::optional<std::string> attribute(int fd, const char* name) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return std::nullopt;
    std::string value(static_cast<size_t>(size), '\0');
    const ssize_t got = ::fgetxattr(fd, name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<size_t>(got));
      return value;
    }
    if (errno != ERANGE) return std::nullopt;  // ERANGE: it grew meanwhile
  }
  return std::nullopt;
}

// None when the attributes cannot be listed or read: a new file could not carry them.
std::optional<Permissions> permissions_of(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  Permissions p{info.st_uid, info.st_gid, static_cast<mode_t>(info.st_mode & 07777), std::nullopt, {}};
  std::string names;
  for (int attempt = 0;; ++attempt) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0 && (errno == ENOTSUP || errno == ENOSYS)) return p;  // a file system without them
    if (size < 0 || attempt == 4) return std::nullopt;
    names.assign(static_cast<size_t>(size), '\0');
    const ssize_t got = ::flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<size_t>(got));
      break;
    }
    if (errno != ERANGE) return std::nullopt;
  }
  for (size_t at = 0; at < names.size();) {
    const std::string name(names.c_str() + at);
    at += name.size() + 1;
    if (name != ACL_ATTRIBUTE && !name.starts_with("user.")) continue;
    auto value = attribute(fd, name.c_str());
    if (!value) return std::nullopt;
    if (name == ACL_ATTRIBUTE) p.acl = std::move(*value);
    else p.user_attributes.emplace_back(name, std::move(*value));
  }
  return p;
}

// What giving a new file the permissions came to: done, not ours to give (a group we are not in,
// an attribute the file system refuses), or a failure of the call named.
struct Given {
  enum { Done, NotOurs, Failed } result = Done;
  const char* call = "";
  int code = 0;
};

Given refused(const char* call, int code) {
  const bool not_ours = code == EPERM || code == EACCES || code == ENOTSUP || code == EOPNOTSUPP;
  return {not_ours ? Given::NotOurs : Given::Failed, call, code};
}

// Gives a new file (still private to us) the permissions of the file it stands in for. The mode
// comes last: the owner's change clears set-id bits, and with an ACL it sets the mask.
Given give_permissions(int fd, const Permissions& p) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return {Given::Failed, "fstat", errno};
  if ((now.st_uid != p.owner || now.st_gid != p.group) && ::fchown(fd, p.owner, p.group) != 0)
    return refused("fchown", errno);
  if (p.acl) {
    if (::fsetxattr(fd, ACL_ATTRIBUTE, p.acl->data(), p.acl->size(), 0) != 0) return refused("fsetxattr", errno);
  } else if (::fremovexattr(fd, ACL_ATTRIBUTE) != 0 && errno != ENODATA && errno != ENOTSUP) {
    return refused("fremovexattr", errno);  // one the folder's default ACL gave grants what the old file did not
  }
  for (const auto& [name, value] : p.user_attributes)
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) return refused("fsetxattr", errno);
  if (::fchmod(fd, p.mode) != 0) return refused("fchmod", errno);
  return {};
}

// No temporary file can be made beside the file (a folder the user may not write, or another
// user's file in a sticky folder), or the file's permissions could not be given to one, but the
// file itself is writable: then it is rewritten where it stands, through `fd`, open for reading
// and writing where the user may read it (posix_fallocate's emulation on file systems without
// fallocate reads the file). The new length is reserved first, so a full disk or a size limit
// refuses the save before the first old byte is overwritten.
std::expected<void, FileWriteError> rewrite_in_place(Fd fd, const fs::path& path, std::string_view bytes) {
  auto fail = [&](std::string_view call, int code) {
    return std::unexpected(FileWriteError{std::string(call), path, code});
  };
  struct stat old {};
  if (::fstat(fd.get(), &old) != 0) return fail("fstat", errno);
  if (!bytes.empty()) {
    int code;
    while ((code = ::posix_fallocate(fd.get(), 0, static_cast<off_t>(bytes.size()))) == EINTR) {
    }
    if (code != 0) {
      // A reservation that stopped part way may have lengthened the file with zeros: cut them off.
      struct stat now {};
      const bool lengthened = ::fstat(fd.get(), &now) == 0 && now.st_size != old.st_size;
      if (lengthened && ::ftruncate(fd.get(), old.st_size) != 0) return fail("ftruncate", errno);
      return fail("posix_fallocate", code);
    }
  }
  // Written over the old bytes, then cut to length: a shorter text needs no new disk space.
  if (::lseek(fd.get(), 0, SEEK_SET) != 0) return fail("lseek", errno);
  if (const int code = write_bytes(fd.get(), bytes)) return fail("write", code);
  if (::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0) return fail("ftruncate", errno);
  if (::fsync(fd.get()) != 0) return fail("fsync", errno);
  if (::close(fd.release()) != 0) return fail("close", errno);
  return {};
}

// An older copy written where it stands keeps its own permissions, narrowed to the original's.
bool narrow_to(int fd, const Permissions& original) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return false;
  const mode_t mode = now.st_mode & original.mode & 07777;
  return mode == (now.st_mode & 07777) || ::fchmod(fd, mode) == 0;
}

// What a new file gets: exactly `mode` (the suite's own files), what open(0666) gives under the
// umask (a user's file), or the permissions of the file it copies.
struct NewFile {
  std::optional<unsigned> mode;
  const fs::path* copy_of = nullptr;
};

// A character device or a FIFO (a link to /dev/null, say) is written into, as editors do: renaming
// a file over it would replace the device. Anything else that is no regular file is refused.
std::expected<void, FileWriteError> write_into_special(const fs::path& path, const struct stat& kind,
                                                       std::string_view bytes) {
  if (S_ISDIR(kind.st_mode)) return std::unexpected(FileWriteError{"open", path, EISDIR});
  if (!S_ISCHR(kind.st_mode) && !S_ISFIFO(kind.st_mode) && !S_ISSOCK(kind.st_mode))
    return std::unexpected(FileWriteError{"open", path, EOPNOTSUPP});  // a disk's block device
  // Not waiting: a FIFO nobody reads gives ENXIO instead of a stalled save (a socket gives it too).
  Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return std::unexpected(FileWriteError{"open", path, errno});
  auto fail = [&](std::string_view call, int code) {
    return std::unexpected(FileWriteError{std::string(call), path, code});
  };
  struct stat now {};
  if (::fstat(fd.get(), &now) != 0) return fail("fstat", errno);
  if (!S_ISCHR(now.st_mode) && !S_ISFIFO(now.st_mode)) return fail("open", EINVAL);
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return fail("fcntl", errno);
  if (const int code = write_bytes(fd.get(), bytes)) return fail("write", code);
  if (::close(fd.release()) != 0) return fail("close", errno);
  return {};
}

}  // namespace

std::expected<std::string, std::string> read_file(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(fmt::format("{}: {}", path.string(), os_error_text(errno)));
  return read_all(fd.get(), path);
}

std::expected<std::string, std::string> read_regular_file(const fs::path& path) {
  auto bytes = read_regular_file_if_present(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (!*bytes) return std::unexpected(fmt::format("{}: {}", path.string(), os_error_text(ENOENT)));
  return std::move(**bytes);
}

std::expected<std::optional<std::string>, std::string> read_regular_file_if_present(const fs::path& path) {
  return read_small_regular_file(path, std::numeric_limits<size_t>::max());
}

std::expected<std::optional<std::string>, std::string> read_small_regular_file(const fs::path& path, size_t limit) {
  // Opened without waiting, so a FIFO with no writer cannot stall the open itself.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid() && errno == ENOENT) return std::nullopt;
  if (!fd.valid()) return std::unexpected(fmt::format("{}: {}", path.string(), os_error_text(errno)));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(fmt::format("{}: {}", path.string(), os_error_text(errno)));
  if (S_ISDIR(info.st_mode)) return std::unexpected(fmt::format("{}: {}", path.string(), os_error_text(EISDIR)));
  if (!S_ISREG(info.st_mode)) return std::unexpected(fmt::format("{}: not a regular file", path.string()));
  const auto too_large = [&] { return std::unexpected(fmt::format("{}: larger than {} bytes", path.string(), limit)); };
  if (static_cast<uint64_t>(info.st_size) > limit) return too_large();
  // Bounded while it is read too: the file may grow meanwhile.
  std::string bytes;
  char buffer[65536];
  for (;;) {
    auto got = read_some(fd.get(), buffer, sizeof buffer);
    if (!got) return std::unexpected(fmt::format("{}: {}", path.string(), os_error_text(got.error())));
    if (*got == 0) return std::optional<std::string>(std::move(bytes));
    if (*got > limit - bytes.size()) return too_large();
    bytes.append(buffer, *got);
  }
}

void remove_dead_writers_files(const fs::path& path) {
  const std::string prefix = temporary_stem(path) + ".tmp";
  std::error_code error;
  for (fs::directory_iterator entry(path.parent_path(), error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
    const char* digits = name.data() + prefix.size();
    int pid = 0;
    const auto [stop, parsed] = std::from_chars(digits, name.data() + name.size(), pid);
    if (parsed != std::errc() || stop != name.data() + name.size() || *digits == '+' || *digits == '-') continue;
    if (process_has_ended(pid)) ::unlink(entry->path().c_str());
  }
}

namespace {

// The file for writing, as a shell's redirection opens it: a file the user may not write is
// refused here, never replaced. Read and write where the user may read it.
Fd open_for_writing(const fs::path& path) {
  constexpr int FLAGS = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  Fd fd(::open(path.c_str(), O_RDWR | FLAGS));
  if (!fd.valid() && errno == EACCES) fd = Fd(::open(path.c_str(), O_WRONLY | FLAGS));
  return fd;
}

std::expected<void, FileWriteError> write_file(const fs::path& given, std::string_view bytes, const NewFile& new_file) {
  auto target = write_target(given);
  if (!target) return std::unexpected(target.error());
  const fs::path& path = *target;
  struct stat old {};
  const bool exists = ::stat(path.c_str(), &old) == 0;
  // Only a regular file or a missing name is ever renamed over.
  if (exists && !S_ISREG(old.st_mode)) return write_into_special(path, old, bytes);

  Fd old_fd;
  std::optional<Permissions> kept;  // what the new file must get; none: it cannot be told
  if (exists) {
    old_fd = open_for_writing(path);
    if (!old_fd.valid()) return std::unexpected(FileWriteError{"open", path, errno});
    struct stat now {};
    if (::fstat(old_fd.get(), &now) != 0) return std::unexpected(FileWriteError{"fstat", path, errno});
    if (!S_ISREG(now.st_mode)) return std::unexpected(FileWriteError{"open", path, EINVAL});  // changed meanwhile
    kept = permissions_of(old_fd.get());
  }
  // A copy takes its original's permissions, new or not; never more than the original gave.
  std::optional<Permissions> copied;
  if (new_file.copy_of) {
    Fd original(::open(new_file.copy_of->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (original.valid()) copied = permissions_of(original.get());
  }
  const bool private_at_first = exists || copied;
  const unsigned create_mode = private_at_first ? 0600 : new_file.mode.value_or(0666);

  const fs::path temporary = temporary_path(path);
  constexpr int CREATE = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
  Fd fd(::open(temporary.c_str(), CREATE, create_mode));
  int code = fd.valid() ? 0 : errno;
  std::string_view call = "open";
  if (code == EEXIST) {
    // A dead writer's of the same pid: made anew, as its mode and owner are not ours to keep.
    if (::unlink(temporary.c_str()) != 0) {
      code = errno;
      call = "unlink";
    } else {
      fd = Fd(::open(temporary.c_str(), CREATE, create_mode));
      code = fd.valid() ? 0 : errno;
    }
  }
  if (!fd.valid()) {
    if ((code == EACCES || code == EPERM || code == ENAMETOOLONG) && exists) {
      if (copied && !narrow_to(old_fd.get(), *copied)) return std::unexpected(FileWriteError{"fchmod", path, errno});
      return rewrite_in_place(std::move(old_fd), path, bytes);
    }
    return std::unexpected(FileWriteError{std::string(call), temporary, code});
  }
  auto fail = [&](std::string_view failed, int error) {
    ::unlink(temporary.c_str());
    return std::unexpected(FileWriteError{std::string(failed), failed == "rename" ? path : temporary, error});
  };
  if (const int error = write_bytes(fd.get(), bytes)) return fail("write", error);
  if (copied) {
    const Given given = give_permissions(fd.get(), *copied);
    if (given.result == Given::Failed) return fail(given.call, given.code);
    if (given.result == Given::NotOurs) {
      // Owner and group not ours to give: the copy is ours, with only the owner's part of the mode.
      if (::fremovexattr(fd.get(), ACL_ATTRIBUTE) != 0 && errno != ENODATA && errno != ENOTSUP)
        return fail("fremovexattr", errno);
      if (::fchmod(fd.get(), copied->mode & 0700) != 0) return fail("fchmod", errno);
    }
  } else if (exists) {
    const Given given = kept ? give_permissions(fd.get(), *kept) : Given{Given::NotOurs};
    if (given.result == Given::Failed) return fail(given.call, given.code);
    if (given.result == Given::NotOurs) {
      // The new file could not stand in for the old one: the old one is written where it stands.
      ::unlink(temporary.c_str());
      return rewrite_in_place(std::move(old_fd), path, bytes);
    }
  } else if (new_file.mode && ::fchmod(fd.get(), *new_file.mode) != 0) {
    return fail("fchmod", errno);
  }
  if (::fsync(fd.get()) != 0) return fail("fsync", errno);
  if (::close(fd.release()) != 0) return fail("close", errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    // A sticky folder lets no one rename over another user's file, yet the file may be writable.
    if ((error == EACCES || error == EPERM) && exists) {
      ::unlink(temporary.c_str());
      if (copied && !narrow_to(old_fd.get(), *copied)) return std::unexpected(FileWriteError{"fchmod", path, errno});
      return rewrite_in_place(std::move(old_fd), path, bytes);
    }
    return fail("rename", error);
  }
  return {};
}

}  // namespace

std::expected<void, FileWriteError> replace_file(const fs::path& path, std::string_view bytes, unsigned mode) {
  return write_file(path, bytes, NewFile{mode});
}

std::expected<void, FileWriteError> replace_user_file(const fs::path& path, std::string_view bytes) {
  return write_file(path, bytes, NewFile{});
}

std::expected<void, FileWriteError> replace_file_as_copy(const fs::path& path, std::string_view bytes,
                                                         const fs::path& original) {
  return write_file(path, bytes, NewFile{std::nullopt, &original});
}

namespace {

std::expected<void, std::string> described(const std::expected<void, FileWriteError>& written) {
  if (!written) {
    const FileWriteError& e = written.error();
    return std::unexpected(fmt::format("{} {}: {}", e.call, e.path.string(), os_error_text(e.code)));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> write_file_atomically(const fs::path& path, std::string_view bytes,
                                                       unsigned mode) {
  return described(replace_file(path, bytes, mode));
}

std::expected<void, std::string> write_user_file_atomically(const fs::path& path, std::string_view bytes) {
  return described(replace_user_file(path, bytes));
}

}  // namespace sys
