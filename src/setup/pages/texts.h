/*
 * Declares the text ids, the lookup by id and language, and the functions that compose page texts
 * from looked-up pieces.
 */
#pragma once
// The installer's interface texts in Turkish and English.
#include <cstdint>
#include <string>
#include <string_view>

#include "setup/window_state.h"

namespace setup {

// The product name the composed texts put around their pieces.
inline constexpr std::string_view PRODUCT_NAME = "Brackwyn Chess";

// Each id's value is its index into the table of text pairs, so the order here fixes which pair
// each name gets.
enum class SetupText : uint8_t {
  InstallSubtitle,
  UninstallSubtitle,
  FolderLabel,
  DesktopCheckbox,
  InstallNote,
  InstalledNoteStart,
  InstalledNoteEnd,
  UninstallQuestion,
  RemoveSettingsCheckbox,
  UninstallNote,
  InstallDone,
  MenuNoteStart,
  MenuNoteEnd,
  UninstallDone,
  UninstallFailed,
  InstallFailed,
  Cancel,
  Install,
  Uninstall,
  Close,
  StartProgram,
  LanguageToggle,
  Change,
  FolderDialogTitle,
};

std::string_view setup_text(SetupText id, Language language);

// The composed texts of the pages.
std::string subtitle_text(const SetupWindowState& state);
std::string install_note_text(const SetupWindowState& state);
std::string uninstall_question_text(Language language);
std::string menu_note_text(Language language);
std::string uninstall_done_text(Language language);

}  // namespace setup
