#pragma once
// The work an action hands back to the window: file dialogs, reading and writing PGN files, the
// clipboard and starting an engine detection. The windowing system is reached only through
// EffectHost, so this runs the same against GTK and against a test's scripted host.
#include <filesystem>
#include <optional>
#include <string>

#include "gui/app/app.h"
#include "gui/shell/dialogs.h"

namespace window {

class EffectHost {
 public:
  virtual ~EffectHost() = default;
  // A modal file dialog; none when cancelled or failed. A save dialog gives the final name: the
  // default extension added, and a replacement of an existing file agreed to.
  virtual std::optional<std::filesystem::path> choose_file(const shell::FileDialog& dialog) = 0;
  virtual void set_clipboard_text(const std::string& text) = 0;
  // The clipboard's text; none when it holds no text.
  virtual std::optional<std::string> clipboard_text() = 0;
};

// The dialog for an effect that chooses a file, in the state's language.
shell::FileDialog file_dialog(app::Effect::Kind kind, texts::Language language);

// Does the effect's work and changes the state with its result; failures go to the status line.
void run_effect(app::App& app, app::Effect effect, EffectHost& host);

}  // namespace window
