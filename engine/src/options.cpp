/*
 * Each option word becomes a rule that pairs the word with a reader closure. number, on_off, text
 * and texts all go through custom, and their closures parse the value and store it through a
 * reference to the caller's field. read then walks the arguments as word-value pairs, finds each
 * word's rule and runs its reader, so the fields must outlive every call of read.
 */
#include "options.h"

#include "text.h"

namespace korvane {

std::string invalid_value_text(std::string_view word, std::string_view value) {
  return std::string(word) + " için geçersiz değer: " + std::string(value);
}

void OptionTable::number(std::string_view word, uint64_t& field) {
  // The word is copied into the closure because the view it came from need not outlive
  // registration.
  custom(word, [word = std::string(word), &field](std::string_view value) -> std::expected<void, std::string> {
    const auto n = read_unsigned(value);
    if (!n) return std::unexpected(invalid_value_text(word, value));
    field = *n;
    return {};
  });
}

void OptionTable::on_off(std::string_view word, bool& field) {
  custom(word, [word = std::string(word), &field](std::string_view value) -> std::expected<void, std::string> {
    const auto n = read_unsigned(value);
    if (!n) return std::unexpected(invalid_value_text(word, value));
    field = *n != 0;
    return {};
  });
}

void OptionTable::text(std::string_view word, std::string& field) {
  custom(word, [&field](std::string_view value) -> std::expected<void, std::string> {
    field = std::string(value);
    return {};
  });
}

void OptionTable::texts(std::string_view word, std::vector<std::string>& field) {
  custom(word, [&field](std::string_view value) -> std::expected<void, std::string> {
    field.emplace_back(value);
    return {};
  });
}

void OptionTable::custom(std::string_view word,
                         std::function<std::expected<void, std::string>(std::string_view)> read) {
  rules_.push_back(Rule{std::string(word), std::move(read)});
}

std::expected<void, std::string> OptionTable::read(std::span<const std::string> args) const {
  // Arguments go by twos: for "threads", "4", "hash" the third word has no partner, so reading
  // fails on it.
  for (size_t i = 0; i < args.size(); i += 2) {
    const std::string& word = args[i];
    // The value is taken before the word is looked at, so a trailing unknown word reads as a
    // missing value.
    if (i + 1 >= args.size()) return std::unexpected(word + " için değer eksik");
    const std::string& value = args[i + 1];
    const Rule* rule = nullptr;
    // There is no break: when a word is registered twice, the later rule is the one used.
    for (const Rule& r : rules_)
      if (r.word == word) rule = &r;
    if (!rule) return std::unexpected("bilinmeyen seçenek: " + word);
    if (auto stored = rule->read(value); !stored) return stored;
  }
  return {};
}

}  // namespace korvane
