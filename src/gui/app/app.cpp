/*
 * Builds the application state and keeps two small rules on it: which players count as engines,
 * and how notices queue behind the status line.
 */
#include "gui/app/app.h"

#include "gui/app/game.h"

namespace app {

App::App(events::UiWaker waker) : App(std::move(waker), sys::make_channel<events::UiEvent>()) {}

App::App(events::UiWaker w, sys::Channel<events::UiEvent> channel)
    : turn_start(std::chrono::steady_clock::now()),
      events(std::move(channel.receiver)),
      event_sender(std::move(channel.sender)),
      waker(std::move(w)) {}

bool plays_engine(const App& app, chess::Color side) {
  const PlayerChoice& p = app.players[chess::index(side)];
  // A stale index past the list counts as no engine.
  return p.engine && p.index < app.engines.size();
}

void show_notice(App& app, std::string text) {
  if (app.status) app.waiting_notices.push_back(std::move(text));
  else app.status = std::move(text);
}

}  // namespace app
