// The "kivpump-udp" thread: datagrams in, statements or bundles run, SACKs queued.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/result.h"
#include "kivpump/udp_sessions.h"
#include "main/listener.h"

namespace qorkiv {

struct KivpumpSettings {
    std::uint16_t udp_port = 0;  // 0: no channel
    bool bundles_enabled = false;
    ListenAddress address = loopback_address();  // where the channel's socket binds
};

// One datagram from `source` (an address as udp_host gives it): a packet that does not decode,
// names no open session, or comes from another address than the session's connection is
// dropped without a reply. A sequence number the session already ran is not run again: its
// SACK is repeated. Otherwise its statements run in order (a failure becomes an error entry and the rest
// still run) or its bundle is stored, and one SACK goes to the session's queue. Runs on the
// listener thread; the statements take the engine lock themselves.
void handle_datagram(std::string_view bytes, std::string_view source,
                     const UdpSessionTable& sessions, bool bundles_enabled);

// Binds the UDP port and starts "kivpump-udp" with the given stack. A port that cannot be bound
// is reported and leaves the channel off; the error is a thread that could not start.
kivdb::Status start_udp_listener(const KivpumpSettings& settings,
                                 std::shared_ptr<const UdpSessionTable> sessions,
                                 std::size_t stack_bytes);

}  // namespace qorkiv
