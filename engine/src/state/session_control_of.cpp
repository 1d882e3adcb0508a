// Finding a session's control.
#include "state/session_control_of.h"

#include "state/engine.h"

namespace kivdb {

// Goes from a session id to its control, and from there to whether the running statement may
// write.
std::shared_ptr<SessionControl> session_control(const SessionRegistry& sessions, std::uint64_t id) {
    if (id == 0) return nullptr;
    std::shared_ptr<SessionRegistry::Entry> entry = sessions.entry(id);
    if (!entry) return nullptr;
    // Shares ownership of the whole entry while pointing at the control inside it.
    return std::shared_ptr<SessionControl>(entry, &entry->control);
}

std::shared_ptr<SessionControl> asking_session_control(const Engine& engine) {
    return session_control(engine.activity->sessions, engine.statement().asking_session);
}

bool statement_read_only(const Engine& engine) {
    if (engine.replaying_log) return false;
    // Inside a transaction its own flag decides alone, even when the session's default is
    // read-only.
    if (engine.transaction.in_transaction) return engine.transaction.read_only;
    const std::shared_ptr<SessionControl> session = asking_session_control(engine);
    return session && session->default_read_only.load(std::memory_order_relaxed);
}

}  // namespace kivdb
