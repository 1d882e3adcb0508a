// The server thread's body: the composition root of the process.
#include "main/run_server.h"

#include <unistd.h>

#include <memory>

#include "auth_gate/auth_gate.h"
#include "config/load_config.h"
#include "door/side_doors.h"
#include "kiv_scram/scram_credentials.h"
#include "kivpump/kivpump_startup.h"
#include "main/admin_password.h"
#include "main/banner.h"
#include "main/capacity_plan.h"
#include "main/checkpoint_thread.h"
#include "main/data_dir_lock.h"
#include "main/diagnostics.h"
#include "main/host_probe.h"
#include "main/listener.h"
#include "main/log.h"
#include "main/named_thread.h"
#include "main/persistence_attach.h"
#include "main/port_discovery.h"
#include "main/replication_stub.h"
#include "main/shutdown_watch.h"
#include "main/statement_entry.h"
#include "main/zepharine.h"
#include "persistence/flush_loop.h"
#include "persistence/system_probe.h"
#include "pool/kivbolt_pool.h"
#include "state/engine.h"
#include "state/engine_handle.h"
#include "studio/studio_server.h"
#include "t1000/t1000_pool.h"
#include "tls/tls_provision.h"
#include "update/update_check.h"

namespace qorkiv {

namespace {

// Brings the server up in a fixed order: settings, data directory lock, engine, recovery,
// concurrency engine, port, background threads, listener, then the other doors and the accept
// loop. Each helper covers one stage and prints its own messages; those that can fail report it
// through their return value, and run_server then returns 1. The engine is set up and recovered
// while only this thread can reach it, then moves into the shared handle used by the worker,
// flush, checkpoint and shutdown threads. One session context, built near the end, carries the
// shared records to the doors.
const LineSink kOut = log_out;
const LineSink kErr = log_err;

// The ZEPHARINE workers or the T1000 pool when the configuration selects them; both null for
// the Standard engine. False on a worker or pool that cannot be started.
bool start_concurrency_engine(const ServerConfig& config, const CapacityPlan& plan,
                              const std::shared_ptr<kivdb::EngineHandle>& handle,
                              std::shared_ptr<ZepharineEngine>& zepharine,
                              std::shared_ptr<T1000Pool>& t1000) {
    // Standard starts nothing here: both output pointers stay null and the statements rely on the
    // engine's own lock.
    if (config.concurrency_engine == ConcurrencyEngine::Standard) {
        log_out("[CONCURRENCY] Engine: Standard (Mutex serialization)");
        return true;
    }
    if (config.concurrency_engine == ConcurrencyEngine::T1000) {
        auto pool = T1000Pool::start(handle);
        // On failure t1000 is left untouched, so the caller never sees a half-started pool.
        if (!pool) {
            log_err("[SERVER] Fatal: " + pool.error());
            return false;
        }
        t1000 = std::move(*pool);
        return true;
    }
    log_out("[CONCURRENCY] Engine: Zepharine (hash-to-thread routing)");
    // The configured count and the planned core count go in together, and the result is what the
    // log lines report, not the raw setting.
    const std::size_t workers = zepharine_worker_count(config.zepharine_workers, plan.cores);
    log_out("[CONCURRENCY] Workers: " + std::to_string(workers) +
            " (zero contention, linear scaling)");
    // A worker never waits for another session's transaction: the session waits on its own
    // thread and sends the statement again, so the owner's statements always find the worker.
    auto started = ZepharineEngine::start(
        workers, plan.worker_stack, [handle](kivdb::SessionId session, std::string_view sql) {
            // The captured handle is a shared_ptr copy, so the engine lives at least as long as
            // this callback.
            return run_session_statement(*handle, session, sql, kivdb::TransactionWait::Refuse);
        });
    if (!started) {
        log_err(started.error());
        log_err("[SERVER] Fatal: server thread panicked.");
        return false;
    }
    log_err("[ZEPHARINE] Spawned " + std::to_string(workers) + " worker threads");
    zepharine = std::move(*started);
    return true;
}

// False when the data directory cannot be opened or recovered: serving an empty database
// would later checkpoint over the data that failed to load.
bool attach_engine_persistence(kivdb::Engine& engine, const ServerConfig& config) {
    // Printed before the attach, so a failed recovery still shows which directory was meant.
    log_out("[PERSIST] Data directory: " + config.data_dir);
    auto report = attach_persistence(engine, config);
    if (!report) {
        log_err("[PERSIST] ERROR: " + report.error());
        return false;
    }
    log_out("[PERSIST] " + report->recovery);
    // No interval means that the engine reported no persistence to apply one to, so the line is
    // left out.
    if (report->checkpoint_interval) {
        log_out("[PERSIST] Checkpoint interval: " + std::to_string(*report->checkpoint_interval) +
                " WAL records");
    }
    return true;
}

// The "wal-flush" thread writes and fsyncs queued log records every few milliseconds.
bool start_log_flusher(const std::shared_ptr<kivdb::EngineHandle>& handle,
                       const ServerConfig& config) {
    const bool pause_between_passes = config.wal_batch_flush_immediate != 0;
    // Captures by value because the thread goes on after this function has returned; references to
    // its parameters would dangle.
    auto started = spawn_named_thread("wal-flush", 0, [handle, pause_between_passes] {
        kivdb::wal_flush_loop(*handle, pause_between_passes);
    });
    if (!started) {
        log_err("[SERVER] Fatal: spawn WAL flush thread: " + started.error());
        return false;
    }
    log_err("[WAL] Background flush thread started (adaptive interval 500μs–10ms, batch commit)");
    return true;
}

// Binds the discovered port, retrying discovery once from the next port up.
std::optional<int> bind_door(const ListenAddress& address, std::uint16_t& port) {
    // The port is an in-out argument: it changes only when a second search finds another one, so
    // the caller's later messages name the port really bound. The returned descriptor belongs to
    // the caller.
    auto listener = bind_listener(address, port);
    if (listener) return *listener;
    log_err("[VELTRA] Port " + std::to_string(port) +
            " was free but is now taken: " + listener.error());
    log_err("[VELTRA] Retrying port discovery...");
    // The next port up is the preferred one for this search. If 5432 was lost and 5433 is free,
    // 5433 is taken without a change notice. At 65535 the same port is tried again, as adding one
    // would wrap to 0.
    const auto next = discover_port(
        address, port == 65535 ? port : static_cast<std::uint16_t>(port + 1), kOut, kErr);
    if (!next) return std::nullopt;
    port = *next;
    listener = bind_listener(address, port);
    if (listener) return *listener;
    // A second lost race is final; there is no third search.
    log_err("[ERROR] Cannot bind to " + address_with_port(address, port) + ": " + listener.error());
    return std::nullopt;
}

// The engine, its administrator account built from the password's SCRAM verifier.
kivdb::Result<std::unique_ptr<kivdb::Engine>> build_engine(const std::string& admin_password) {
    auto credentials = scram_credentials_from_password(admin_password);
    if (!credentials) return kivdb::Error{credentials.error()};
    // The engine receives only the verifier string derived from the password, not the password
    // itself.
    return std::make_unique<kivdb::Engine>(scram_verifier_string(*credentials));
}

// The lockout gate with the configured MAC key, or the built-in key when none (or a bad one) is
// set.
std::shared_ptr<KernelAuthGate> load_auth_gate(const ServerConfig& config) {
    // Starts from the built-in key and replaces it only after a successful parse, so a malformed
    // setting costs a warning and not the start-up.
    LockoutKey key = kDefaultLockoutKey;
    if (!config.lockout_key.empty()) {
        if (const auto parsed = kivdb::parse_siphash_key(config.lockout_key)) {
            key = *parsed;
        } else {
            log_err(
                "[CONFIG] Warning: security.lockout_key must be 32 hexadecimal digits — "
                "using the built-in key");
        }
    }
    // Takes the data directory, so it must run after run_server has locked that directory.
    auto gate = auth_gate_load(config.data_dir, key);
    log_out("[SEC-6] KernelAuthGate armed — max 5 attempts per source, exponential backoff");
    return gate;
}

// The archive chain's key when one is configured; without one the chain draws a random key.
void apply_archive_chain_key(const ServerConfig& config, kivdb::Engine& engine) {
    if (config.archive_chain_key.empty()) return;
    if (const auto key = kivdb::parse_siphash_key(config.archive_chain_key)) {
        // Key and flag are set together and only after a successful parse, so a malformed setting
        // leaves the chain as the engine built it.
        engine.archive_chain.key = *key;
        engine.archive_chain.key_set = true;
        return;
    }
    log_err(
        "[CONFIG] Warning: security.archive_chain_key must be 32 hexadecimal digits — using a "
        "random key");
}

// The record is filled while still private and returned as a pointer to const, so the sessions
// share one copy that they cannot change.
std::shared_ptr<const SessionSettings> session_settings(const ServerConfig& config) {
    auto settings = std::make_shared<SessionSettings>();
    settings->require_auth = config.require_auth;
    settings->admin_password = config.admin_password;
    settings->slow_query_threshold_ms = config.slow_query_threshold_ms;
    settings->idle_in_transaction_session_timeout_ms =
        config.idle_in_transaction_session_timeout_ms;
    settings->prepared_cache_max = config.prepared_cache_max;
    // An unknown zone is a warning and not a failure: time_zone then keeps the value it was
    // constructed with.
    if (kivdb::Result<kivdb::TimeZone> zone = kivdb::zone_setting(config.timezone)) {
        settings->time_zone = std::move(*zone);
    } else {
        log_err("[CONFIG] Warning: server.timezone: " + zone.error() + " — using UTC");
    }
    return settings;
}

// Wraps the administrator password once, so that the side doors and the console share one secret
// object.
DoorContext side_door_context(const ServerConfig& config, const SessionContext& session) {
    auto secret =
        std::make_shared<const AdminSecret>(AdminSecret::from_configured(config.admin_password));
    // Only a nonzero MySQL port brings the message, since the login limit it describes concerns
    // that door alone.
    if (secret->is_verifier() && config.mysql_port != 0) {
        log_out(
            "[MYSQL] The administrator password is configured as a SCRAM verifier: no "
            "mysql_native_password token can be checked against it, so MySQL logins are refused");
    }
    return DoorContext{session, std::move(secret), config.require_auth};
}

// The console's start: its engine, secret and lockout gate are the other doors'.
StudioStart studio_start(const ServerConfig& config, const DoorContext& doors,
                         std::uint16_t db_port) {
    StudioStart start;
    start.port = config.studio_port;
    start.address = config.studio_bind;
    start.hosts = config.studio_hosts;
    start.context.engine = doors.session.engine;
    start.context.speed = doors.session.speed;
    start.context.data_dir = config.data_dir;
    start.context.secret = doors.secret;
    start.context.gate = doors.session.gate;
    // A steady clock, so an uptime measured from it is not shifted by changes to the system time.
    start.context.started = std::chrono::steady_clock::now();
    start.context.history = doors.session.history;
    start.context.registry = doors.session.registry;
    // The port that was bound, which can differ from config.port after discovery.
    start.context.db_port = db_port;
    start.context.concurrency = config.concurrency_engine;
    start.context.config_path = config.config_path;
    start.context.support_contact_email = config.support_contact_email;
    start.context.support_tier = config.support_tier;
    start.context.secure_cookie = config.studio_secure_cookie;
    return start;
}

}  // namespace

int run_server(const std::vector<std::string>& args) {
    for (const auto& line : banner_lines()) log_out(line);

    // Made on every start, even when a password is configured, because the settings loader takes
    // it as an argument.
    auto generated = generate_admin_password();
    if (!generated) {
        log_err("[SERVER] Fatal: cannot generate the administrator password: " + generated.error());
        return 1;
    }
    ServerConfig config = load_server_config(args, *generated, process_environment(), kOut, kErr);
    // Leaves before this function locks the data directory or builds an engine, so the report
    // needs neither.
    if (wants_diagnostics(args)) return run_diagnostics(config, kOut);

    log_out("[CONFIG] port=" + std::to_string(config.port) +
            ", studio_port=" + std::to_string(config.studio_port) + ", max_connections=" +
            std::to_string(config.max_connections) + ", data_dir=" + config.data_dir);

    // Before anything reads or writes the data directory: a second server on it would append
    // to the same log at its own idea of its end.
    const kivdb::Result<DataDirLock> data_dir_lock = DataDirLock::acquire(config.data_dir);
    // The lock is a local of run_server, so it lasts for the whole run and not just for start-up.
    if (!data_dir_lock) {
        log_err("[PERSIST] ERROR: " + data_dir_lock.error());
        return 1;
    }

    // Must come before the engine, the session settings and the side doors' secret are built: all
    // three read config.admin_password and have to agree on it.
    config.admin_password = settle_admin_password(config, kOut, kErr);
    auto engine = build_engine(config.admin_password);
    if (!engine) {
        log_err("[SERVER] Fatal: cannot derive the administrator credentials: " + engine.error());
        return 1;
    }

    // Free disk space is measured for the data directory, and the same facts feed both the
    // capacity plan and the instance record below.
    const HostFacts facts{kivdb::total_memory_bytes(), available_cores(),
                          disk_free_bytes(config.data_dir)};
    const CapacityPlan plan = compute_capacity_plan(facts, config);
    print_capacity_plan(plan, config, kOut, kErr);
    (**engine).settings.max_result_rows = plan.max_result_rows;
    (**engine).settings.max_query_time_sec = plan.max_query_time;
    (**engine).settings.max_statement_memory_mb = plan.statement_memory;
    (**engine).wallet_auto_passphrase = config.wallet_auto_passphrase;
    (**engine).wallet_default_passphrase = config.wallet_default_passphrase;
    (**engine).admin.pdb_admin_password = config.pdb_admin_password;
    // This and the settings above are plain writes without a lock, which works only while no other
    // thread can reach the engine.
    apply_archive_chain_key(config, **engine);
    // Taken before the engine moves into its handle. The registry made below is an aliasing
    // shared_ptr: it points at the sessions member but keeps the entire activity record alive.
    const std::shared_ptr<kivdb::InstanceActivity> instance = (**engine).activity;
    instance->num_cpus = facts.cores;
    instance->memory_bytes = facts.memory;

    // Recovery runs before the handle exists, so no worker or session can see a partly recovered
    // engine.
    if (!attach_engine_persistence(**engine, config)) return 1;

    // The engine pointer is empty from here on; later access goes through the handle, as with
    // lock_database() below.
    auto handle = std::make_shared<kivdb::EngineHandle>(std::move(*engine));
    handle->set_lock_timeout_seconds(plan.lock_timeout);
    // The sessions of every door are the engine's, which V$SESSION lists.
    auto registry = std::shared_ptr<ConnectionRegistry>(instance, &instance->sessions);
    auto history = std::make_shared<QueryHistory>(100);
    auto gate = load_auth_gate(config);

    std::shared_ptr<ZepharineEngine> zepharine;
    std::shared_ptr<T1000Pool> t1000;
    if (!start_concurrency_engine(config, plan, handle, zepharine, t1000)) return 1;

    auto shutdown = std::make_shared<ShutdownState>();
    // Set before the watch starts, since its thread shares this record. The listener does not
    // exist yet and is stored further down.
    shutdown->engine = handle;
    start_shutdown_watch(shutdown);

    // Searched before the flush and checkpoint threads start, so a server without a free port
    // stops without having launched them.
    const auto discovered = discover_port(config.listen_address, config.port, kOut, kErr);
    if (!discovered) return 1;
    // A mutable copy, as bind_door may still replace it. Use the final value only after that call.
    std::uint16_t port = *discovered;
    if (!start_log_flusher(handle, config)) return 1;
    if (!start_checkpoint_thread(handle, config)) return 1;
    auto udp_sessions = start_kivpump(config, plan.worker_stack);
    if (!udp_sessions) return 1;
    std::string update_error;
    // Only the presence of the variable counts: VELTRA_NO_UPDATE_CHECK=0 has the same effect as
    // any other value. On failure the reason comes back in update_error.
    if (!start_update_check({config.update_host, config.update_port, config.data_dir},
                            process_environment().getenv("VELTRA_NO_UPDATE_CHECK").has_value(),
                            update_error)) {
        log_err("[SERVER] Fatal: " + update_error);
        return 1;
    }

    // An empty result is not an error: the log line changes and start-up goes on.
    TlsConfig tls = provision_tls(config.tls_dir, config.data_dir, kErr);
    log_out(tls ? "[TLS] PG wire TLS enabled — clients can use sslmode=require"
                : "[TLS] WARNING: TLS not configured. PG wire connections will be unencrypted.");

    // Other start-up steps have run since the port was probed, so it may be gone by now; bind_door
    // copes with that and updates port.
    const auto listen_fd = bind_door(config.listen_address, port);
    if (!listen_fd) return 1;
    // Other threads share the engine by now, so this write needs the database lock. If the lock is
    // not obtained, the field stays unset and start-up goes on.
    if (auto guard = handle->lock_database()) guard->engine().listen_port = port;
    // Hands the descriptor to the watch thread, which has been running since before the port was
    // chosen.
    shutdown->listen_fd.store(*listen_fd);
    log_out("[QORDB] Listening on port " + std::to_string(port) +
            " (QorDB wire protocol (PG-compatible v3))");
    log_out("[QORDB] Connect: " + psql_command(config.listen_address, port));
    log_out("[QORDB] Ready for connections.");
    log_out("");

    auto pool = std::make_shared<PoolShared>();
    pool->startup_gate = std::make_shared<StartupGate>(
        config.max_connections,
        "[KIVBOLT] Start-up slots full: closed the connection that waited longest to log in");
    // Started before the pool and the accept loop, so the watch is in place when the first
    // connection is accepted.
    if (auto watching = pool->startup_gate->start_watch(pool->startup_gate); !watching) {
        log_err("[SERVER] Fatal: spawn start-up watch thread: " + watching.error());
        return 1;
    }
    // The values are matched by position, so a new or moved member of SessionContext needs the
    // same change here. udp_sessions was checked above before it is dereferenced.
    SessionContext context{handle,
                           registry,
                           history,
                           tls,
                           gate,
                           session_settings(config),
                           zepharine,
                           pool->startup_gate,
                           std::make_shared<SpeedMode>(handle),
                           *udp_sessions,
                           kivpump_settings(config),
                           nullptr,
                           instance};
    // Built while the context has no T1000 pool. Moving this below the assignment of context.t1000
    // would hand the pool to the side doors too.
    const DoorContext doors = side_door_context(config, context);
    start_replication_stub(plan.worker_stack);
    start_side_doors(config, SideDoorStacks{plan.worker_stack, plan.handler_stack}, doors);
    // Runs after bind_door, so the console is given the final port.
    start_studio_server(studio_start(config, doors, port), plan.studio_stack);
    // Kernels are the PostgreSQL door's: the other doors keep the master's route.
    context.t1000 = t1000;
    // Comes after the t1000 assignment, which this door needs, and before the accept loop, so that
    // handlers exist for the connections it takes in.
    if (auto started = start_kivbolt_pool(plan.pool_size, plan.handler_stack, pool, context);
        !started) {
        log_err("[SERVER] Fatal: " + started.error());
        return 1;
    }
    // Blocks for the life of the server, and the shutting_down flag shared with the watch thread
    // tells it to stop.
    run_accept_loop(*listen_fd, config.max_connections, *pool, shutdown->shutting_down);
    // The watch thread ends the process after a signal; reaching here otherwise means the
    // listener failed for good.
    while (shutdown->shutting_down.load()) ::pause();
    // Reached only when no shutdown is under way. During one, the loop above holds this thread,
    // calling pause again whenever a signal handler wakes it, so that run_server does not return
    // while the watch thread is still finishing.
    pool->channel.close();
    ::close(*listen_fd);
    return 0;
}

}  // namespace qorkiv
