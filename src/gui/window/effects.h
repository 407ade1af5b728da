#pragma once
// The work an action hands back to the window: file dialogs, reading and writing PGN files, the
// clipboard and starting an engine detection. The windowing system is reached only through
// EffectHost, so this runs the same against GTK and against a test's scripted host.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/app/app.h"

namespace window {

// One entry of a file dialog's filter list. Patterns are globs matched without regard to ASCII
// case; `executables` matches every executable file instead.
struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;
  bool executables = false;
};

struct FileRequest {
  bool save = false;
  std::vector<FileFilter> filters;  // the kind's own, then "All files"
  std::optional<std::string> default_extension;  // added to a saved name that has none
};

class EffectHost {
 public:
  virtual ~EffectHost() = default;
  // A modal file dialog; none when cancelled or failed. A save dialog asks nothing about
  // existing files: the question comes after the extension is added, for the final name.
  virtual std::optional<std::filesystem::path> choose_file(const FileRequest& request) = 0;
  // A modal question whether the existing file may be replaced.
  virtual bool confirm_overwrite(const std::filesystem::path& path, texts::Language language) = 0;
  virtual void set_clipboard_text(const std::string& text) = 0;
  // The clipboard's text; none when it holds no text.
  virtual std::optional<std::string> clipboard_text() = 0;
};

// The dialog for an effect that chooses a file, in the state's language.
FileRequest file_request(app::Effect::Kind kind, texts::Language language);

// "*.pgn" as "*.[pP][gG][nN]": a glob that matches the name in any ASCII case.
std::string case_insensitive_glob(std::string_view pattern);

// The name with ".{extension}" added when its last component has no extension.
std::filesystem::path with_default_extension(const std::filesystem::path& path, std::string_view extension);

// The overwrite question, in the state's language.
std::string overwrite_question(texts::Language language, const std::filesystem::path& path);

// Does the effect's work and changes the state with its result; failures go to the status line.
void run_effect(app::App& app, app::Effect effect, EffectHost& host);

}  // namespace window
