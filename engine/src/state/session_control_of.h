// Finding a session's stop request, time limits and read-only default by its registry id.
#pragma once

#include <memory>

#include "core/session_control.h"
#include "core/session_registry.h"

namespace kivdb {

class Engine;

// Session `id`'s control, kept alive as long as the pointer is held; null for an unknown id
// (the server's own statements, 0, have none).
std::shared_ptr<SessionControl> session_control(const SessionRegistry& sessions, std::uint64_t id);

// The control of the session whose statement `engine` runs now; null when it has none.
std::shared_ptr<SessionControl> asking_session_control(const Engine& engine);

// Whether the statement `engine` runs now may change nothing: its transaction is READ ONLY, or,
// outside one, its session's default_transaction_read_only is on. Replay applies what was
// accepted once.
bool statement_read_only(const Engine& engine);

}  // namespace kivdb
