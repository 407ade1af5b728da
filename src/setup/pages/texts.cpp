/*
 * Looks up each interface text by its id in one table of Turkish and English pairs. It also builds
 * the page texts that join a looked-up piece with the product name or a version. Composed texts
 * put a space between parts, except where the next piece begins with its own punctuation.
 */
#include "setup/pages/texts.h"

#include <array>

#include <fmt/format.h>

namespace setup {

namespace {

// One text in both languages; setup_text picks the member by language.
struct TextPair {
  std::string_view turkish;
  std::string_view english;
};

// In the order of `SetupText`.
constexpr std::array<TextPair, 24> TEXTS = {{
    {"Kurulum · sürüm", "Setup · version"},
    {"Kaldırma", "Uninstall"},
    {"Kurulum klasörü", "Install folder"},
    {"Masaüstüne kısayol koy", "Put a shortcut on the desktop"},
    {"Program yalnızca bu kullanıcı için kurulur; yönetici izni gerekmez.",
     "The program is installed for this user only; no administrator rights are needed."},
    {"Bu klasörde kurulu sürüm:", "Installed in this folder: version"},
    {". Üstüne kurulur; ayarlarınız ve motor listeniz korunur.",
     ". It will be replaced; your settings and engine list are kept."},
    {"bu bilgisayardan kaldırılsın mı?", "will be removed from this computer. Continue?"},
    {"Ayarları ve motor listesini de sil", "Also delete the settings and the engine list"},
    {"Kurulum klasörüne sizin koyduğunuz dosyalara dokunulmaz.",
     "Files you put in the install folder yourself are left alone."},
    {"Kurulum tamamlandı.", "The installation is complete."},
    {"Program Başlat menüsünde", "The program is in the Start menu as"},
    {" adıyla durur.", "."},
    {"kaldırıldı.", "has been removed."},
    {"Kaldırma yapılamadı.", "The removal failed."},
    {"Kurulum yapılamadı.", "The installation failed."},
    {"Vazgeç", "Cancel"},
    {"Kur", "Install"},
    {"Kaldır", "Uninstall"},
    {"Kapat", "Close"},
    {"Programı başlat", "Start the program"},
    {"English", "Türkçe"},
    {"Değiştir…", "Change…"},
    {"Programın kurulacağı klasörü seçin", "Choose the folder to install the program into"},
}};

}  // namespace

// Indexes the table by the id's value, so the table must follow SetupText's order; both have 24
// members, and id must be one of them.
std::string_view setup_text(SetupText id, Language language) {
  const TextPair& pair = TEXTS[static_cast<size_t>(id)];
  return language == Language::Turkish ? pair.turkish : pair.english;
}

std::string subtitle_text(const SetupWindowState& state) {
  if (state.mode == SetupMode::Uninstall) return std::string(setup_text(SetupText::UninstallSubtitle, state.language));
  // For example "Setup · version 1.4.0" in English, with the window's version after a space.
  return fmt::format("{} {}", setup_text(SetupText::InstallSubtitle, state.language), state.version);
}

std::string install_note_text(const SetupWindowState& state) {
  if (!state.installed_version) return std::string(setup_text(SetupText::InstallNote, state.language));
  // No space before the end piece, which begins with its full stop: "Installed in this folder:
  // version 1.3. It will be replaced; …".
  return fmt::format("{} {}{}", setup_text(SetupText::InstalledNoteStart, state.language), *state.installed_version,
                     setup_text(SetupText::InstalledNoteEnd, state.language));
}

std::string uninstall_question_text(Language language) {
  return fmt::format("{} {}", PRODUCT_NAME, setup_text(SetupText::UninstallQuestion, language));
}

std::string menu_note_text(Language language) {
  // The quoted name sits between the two pieces, so Turkish can put it before its verb. The
  // English end piece is just the full stop.
  return fmt::format("{} \"{}\"{}", setup_text(SetupText::MenuNoteStart, language), PRODUCT_NAME,
                     setup_text(SetupText::MenuNoteEnd, language));
}

std::string uninstall_done_text(Language language) {
  return fmt::format("{} {}", PRODUCT_NAME, setup_text(SetupText::UninstallDone, language));
}

}  // namespace setup
