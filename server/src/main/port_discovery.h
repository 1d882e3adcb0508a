// Finding the PostgreSQL door's port: the configured one when free, else the next free one above.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "main/listener.h"
#include "main/log.h"

namespace qorkiv {

// Tries up to 20 ports from preferred upward, naming each busy port's occupant, and explains a
// change of port. Nothing (after the two error lines) when no port is free.
std::optional<std::uint16_t> discover_port(const ListenAddress& address, std::uint16_t preferred,
                                           const LineSink& out, const LineSink& err);

// The occupant named in `ss -tlnp` output: "name (PID n)", "name", or "unknown process".
std::string parse_ss_occupant(std::string_view ss_output);

}  // namespace qorkiv
