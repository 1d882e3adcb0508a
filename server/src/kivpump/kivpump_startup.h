// Start-up of the KIVPUMP channel and the bundle switch, with their start-up lines.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "config/server_config.h"
#include "kivpump/udp_listener.h"
#include "kivpump/udp_sessions.h"

namespace qorkiv {

KivpumpSettings kivpump_settings(const ServerConfig& config);

// The session table the PostgreSQL sessions share (null while kivpump.udp_port is 0, so no
// session can be opened), after starting "kivpump-udp" when the port is set. nullopt, with the
// fatal line printed, when the thread cannot start.
std::optional<std::shared_ptr<UdpSessionTable>> start_kivpump(const ServerConfig& config,
                                                              std::size_t stack_bytes);

}  // namespace qorkiv
