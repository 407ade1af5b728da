#include "gui/window/effects.h"

#include <fmt/format.h>

#include <system_error>
#include <variant>

#include "gui/app/actions.h"
#include "gui/app/game.h"
#include "gui/session/probe.h"
#include "sys/files.h"
#include "sys/io_error.h"
#include "sys/paths.h"
#include "sys/text.h"

namespace window {

namespace fs = std::filesystem;
using app::Effect;
using texts::Language;

std::string case_insensitive_glob(std::string_view pattern) {
  std::string glob;
  for (char c : pattern) {
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    if (!lower && !upper) {
      glob += c;
      continue;
    }
    const char other = lower ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c - 'A' + 'a');
    glob += '[';
    glob += lower ? c : other;
    glob += lower ? other : c;
    glob += ']';
  }
  return glob;
}

FileRequest file_request(Effect::Kind kind, Language language) {
  FileRequest request;
  auto add = [&](texts::UiText id, std::vector<std::string> patterns) {
    FileFilter filter{std::string(texts::ui_text(language, id)), {}, false};
    for (const std::string& p : patterns) filter.patterns.push_back(case_insensitive_glob(p));
    request.filters.push_back(std::move(filter));
  };
  switch (kind) {
    case Effect::AddEngine:
      // Engine programs carry no suffix here: the filter shows the files that can be run.
      request.filters.push_back({std::string(texts::ui_text(language, 62)), {}, true});
      break;
    case Effect::ChooseBook:
      add(118, {"*.epd", "*.pgn"});
      break;
    case Effect::SavePgn:
      request.save = true;
      request.default_extension = "pgn";
      add(93, {"*.pgn"});
      break;
    default:
      add(93, {"*.pgn"});
      break;
  }
  request.filters.push_back({std::string(texts::ui_text(language, 63)), {"*"}, false});
  return request;
}

fs::path with_default_extension(const fs::path& path, std::string_view extension) {
  if (path.filename().has_extension() || path.filename().empty()) return path;
  fs::path named = path;
  named += ".";
  named += std::string(extension);
  return named;
}

std::string overwrite_question(Language language, const fs::path& path) {
  const std::string name = sys::path_text(path.filename());
  if (language == Language::English)
    return fmt::format("A file named \u201c{}\u201d already exists. Do you want to replace it?", name);
  return fmt::format("\u201c{}\u201d adl\u0131 bir dosya zaten var. De\u011fi\u015ftirilsin mi?", name);
}

namespace {

// The save dialog until a name is chosen whose file may be written: a refused overwrite opens
// the dialog again, as the dialog itself would.
std::optional<fs::path> choose_save_name(EffectHost& host, const FileRequest& request, Language language) {
  for (;;) {
    auto chosen = host.choose_file(request);
    if (!chosen) return std::nullopt;
    fs::path name = with_default_extension(*chosen, *request.default_extension);
    std::error_code ec;
    if (!fs::exists(name, ec) || host.confirm_overwrite(name, language)) return name;
  }
}

void open_pgn(app::App& app, const fs::path& path) {
  auto bytes = sys::read_file(path);
  if (!bytes) {
    app.status = bytes.error();
    return;
  }
  app::load_pgn_text(app, sys::decode_utf8_lossy(*bytes));
}

void save_pgn(app::App& app, const fs::path& path, const std::string& text) {
  // Whole or not at all: a full disk leaves the old file, never half a game.
  if (auto written = sys::replace_file(path, text); !written)
    app.status = sys::format_io_error(path, written.error().code);
}

void paste(app::App& app, const std::string& text) {
  if (!app.dialog) {
    app::paste_text(app, text);
    return;
  }
  app::paste_into_option_field(app, text);
}

}  // namespace

void run_effect(app::App& app, Effect effect, EffectHost& host) {
  const Language language = app.language;
  switch (effect.kind) {
    case Effect::AddEngine: {
      auto path = host.choose_file(file_request(effect.kind, language));
      if (path) session::start_engine_detection(path->string(), app.event_sender, app.waker);
      break;
    }
    case Effect::OpenPgn: {
      auto path = host.choose_file(file_request(effect.kind, language));
      if (path) open_pgn(app, *path);
      break;
    }
    case Effect::ChooseBook: {
      auto path = host.choose_file(file_request(effect.kind, language));
      if (!path || !app.dialog) break;
      if (auto* setup = std::get_if<dialog::MatchSetup>(&*app.dialog)) setup->settings.book = *path;
      break;
    }
    case Effect::SavePgn: {
      auto path = choose_save_name(host, file_request(effect.kind, language), language);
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
