/*
 * Turns the window state into clickable areas and maps clicks, keys and actions onto it. Clicks
 * and keys yield an action; perform_setup_action toggles the flag that action names, then hands it
 * to the install or uninstall handler, which runs the work and moves the state to the Done or
 * Failed page.
 */
#include "setup/pages/layout.h"

#include <array>
#include <utility>

#include "setup/install.h"
#include "setup/pages/texts.h"
#include "setup/record.h"
#include "setup/uninstall.h"
#include "sys/text.h"

namespace setup {

namespace {

struct Button {
  uint8_t action;
  SetupText label;
};

// Left to right, with the page's forward action last, at the right edge. The Failed page, like an
// uninstall's Done page, offers only Close.
std::vector<Button> bottom_buttons(const SetupWindowState& state) {
  const bool install = state.mode == SetupMode::Install;
  switch (state.page) {
    case SetupPage::Ask:
      return {{CLOSE, SetupText::Cancel}, {RUN_NOW, install ? SetupText::Install : SetupText::Uninstall}};
    case SetupPage::Done:
      if (install) return {{CLOSE, SetupText::Close}, {START_PROGRAM, SetupText::StartProgram}};
      return {{CLOSE, SetupText::Close}};
    case SetupPage::Failed:
      break;
  }
  return {{CLOSE, SetupText::Close}};
}

// A success clears any earlier error text, so the Done page carries none; a failure keeps the
// message for the Failed page to show.
void set_done(SetupWindowState& state, const std::expected<void, std::string>& outcome) {
  state.page = outcome ? SetupPage::Done : SetupPage::Failed;
  state.error = outcome ? std::string() : outcome.error();
}

}  // namespace

std::vector<LayoutArea> layout_areas(const SetupWindowState& state, float s) {
  const float W = PAGE_WIDTH * s, H = PAGE_HEIGHT * s, M = 24 * s;
  std::vector<LayoutArea> areas;
  const std::vector<Button> buttons = bottom_buttons(state);
  const float n = static_cast<float>(buttons.size());
  // Right-aligns a row of 150-wide buttons with 10 between them. At scale 1 two buttons start at
  // 560 - 24 - 300 - 10 = 226, span 226–376 and 386–536, and end at the right margin.
  float x = W - M - n * 150 * s - (n - 1) * 10 * s;
  for (const Button& button : buttons) {
    areas.push_back({x, H - M - 34 * s, 150 * s, 34 * s, button.action,
                     std::string(setup_text(button.label, state.language))});
    x += 160 * s;
  }
  areas.push_back({W - M - 96 * s, M, 96 * s, 28 * s, SWITCH_LANGUAGE,
                   std::string(setup_text(SetupText::LanguageToggle, state.language))});
  if (state.page == SetupPage::Ask) {
    if (state.mode == SetupMode::Install) {
      areas.push_back({W - M - 110 * s, 126 * s, 110 * s, 32 * s, CHOOSE_FOLDER,
                       std::string(setup_text(SetupText::Change, state.language))});
      areas.push_back({M, 176 * s, W - 2 * M, 24 * s, SWITCH_DESKTOP, {}});
    } else {
      areas.push_back({M, 164 * s, W - 2 * M, 24 * s, SWITCH_REMOVE_SETTINGS, {}});
    }
  }
  return areas;
}

std::optional<uint8_t> click_action(const SetupWindowState& state, float scale, float x, float y) {
  for (const LayoutArea& area : layout_areas(state, scale))
    if (area.x <= x && x < area.x + area.width && area.y <= y && y < area.y + area.height) return area.action;
  return std::nullopt;
}

// Escape always closes. Enter takes the page's forward step: run on Ask, start the program after
// an install, else close.
std::optional<uint8_t> key_action(const SetupWindowState& state, SetupKey key) {
  if (key == SetupKey::Escape) return CLOSE;
  if (state.page == SetupPage::Ask) return RUN_NOW;
  if (state.page == SetupPage::Done && state.mode == SetupMode::Install) return START_PROGRAM;
  return CLOSE;
}

std::filesystem::path chosen_install_folder(const std::filesystem::path& chosen) {
  std::filesystem::path folder = chosen;
  while (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
  if (sys::equal_ascii_case(folder.filename().string(), "velmora")) return folder;
  return folder / "velmora";
}

ActionHandler install_actions(const Payload& payload, std::string_view stub) {
  // The payload is held by reference and the stub view points at the caller's bytes, hence the
  // lifetime rule in the header.
  return [&payload, stub](SetupWindowState& state, uint8_t action, SetupServices& services) {
    switch (action) {
      case CHOOSE_FOLDER: {
        const auto chosen = services.choose_folder(std::string(setup_text(SetupText::FolderDialogTitle, state.language)));
        if (!chosen || chosen->empty()) return false;
        state.install_folder = chosen_install_folder(*chosen);
        const auto record = read_install_record(state.install_folder);
        // The version already in the chosen folder, for the install note; none when its record
        // can't be read.
        state.installed_version = record ? std::optional(record->version) : std::nullopt;
        return false;
      }
      case RUN_NOW: {
        // Only from the Ask page, so a run never repeats once a result is showing.
        if (state.page != SetupPage::Ask) return false;
        auto locations = resolve_locations(state.install_folder);
        if (!locations) {
          // Unresolvable locations go straight to the Failed page with their message, and nothing
          // is installed.
          set_done(state, std::unexpected(locations.error()));
          return false;
        }
        set_done(state, run_install(*locations, payload, stub, state.language, state.desktop_shortcut));
        return false;
      }
      case START_PROGRAM:
        services.start_program(state.install_folder / "velmora", state.install_folder);
        return true;
      case CLOSE:
        return true;
      default:
        return false;
    }
  };
}

ActionHandler uninstall_actions() {
  return [](SetupWindowState& state, uint8_t action, SetupServices&) {
    // START_PROGRAM only closes here; nothing is started after an uninstall.
    if (action == START_PROGRAM || action == CLOSE) return true;
    if (action != RUN_NOW || state.page != SetupPage::Ask) return false;
    auto locations = resolve_locations(state.install_folder);
    if (!locations) {
      set_done(state, std::unexpected(locations.error()));
      return false;
    }
    set_done(state, run_uninstall(*locations, state.remove_settings));
    return false;
  };
}

bool perform_setup_action(SetupWindowState& state, uint8_t action, const ActionHandler& handler,
                          SetupServices& services) {
  // Every action is passed to the handler after these toggles. Both handlers return false for the
  // toggles, so the window stays open.
  if (action == SWITCH_LANGUAGE)
    state.language = state.language == Language::Turkish ? Language::English : Language::Turkish;
  if (action == SWITCH_DESKTOP) state.desktop_shortcut = !state.desktop_shortcut;
  if (action == SWITCH_REMOVE_SETTINGS) state.remove_settings = !state.remove_settings;
  return handler ? handler(state, action, services) : false;
}

}  // namespace setup
