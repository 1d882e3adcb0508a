// What the running instance records about itself, shared by every session and by the read
// views: the open sessions, the statement history, the counters, the machine's size and the
// start time, beside the SELECT samples of the query activity record it extends.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/session_registry.h"
#include "core/statement_history.h"
#include "core/system_counters.h"
#include "state/engine.h"

namespace kivdb {

// The processors online and the installed memory, as sysconf reports them (0 when unknown).
std::uint64_t online_processors();
std::uint64_t physical_memory_bytes();

// Every Engine's activity record is one of these (the constructor makes it so), and read views
// share their engine's: a session, a history or a counter is the same object from any of them.
struct InstanceActivity : QueryActivity {
    SessionRegistry sessions;
    StatementHistory statements;
    SystemCounters counters;
    // The machine: what the system says at construction, then what the server's capacity
    // probe found, set once at start-up.
    std::atomic<std::uint64_t> num_cpus{online_processors()};
    std::atomic<std::uint64_t> memory_bytes{physical_memory_bytes()};
    std::uint64_t startup_time = unix_seconds_now();  // Unix seconds
};

// The engine's instance record.
InstanceActivity& instance_activity(const Engine& engine);
std::shared_ptr<InstanceActivity> shared_instance_activity(const Engine& engine);

// The client session whose statement runs on this thread (its registry id), 0 for the
// server's own statements; set by the statement entry for the length of one statement.
inline thread_local constinit std::uint64_t t_asking_session = 0;

class AskingSessionScope {
  public:
    explicit AskingSessionScope(std::uint64_t session) : saved_(t_asking_session) {
        t_asking_session = session;
    }
    ~AskingSessionScope() { t_asking_session = saved_; }
    AskingSessionScope(const AskingSessionScope&) = delete;
    AskingSessionScope& operator=(const AskingSessionScope&) = delete;

  private:
    std::uint64_t saved_;
};

}  // namespace kivdb
