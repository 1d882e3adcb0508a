// TCP listeners on 0.0.0.0.
#pragma once

#include <cstdint>

#include "core/result.h"

namespace qorkiv {

// A listening socket on 0.0.0.0:port with SO_REUSEADDR; the error is the system's error text.
kivdb::Result<int> bind_listener(std::uint16_t port);

// Binds and closes at once: can a listener take the port now? The error is the system's text.
kivdb::Status probe_port(std::uint16_t port);

}  // namespace qorkiv
