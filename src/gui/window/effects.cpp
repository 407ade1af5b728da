#include "gui/window/effects.h"

#include <variant>

#include "gui/app/actions.h"
#include "gui/app/game.h"
#include "gui/session/probe.h"
#include "sys/files.h"
#include "sys/io_error.h"
#include "sys/text.h"

namespace window {

namespace fs = std::filesystem;
using app::Effect;
using texts::Language;

shell::FileDialog file_dialog(Effect::Kind kind, Language language) {
  shell::FileDialog dialog;
  auto add = [&](texts::UiText id, std::vector<std::string> patterns) {
    dialog.filters.push_back({std::string(texts::ui_text(language, id)), std::move(patterns), false});
  };
  switch (kind) {
    case Effect::AddEngine:
      // Engine programs carry no suffix here: the filter shows the files that can be run.
      dialog.filters.push_back({std::string(texts::ui_text(language, 62)), {}, true});
      break;
    case Effect::ChooseBook:
      add(118, {"*.epd", "*.pgn"});
      break;
    case Effect::SavePgn:
      dialog.save = true;
      dialog.default_extension = "pgn";
      add(93, {"*.pgn"});
      break;
    default:
      add(93, {"*.pgn"});
      break;
  }
  add(63, {"*"});
  if (language == Language::Turkish)
    dialog.replace_question = "\u201c{}\u201d adl\u0131 bir dosya zaten var. De\u011fi\u015ftirilsin mi?";
  else
    dialog.replace_question = "A file named \u201c{}\u201d already exists. Do you want to replace it?";
  return dialog;
}

namespace {

void open_pgn(app::App& app, const fs::path& path) {
  auto bytes = sys::read_regular_file(path);
  if (!bytes) {
    app.status = bytes.error();
    return;
  }
  app::load_pgn_text(app, sys::decode_utf8_lossy(*bytes));
}

void save_pgn(app::App& app, const fs::path& path, const std::string& text) {
  // Whole or not at all: a full disk leaves the old file, never half a game.
  if (auto written = sys::replace_user_file(path, text); !written)
    app.status = sys::format_io_error(path, written.error().code);
}

void paste(app::App& app, const std::string& text) {
  if (!app.dialog) {
    app::paste_text(app, text);
    return;
  }
  app::paste_into_option_field(app, text);
}

// A file dialog takes the pointer as the program's own dialogs do: a drag still held ends first
// and its piece goes back, so no release, motion or later press can finish it.
std::optional<fs::path> choose_file(app::App& app, Effect::Kind kind, EffectHost& host) {
  app.drag = {};
  return host.choose_file(file_dialog(kind, app.language));
}

}  // namespace

void run_effect(app::App& app, Effect effect, EffectHost& host) {
  switch (effect.kind) {
    case Effect::AddEngine: {
      auto path = choose_file(app, effect.kind, host);
      if (path) session::start_engine_detection(path->string(), app.event_sender, app.waker);
      break;
    }
    case Effect::OpenPgn: {
      auto path = choose_file(app, effect.kind, host);
      if (path) open_pgn(app, *path);
      break;
    }
    case Effect::ChooseBook: {
      auto path = choose_file(app, effect.kind, host);
      if (!path || !app.dialog) break;
      if (auto* setup = std::get_if<dialog::MatchSetup>(&*app.dialog)) setup->settings.book = *path;
      break;
    }
    case Effect::SavePgn: {
      auto path = choose_file(app, effect.kind, host);
      if (path) save_pgn(app, *path, effect.text);
      break;
    }
    case Effect::CopyText:
      host.set_clipboard_text(effect.text);
      break;
    case Effect::Paste:
      if (auto text = host.clipboard_text()) paste(app, sys::decode_utf8_lossy(*text));
      break;
  }
}

}  // namespace window
