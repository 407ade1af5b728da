/*
 * Runs one-shot engine threads: detection starts a chosen program, tries UCI and then CECP, and
 * reports the name and protocol; the option probe starts a configured engine and reports its
 * options. Each thread sends a single event through the sender and waker, and quits any engine it
 * started. option_fields turns an options answer plus saved values into dialog fields.
 */
#include "gui/session/probe.h"

#include <algorithm>
#include <chrono>

#include "gui/session/session.h"
#include "sys/number.h"
#include "sys/text.h"

namespace session {

namespace {

using namespace std::chrono_literals;
using events::UiEvent;

constexpr uint64_t DETECT_HANDSHAKE_S = 5;
constexpr uint64_t PROBE_HANDSHAKE_S = 10;
constexpr engine::Duration QUIT_LIMIT = 2s;

}  // namespace

UiEvent::EngineDetected detect_engine_answer(const std::string& path) {
  const engine::EngineCommand command{path, {}, std::nullopt};
  // UCI is tried first; on success the name is read before the engine is moved into quit.
  auto uci = engine::start_engine(command, engine::Protocol::Uci, DETECT_HANDSHAKE_S);
  if (uci) {
    std::string name = (*uci)->name();
    engine::quit(std::move(*uci), QUIT_LIMIT);
    return {path, UiEvent::EngineDetected::Found{std::move(name), engine::Protocol::Uci}};
  }
  const std::string uci_error = engine::error_text(uci.error());
  // A Start error ends detection at once; any other UCI failure leads to a CECP attempt.
  if (uci.error().kind == engine::EngineError::Start) return {path, uci_error};
  // A program that does not speak CECP survives its handshake all the same: only one that names
  // itself counts as a CECP engine.
  auto cecp = engine::start_engine(command, engine::Protocol::Cecp, DETECT_HANDSHAKE_S);
  // Whatever goes wrong with CECP, the error reported is the UCI one.
  if (!cecp) return {path, uci_error};
  std::string name = (*cecp)->name();
  engine::quit(std::move(*cecp), QUIT_LIMIT);
  if (name.empty()) return {path, uci_error};
  return {path, UiEvent::EngineDetected::Found{std::move(name), engine::Protocol::Cecp}};
}

void detect_engine(std::string path, events::UiEventSender sender, events::UiWaker waker) {
  events::send_ui_event(sender, waker, UiEvent{detect_engine_answer(path)});
}

void start_engine_detection(std::string path, events::UiEventSender sender, events::UiWaker waker) {
  start_detached("motor tanıma", [path = std::move(path), sender = std::move(sender), waker = std::move(waker)] {
    detect_engine(path, sender, waker);
  });
}

void probe_engine_options(uint64_t index, engine::EngineCommand command, engine::Protocol protocol,
                          events::UiEventSender sender, events::UiWaker waker) {
  UiEvent::EngineOptions answer;
  answer.engine = index;
  auto started = engine::start_engine(command, protocol, PROBE_HANDSHAKE_S);
  if (started) {
    // Options are copied out before quitting; a failed start sets the error flag and text instead,
    // and the event is sent either way.
    answer.options = (*started)->options();
    engine::quit(std::move(*started), QUIT_LIMIT);
  } else {
    answer.error = true;
    answer.error_text = engine::error_text(started.error());
  }
  events::send_ui_event(sender, waker, UiEvent{std::move(answer)});
}

void start_option_probe(uint64_t index, const settings::EngineEntry& entry, events::UiEventSender sender,
                        events::UiWaker waker) {
  start_detached("seçenek sorgusu", [index, command = entry.command, protocol = entry.protocol,
                                     sender = std::move(sender), waker = std::move(waker)]() mutable {
    probe_engine_options(index, std::move(command), protocol, std::move(sender), std::move(waker));
  });
}

std::vector<dialog::OptionField> option_fields(const std::vector<engine::EngineOption>& options,
                                               const std::vector<std::pair<std::string, std::string>>& saved) {
  std::vector<dialog::OptionField> fields;
  for (const engine::EngineOption& option : options) {
    std::optional<std::string> value = engine::option_value_text(option.kind);
    // Kinds without a value text are left out of the fields.
    if (!value) continue;
    auto found = std::ranges::find_if(saved, [&](const auto& s) { return sys::equal_ascii_case(s.first, option.name); });
    // A saved value under the same name, ASCII case ignored, replaces the default; the first match
    // in the list wins.
    if (found != saved.end()) value = found->second;
    dialog::OptionField field{option.name, option.kind, std::move(*value)};
    // Each field is committed as it is built, so a saved spin value out of range is already
    // clamped.
    commit_option_field(field);
    fields.push_back(std::move(field));
  }
  return fields;
}

void commit_option_field(dialog::OptionField& field) { dialog::commit_field(field); }

}  // namespace session
