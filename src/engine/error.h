#pragma once
// The error of every engine operation.
#include <cstdint>
#include <string>

namespace engine {

struct EngineError {
  enum Kind : uint8_t { Start, Write, Timeout, Exited, Resigned };
  Kind kind;
  // Start: "{path}: {system text}"; Write: the system's text; Timeout: the awaited word.
  std::string detail;

  static EngineError start(std::string text) { return {Start, std::move(text)}; }
  static EngineError write(std::string text) { return {Write, std::move(text)}; }
  static EngineError timeout(std::string word) { return {Timeout, std::move(word)}; }
  static EngineError exited() { return {Exited, {}}; }
  static EngineError resigned() { return {Resigned, {}}; }

  friend bool operator==(const EngineError&, const EngineError&) = default;
};

std::string error_text(const EngineError& error);

}  // namespace engine
