#pragma once
// An option a UCI engine declared.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace engine {

// The kinds' fields, named inside EngineOptionKind.
struct OptionCheck {
  bool default_value = false;
  friend bool operator==(const OptionCheck&, const OptionCheck&) = default;
};
struct OptionSpin {
  int64_t default_value = 0, min = 0, max = 0;
  friend bool operator==(const OptionSpin&, const OptionSpin&) = default;
};
struct OptionCombo {
  std::string default_value;
  std::vector<std::string> vars;
  friend bool operator==(const OptionCombo&, const OptionCombo&) = default;
};
struct OptionButton {
  friend bool operator==(const OptionButton&, const OptionButton&) = default;
};
struct OptionString {
  std::string default_value;
  friend bool operator==(const OptionString&, const OptionString&) = default;
};

struct EngineOptionKind {
  using Check = OptionCheck;
  using Spin = OptionSpin;
  using Combo = OptionCombo;
  using Button = OptionButton;
  using String = OptionString;

  std::variant<Check, Spin, Combo, Button, String> value;

  friend bool operator==(const EngineOptionKind&, const EngineOptionKind&) = default;
};

struct EngineOption {
  std::string name;
  EngineOptionKind kind;
  friend bool operator==(const EngineOption&, const EngineOption&) = default;
};

// The declared default as text: "true"/"false", the spin number, the combo or string text;
// none for a button.
std::optional<std::string> option_value_text(const EngineOptionKind& kind);

}  // namespace engine
