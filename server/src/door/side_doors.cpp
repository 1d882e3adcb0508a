// Starts the listeners of the side doors.
#include "door/side_doors.h"

#include <string>

#include "door/door_listener.h"
#include "main/named_thread.h"
#include "rest/rest_session.h"

namespace qorkiv {

namespace {

std::vector<std::string> cannot_bind(const std::string& tag, std::uint16_t port,
                                     const std::string& error) {
    return {tag + " Cannot bind port " + std::to_string(port) + ": " + error};
}

void start_listener(const std::string& thread_name, std::size_t stack, DoorListener door) {
    (void)spawn_named_thread(thread_name, stack,
                             [door = std::move(door)] { run_door_listener(door); });
}

DoorListener rest_door(std::uint16_t port, const ServerConfig& config, const DoorContext& context) {
    DoorListener door;
    door.port = port;
    door.listening_line =
        "[REST] Listening on port " + std::to_string(port) + " (HTTP REST API — 7th wire protocol)";
    door.bind_failure_lines = [port](const std::string& error) {
        return cannot_bind("[REST]", port, error);
    };
    door.max_connections = config.max_connections;
    door.serve = [context](int fd, const std::string& peer) { rest_session(fd, peer, context); };
    return door;
}

}  // namespace

void start_side_doors(const ServerConfig& config, const SideDoorStacks& stacks,
                      const DoorContext& context) {
    if (config.rest_port != 0) {
        start_listener("rest-" + std::to_string(config.rest_port), stacks.listener,
                       rest_door(config.rest_port, config, context));
    }
}

}  // namespace qorkiv
