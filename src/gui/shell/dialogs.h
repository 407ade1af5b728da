#pragma once
// The desktop's file and folder choosers, modal to a window of ours. UI thread only, after
// `open_display`; without a display they answer none at once.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

class Window;

// Patterns such as "*.pgn" match whatever the letter case; `executables` shows only files that
// may be run (then the patterns are not used).
struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;
  bool executables = false;
};

struct FileDialog {
  std::string title;                // empty: the system's own
  // In order, the first chosen at start; "All files" is an ordinary entry with the pattern "*".
  std::vector<FileFilter> filters;
  bool save = false;                // save: asks before replacing a file
  std::string default_extension;    // save: added to a name typed without one, e.g. "pgn"
  std::string suggested_name;       // save: the name the dialog starts with
  // save: asked when the default extension names an existing file the dialog did not ask about;
  // "{}" is the file's name.
  std::string replace_question = "A file named \"{}\" already exists. Do you want to replace it?";
};

// The chosen file; none when the user cancels.
std::optional<std::filesystem::path> choose_file(const Window* owner, const FileDialog& dialog);

// The chosen folder; none when the user cancels.
std::optional<std::filesystem::path> choose_folder(const Window* owner, const std::string& title);

// "*.pgn" → "*.[pP][gG][nN]": GTK 3's patterns are case-sensitive.
std::string case_free_pattern(std::string_view pattern);

// The path with ".<extension>" added when its name has no extension; as it is otherwise.
std::filesystem::path with_default_extension(const std::filesystem::path& path, std::string_view extension);

}  // namespace shell
