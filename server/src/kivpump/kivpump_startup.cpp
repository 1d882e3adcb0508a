// The channel's thread and lines at start-up.
#include "kivpump/kivpump_startup.h"

#include <string>

#include "main/log.h"

namespace qorkiv {

// Brings up the UDP channel from the server configuration and prints its start-up lines. A port of
// 0 skips the listener, yet the transport and bundle lines are still printed.
KivpumpSettings kivpump_settings(const ServerConfig& config) {
    return KivpumpSettings{config.udp_port, config.bundles_enabled, config.listen_address};
}

std::optional<std::shared_ptr<UdpSessionTable>> start_kivpump(const ServerConfig& config,
                                                              std::size_t stack_bytes) {
    std::shared_ptr<UdpSessionTable> sessions;
    if (config.udp_port != 0) {
        // Created before the listener starts, because the listener and the PostgreSQL sessions
        // must work on the same table.
        sessions = std::make_shared<UdpSessionTable>();
        if (auto started = start_udp_listener(kivpump_settings(config), sessions, stack_bytes);
            !started) {
            log_err("[SERVER] Fatal: spawn KivPump UDP listener: " + started.error());
            return std::nullopt;
        }
        log_out("[KIVPUMP] UDP channel active on port " + std::to_string(config.udp_port));
    }
    log_out("[KIVPUMP] Transport: " + std::string(transport_name(config.transport)));
    // Printed whatever the setting; the line after it appears only when the configuration enables
    // bundles.
    log_err("[KIVBUNDLE] Engine initialized (disabled by default — enable via admin panel)");
    if (config.bundles_enabled) log_err("[KIVBUNDLE] Bundles enabled by kivpump.bundles_enabled");
    return sessions;
}

}  // namespace qorkiv
