#pragma once
// The one modal dialog the window may show, and what each kind carries.
#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/option.h"
#include "gui/settings/settings.h"
#include "pgn/pgn.h"

namespace dialog {

// One editable engine option; the value is always text ("true"/"false", decimal, the choice).
struct OptionField {
  std::string name;
  engine::EngineOptionKind kind;
  std::string value;
};

struct OptionsProbe {
  struct Waiting {};
  struct Fields {
    std::vector<OptionField> fields;
  };
  struct Failed {
    std::string text;
  };
  std::variant<Waiting, Fields, Failed> value;
};

struct Engines {};
struct Settings {};
struct Shortcuts {};
struct Update {};
struct MatchSetup {
  settings::MatchSettings settings;
};
struct GameChooser {
  std::vector<pgn::PgnGame> games;
  size_t scroll = 0;  // the first row shown
};
struct EngineOptions {
  std::optional<size_t> edited;  // the field typing goes to
  OptionsProbe probe;
  size_t engine = 0;
  size_t scroll = 0;
};

using Dialog = std::variant<Engines, Settings, Shortcuts, Update, MatchSetup, GameChooser, EngineOptions>;

}  // namespace dialog
