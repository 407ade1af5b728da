/*
 * Runs the setup's one window. It opens the display and paints the current page from the state.
 * Left clicks, Enter and Escape become page actions, and perform_setup_action runs each of them
 * with services for choosing a folder and starting a program. When an action reports the run is
 * over, the window closes and the final state returns.
 */
#include "setup/window/window.h"

#include <array>
#include <utility>
#include <vector>

#include "gui/icon/icon.h"
#include "gui/shell/dialogs.h"
#include "gui/shell/window.h"
#include "setup/pages/paint.h"
#include "setup/pages/texts.h"
#include "sys/detached.h"

namespace setup {

namespace {

class WindowServices : public SetupServices {
 public:
  // Holds a reference to the caller's pointer, not a copy of it. That pointer is still null when
  // the services are made and is set only once the window opens, so choose_folder gets the open
  // window as its owner.
  explicit WindowServices(const shell::Window*& window) : window_(window) {}
  std::optional<std::filesystem::path> choose_folder(const std::string& title) override {
    return shell::choose_folder(window_, title);
  }
  void start_program(const std::filesystem::path& program, const std::filesystem::path& folder) override {
    // The child gets only its file name as its one argument and starts in the given folder; the
    // spawn's result is dropped.
    const std::array<std::string, 1> args = {program.filename().string()};
    (void)sys::spawn_detached(program, args, folder);
  }

 private:
  const shell::Window*& window_;
};

std::vector<canvas::PixelBitmap> icon_pictures() {
  std::vector<canvas::PixelBitmap> pictures;
  for (const uint32_t size : {16u, 32u, 48u, 64u}) {
    auto bitmap = canvas::create_bitmap(size, size);
    // A size whose bitmap cannot be made is skipped, so the list may hold fewer than four
    // pictures.
    if (!bitmap) continue;
    {
      // The context lives only inside this block, so drawing ends before the bitmap is moved into
      // the list.
      canvas::Context cr = canvas::create_context(*bitmap);
      icon::draw_app_icon(cr.get(), 0, 0, static_cast<float>(size));
    }
    pictures.push_back(std::move(*bitmap));
  }
  return pictures;
}

}  // namespace

std::expected<SetupWindowState, std::string> run_setup_window(SetupWindowState state, ActionHandler handler) {
  if (!shell::open_display()) return std::unexpected(std::string("gtk_init_check: cannot open display"));
  const shell::Window* owner = nullptr;
  WindowServices services(owner);
  std::unique_ptr<shell::Window> window;

  // The install runs inside the action: the page shows its outcome once the action returns.
  auto run = [&](uint8_t action) {
    if (perform_setup_action(state, action, handler, services)) window->destroy();
    else window->redraw();
  };

  shell::WindowHandlers handlers;
  handlers.paint = [&](cairo_t* cr, const shell::Metrics& metrics) { paint_page(cr, state, metrics.scale); };
  handlers.button = [&](const shell::ButtonEvent& event) {
    if (!event.pressed || event.button != 1) return;
    if (auto action = click_action(state, window->scale(), event.x, event.y)) run(*action);
  };
  handlers.key = [&](const shell::KeyEvent& event) {
    if (event.keyval == shell::KEY_RETURN) run(*key_action(state, SetupKey::Enter));
    else if (event.keyval == shell::KEY_ESCAPE) run(*key_action(state, SetupKey::Escape));
  };

  const auto icons = icon_pictures();
  shell::WindowConfig config;
  config.title = std::string(PRODUCT_NAME);
  config.name = "velmora.setup";
  config.width = PAGE_WIDTH;
  config.height = PAGE_HEIGHT;
  config.resizable = false;
  config.centred = true;
  config.icons = icons;
  auto made = shell::Window::open(config, std::move(handlers));
  if (!made) return std::unexpected(made.error());
  window = std::move(*made);
  owner = window.get();
  window->show();
  window->run();
  // The window is released and the handler cleared before the state returns, so neither outlives
  // the loop.
  window.reset();
  handler = nullptr;
  return state;
}

}  // namespace setup
