/*
 * Starts an engine process and runs the handshake for its protocol, ends engines with quit, and
 * holds the helpers the protocol implementations share. start_engine returns an engine only after
 * its handshake succeeds. next_line turns receive failures into engine errors, and
 * append_legal_move stops the program when a move that should be legal is not.
 */
#include "engine/engine.h"

#include "engine/cecp.h"
#include "engine/uci.h"
#include "engine/detail.h"

namespace engine {

bool Engine::is_running() { return child_running(process_); }

std::expected<void, std::string> Engine::set_affinity(std::span<const uint64_t> processors) {
  return set_process_affinity(process_, processors);
}

bool quit(std::unique_ptr<Engine> engine, Duration timeout) {
  (void)send_line(engine->process_, "quit");
  bool ended = wait_for_exit(engine->process_, timeout);
  if (!ended) kill_engine(engine->process_);
  // True only when the engine exited on its own within the timeout.
  return ended;
}

EngineResult<std::unique_ptr<Engine>> start_engine(const EngineCommand& command, Protocol protocol,
                                                   uint64_t timeout_s) {
  auto process = spawn_engine_process(command);
  if (!process) return std::unexpected(process.error());
  // A failed handshake drops the process, which kills the child.
  if (protocol == Protocol::Uci) {
    auto engine = UciEngine::handshake(std::move(*process), timeout_s);
    if (!engine) return std::unexpected(engine.error());
    return std::unique_ptr<Engine>(std::move(*engine));
  }
  auto engine = CecpEngine::handshake(std::move(*process), timeout_s);
  if (!engine) return std::unexpected(engine.error());
  return std::unique_ptr<Engine>(std::move(*engine));
}

namespace detail {

EngineResult<EngineLine> next_line(EngineProcess& process, Instant deadline, std::string_view awaited) {
  auto line = process.lines.recv_until(deadline);
  if (line) return std::move(*line);
  // A timeout names the awaited word, as "pong" or "move"; any other receive failure means the
  // engine exited.
  if (line.error() == sys::RecvError::Timeout) return std::unexpected(EngineError::timeout(std::string(awaited)));
  return std::unexpected(EngineError::exited());
}

void append_legal_move(chess::Game& game, chess::Move move) {
  if (!chess::play_move(game, move)) sys::fatal("oyunun hamleleri yasaldır");
}

}  // namespace detail

}  // namespace engine
