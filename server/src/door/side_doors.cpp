// Starts the listeners of the side doors.
#include "door/side_doors.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "door/door_listener.h"
#include "main/log.h"
#include "main/named_thread.h"
#include "mysql/mysql_session.h"
#include "redis/redis_session.h"
#include "rest/rest_session.h"
#include "stubs/stub_session.h"

namespace qorkiv {

namespace {

// Turns the server configuration into running listeners for MySQL, Redis, REST and the stub
// protocols. For each enabled port a builder fills a DoorListener with its address, log lines,
// connection limit and a serve callback, and start_listener moves it onto a named thread that runs
// the accept loop. The callbacks outlive the builders, so they capture ports, tags and the context
// by value. This helper words the bind failure for every door but MySQL, which adds hints of its
// own.
std::vector<std::string> cannot_bind(const std::string& tag, std::uint16_t port,
                                     const std::string& error) {
    return {tag + " Cannot bind port " + std::to_string(port) + ": " + error};
}

// The door is moved into the thread's closure, so the thread owns everything it uses and the
// caller may return at once. The spawn result is dropped on purpose: one door that cannot start
// does not hold up the others.
void start_listener(const std::string& thread_name, std::size_t stack, DoorListener door) {
    (void)spawn_named_thread(thread_name, stack,
                             [door = std::move(door)] { run_door_listener(door); });
}

// Requests being read: at most 64 (and half the door's connections), each for at most the
// request deadline; beyond them, the one reading longest is pushed out, so clients that trickle
// bytes cannot keep others out.
constexpr std::uint32_t kRestReadingSlots = 64;
constexpr std::chrono::seconds kRestRequestDeadline{10};

DoorListener rest_door(std::uint16_t port, const ServerConfig& config, const DoorContext& context) {
    // One gate serves every connection of this door, so it is shared between the watch and the
    // serve callback. With max_connections at 100 it has min(64, 50) = 50 slots; at 200 it has 64.
    auto reading = std::make_shared<StartupGate>(
        std::min(kRestReadingSlots, config.max_connections / 2), kRestRequestDeadline);
    // The gate is handed a shared pointer to itself for its watch. A failure is logged and the
    // door is still built.
    if (kivdb::Status watched = reading->start_watch(reading); !watched) {
        log_err("[REST] Cannot start the request deadline watch: " + watched.error());
    }
    DoorListener door;
    door.address = config.listen_address;
    door.port = port;
    door.listening_line =
        "[REST] Listening on port " + std::to_string(port) + " (HTTP REST API — 7th wire protocol)";
    door.bind_failure_lines = [port](const std::string& error) {
        return cannot_bind("[REST]", port, error);
    };
    door.max_connections = config.max_connections;
    // Runs once per connection. The descriptor is admitted to the gate before the Pass for it is
    // made, and the session receives the Pass, which lives until the session returns.
    door.serve = [context, reading](int fd, const std::string& peer) {
        reading->admit(fd);
        StartupGate::Pass pass(*reading, fd);
        rest_session(fd, peer, context, pass);
    };
    return door;
}

// The one builder that sets connection_stack; the other doors leave DoorListener's default in
// place.
DoorListener mysql_door(const ServerConfig& config, std::size_t connection_stack,
                        const DoorContext& context) {
    const std::uint16_t port = config.mysql_port;
    const std::string shown = std::to_string(port);
    DoorListener door;
    door.address = config.listen_address;
    door.port = port;
    door.listening_line = "[MYSQL] Listening on port " + shown + " (MySQL wire protocol)";
    // Returns several lines because a local MySQL server is a likely holder of this port. The port
    // text is captured by value since the callback runs later, on the listener's thread.
    door.bind_failure_lines = [shown](const std::string& error) {
        return std::vector<std::string>{
            "[MYSQL] Cannot bind port " + shown + ": " + error + " (MySQL wire disabled)",
            "[MYSQL]   Port " + shown + " is likely used by MySQL/MariaDB.",
            "[MYSQL]   Stop it: sudo systemctl stop mysql",
            "[MYSQL]   Or on Linux, port " + shown + " requires root: sudo ./qorkivdb-server"};
    };
    door.connection_stack = connection_stack;
    door.max_connections = config.max_connections;
    door.serve = [context](int fd, const std::string& peer) { mysql_session(fd, peer, context); };
    return door;
}

DoorListener redis_door(std::uint16_t port, const ServerConfig& config,
                        const DoorContext& context) {
    DoorListener door;
    door.address = config.listen_address;
    door.port = port;
    door.listening_line =
        "[REDIS] Listening on port " + std::to_string(port) + " (Redis RESP wire protocol)";
    door.bind_failure_lines = [port](const std::string& error) {
        return cannot_bind("[REDIS]", port, error);
    };
    door.max_connections = config.max_connections;
    // The port goes along to the session, as several Redis ports may be open at once and each has
    // its own listener.
    door.serve = [context, port](int fd, const std::string& peer) {
        redis_session(fd, peer, port, context);
    };
    return door;
}

DoorListener stub_door(std::uint16_t port, const StubProtocol& protocol,
                       const ServerConfig& config) {
    DoorListener door;
    door.address = config.listen_address;
    door.port = port;
    door.listening_line = std::string(protocol.tag) + " Listening on port " + std::to_string(port) +
                          " (" + std::string(protocol.wire_name) + ")";
    // The tag is copied into a string of its own, so the message does not depend on the protocol
    // object.
    door.bind_failure_lines = [port, tag = std::string(protocol.tag)](const std::string& error) {
        return cannot_bind(tag, port, error);
    };
    door.max_connections = config.max_connections;
    // Here the protocol is captured by reference, so the object passed in must live as long as the
    // listener. The peer address is not used by the stubs.
    door.serve = [&protocol](int fd, const std::string&) { stub_session(fd, protocol); };
    return door;
}

// Each port gets its own listener and a thread name ending in the port, such as "-1521". An empty
// list starts nothing.
void start_stubs(const std::vector<std::uint16_t>& ports, const StubProtocol& protocol,
                 const ServerConfig& config, std::size_t stack) {
    for (const std::uint16_t port : ports) {
        start_listener(std::string(protocol.thread_name) + "-" + std::to_string(port), stack,
                       stub_door(port, protocol, config));
    }
}

}  // namespace

void start_side_doors(const ServerConfig& config, const SideDoorStacks& stacks,
                      const DoorContext& context) {
    // Port 0 turns this door off, and the same holds for REST below; the other protocols are
    // turned off by an empty port list.
    if (config.mysql_port != 0) {
        start_listener("mysql-wire", stacks.listener,
                       mysql_door(config, stacks.connection, context));
    }
    start_stubs(config.tns_ports, kTnsStub, config, stacks.listener);
    // Done once, before any Redis listener starts, so no Redis session can run ahead of it. It is
    // skipped when no Redis port is configured.
    if (!config.redis_ports.empty()) prepare_redis_store(context);
    for (const std::uint16_t port : config.redis_ports) {
        start_listener("redis-" + std::to_string(port), stacks.listener,
                       redis_door(port, config, context));
    }
    start_stubs(config.mongo_ports, kMongoStub, config, stacks.listener);
    start_stubs(config.tds_ports, kTdsStub, config, stacks.listener);
    if (config.rest_port != 0) {
        start_listener("rest-" + std::to_string(config.rest_port), stacks.listener,
                       rest_door(config.rest_port, config, context));
    }
}

}  // namespace qorkiv
