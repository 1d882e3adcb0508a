// What a PostgreSQL session receives from its worker: shared records and the settings it reads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "auth_gate/auth_gate.h"
#include "core/time_zone.h"
#include "kivpump/udp_listener.h"
#include "kivpump/udp_sessions.h"
#include "main/zepharine.h"
#include "pg/connection_registry.h"
#include "pg/query_history.h"
#include "pool/startup_gate.h"
#include "speed/speed_mode.h"
#include "state/engine_handle.h"
#include "state/instance_activity.h"
#include "t1000/t1000_pool.h"
#include "tls/tls_config.h"

namespace qorkiv {

struct SessionSettings {
    bool require_auth = true;
    std::string admin_password;
    std::uint64_t slow_query_threshold_ms = 100;
    std::uint64_t prepared_cache_max = 1024;  // statements one session keeps from Parse
    // Each session's idle_in_transaction_session_timeout until it sets its own; 0: off.
    std::uint64_t idle_in_transaction_session_timeout_ms = 0;
    // [server] timezone: each session's zone until it sets its own.
    kivdb::TimeZone time_zone;
};

// Shared by every session of the process; each member is reference-counted.
struct SessionContext {
    std::shared_ptr<kivdb::EngineHandle> engine;
    std::shared_ptr<ConnectionRegistry> registry;
    std::shared_ptr<QueryHistory> history;
    TlsConfig tls;
    std::shared_ptr<KernelAuthGate> gate;
    std::shared_ptr<const SessionSettings> settings;
    // The ZEPHARINE workers; null when another concurrency engine runs the statements.
    std::shared_ptr<ZepharineEngine> zepharine;
    // The slot and deadline each connection holds until it has logged in; null: none.
    std::shared_ptr<StartupGate> startup_gate;
    // Speed mode's commands and workers; null: the statements go straight to the engine.
    std::shared_ptr<SpeedMode> speed;
    // The KIVPUMP channel's sessions (null: no channel) and its settings.
    std::shared_ptr<UdpSessionTable> udp_sessions;
    KivpumpSettings kivpump;
    // The T1000 kernels' pool; null when another concurrency engine runs the statements.
    std::shared_ptr<T1000Pool> t1000;
    // The engine's record of the instance: the statement history and the counters a session
    // raises (its registry is `registry`). Null in contexts that run no client statements.
    std::shared_ptr<kivdb::InstanceActivity> instance;
};

}  // namespace qorkiv
