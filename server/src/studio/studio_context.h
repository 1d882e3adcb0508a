// What every console connection receives: the engine, the administrator's secret, the console's
// shared session table and statistics ring, and the figures its routes report.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "auth_gate/auth_gate.h"
#include "config/server_config.h"
#include "door/admin_secret.h"
#include "pg/connection_registry.h"
#include "pg/query_history.h"
#include "speed/speed_mode.h"
#include "state/engine_handle.h"
#include "studio/console_names.h"
#include "studio/pending_password.h"
#include "studio/stats_ring.h"
#include "studio/studio_sessions.h"

namespace qorkiv {

struct StudioContext {
    std::shared_ptr<kivdb::EngineHandle> engine;
    // The PostgreSQL door's speed mode, so that its statements answer here as there; null: the
    // statements go straight to the engine.
    std::shared_ptr<SpeedMode> speed;
    std::string data_dir;
    std::shared_ptr<const AdminSecret> secret;
    // The lockout gate every door reports password checks to.
    std::shared_ptr<KernelAuthGate> gate;
    std::chrono::steady_clock::time_point started;  // the server's start, for uptimes
    std::shared_ptr<SessionTable> sessions;
    std::shared_ptr<PendingPassword> pending_password;
    std::shared_ptr<StatsRing> stats;
    std::shared_ptr<QueryHistory> history;
    std::shared_ptr<ConnectionRegistry> registry;
    // The names the console serves with its bound port: Host and Origin are checked against them.
    std::shared_ptr<const ConsoleNames> names;
    std::uint16_t studio_port = 0;             // bound
    std::uint16_t studio_port_configured = 0;  // asked for
    std::uint16_t db_port = 0;                 // the PostgreSQL-protocol port
    // The concurrency engine the server runs, and the configuration file it read at start
    // (if any): the console reports the one and rewrites the other for the next start.
    ConcurrencyEngine concurrency = ConcurrencyEngine::Standard;
    std::optional<std::string> config_path;
    // The support settings the tickets carry.
    std::string support_contact_email;
    std::string support_tier;
    // The session cookie is marked Secure on every reply, not only on those to requests a TLS
    // proxy forwarded.
    bool secure_cookie = false;
};

// Whole seconds since the server started.
std::uint64_t studio_uptime_seconds(const StudioContext& context);

}  // namespace qorkiv
