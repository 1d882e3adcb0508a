// Finding a session's control.
#include "state/session_control_of.h"

#include "state/engine.h"

namespace kivdb {

std::shared_ptr<SessionControl> session_control(const SessionRegistry& sessions, std::uint64_t id) {
    if (id == 0) return nullptr;
    std::shared_ptr<SessionRegistry::Entry> entry = sessions.entry(id);
    if (!entry) return nullptr;
    return std::shared_ptr<SessionControl>(entry, &entry->control);
}

std::shared_ptr<SessionControl> asking_session_control(const Engine& engine) {
    return session_control(engine.activity->sessions, engine.statement().asking_session);
}

}  // namespace kivdb
