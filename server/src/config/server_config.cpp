// Printed names of the settings' enumerations.
#include "config/server_config.h"

namespace qorkiv {

// Maps the engine and transport settings to fixed text, one switch per enumeration. The returned
// views point at string literals, so they stay valid for the whole run.
std::string_view concurrency_engine_name(ConcurrencyEngine engine) {
    switch (engine) {
        case ConcurrencyEngine::Standard:
            return "standard";
        case ConcurrencyEngine::T1000:
            return "t1000";
        case ConcurrencyEngine::Zepharine:
            return "zepharine";
    }
    return "standard";
}

std::string_view transport_name(TransportMode mode) {
    switch (mode) {
        case TransportMode::Tcp:
            return "Tcp";
        case TransportMode::Udp:
            return "Udp";
        case TransportMode::Hybrid:
            return "Hybrid";
        case TransportMode::Auto:
            return "Auto";
    }
    // Reached only by a value outside the enumerators, such as one cast from a number.
    return "Tcp";
}

}  // namespace qorkiv
