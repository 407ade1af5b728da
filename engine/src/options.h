#pragma once
// The command-line modes' option reader: pairs of an option word and its value, each mode with its
// own table.
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// One mode's option words. Every option takes exactly one value; the first error ends reading.
class OptionTable {
 public:
  // An unsigned 64-bit decimal.
  void number(std::string_view word, uint64_t& field);
  // A number where 0 means off and anything else on; never given alone.
  void on_off(std::string_view word, bool& field);
  // The value unchanged, also when empty.
  void text(std::string_view word, std::string& field);
  // Repeatable: every occurrence appends its value.
  void texts(std::string_view word, std::vector<std::string>& field);
  // A value with its own reader, which returns its own error text.
  void custom(std::string_view word, std::function<std::expected<void, std::string>(std::string_view)> read);

  // Reads the arguments after the mode word into the fields; an option given again replaces the
  // earlier value (except `texts`). Error texts: "{} için değer eksik", "bilinmeyen seçenek: {}",
  // "{} için geçersiz değer: {}".
  std::expected<void, std::string> read(std::span<const std::string> args) const;

 private:
  struct Rule {
    std::string word;
    std::function<std::expected<void, std::string>(std::string_view)> read;
  };
  std::vector<Rule> rules_;
};

// The common text of a value its option cannot take: "{word} için geçersiz değer: {value}".
std::string invalid_value_text(std::string_view word, std::string_view value);

}  // namespace korvane
