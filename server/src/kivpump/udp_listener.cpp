// The UDP listener: one thread, one datagram at a time.
#include "kivpump/udp_listener.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/text_util.h"
#include "kivpump/bundle_format.h"
#include "kivpump/bundle_ingest.h"
#include "kivpump/udp_packet.h"
#include "main/log.h"
#include "main/named_thread.h"
#include "pg/script_splitter.h"

namespace qorkiv {

namespace {

constexpr std::string_view kBundleRefused = "KIVBUNDLE disabled or error";

struct PacketOutcome {
    std::uint32_t rows = 0;  // wraps, as the SACK's 32-bit field does
    std::vector<SackError> errors;
};

void count_result(const kivdb::QueryResult& result, std::uint32_t sequence,
                  PacketOutcome& outcome) {
    if (result.ok) {
        outcome.rows += static_cast<std::uint32_t>(result.affected);
    } else {
        outcome.errors.push_back({sequence, result.message});
    }
}

PacketOutcome run_statements(std::string_view payload, std::uint32_t sequence,
                             UdpSession& session) {
    PacketOutcome outcome;
    const std::string text = kivdb::sanitize_utf8(payload);
    for (std::string_view statement : split_sql_script(text)) {
        count_result(session.run(statement), sequence, outcome);
    }
    return outcome;
}

PacketOutcome run_bundle(std::string_view payload, std::uint32_t sequence, UdpSession& session,
                         bool bundles_enabled) {
    PacketOutcome outcome;
    BundleOutcome ingested = ingest_bundle(payload, bundles_enabled, session.run);
    if (ingested.refused) {
        outcome.errors.push_back({sequence, std::string(kBundleRefused)});
    } else {
        count_result(ingested.result, sequence, outcome);
    }
    return outcome;
}

void udp_listener_loop(const KivpumpSettings& settings, const UdpSessionTable& sessions) {
    const auto fd = bind_datagram(settings.address, settings.udp_port);
    if (!fd) {
        log_err("[KIVPUMP-UDP] Failed to bind port " + std::to_string(settings.udp_port) + ": " +
                fd.error());
        return;
    }
    log_err("[KIVPUMP-UDP] Listening on UDP port " + std::to_string(settings.udp_port));
    std::vector<char> buffer(kReceiveBufferBytes);
    while (true) {
        const ssize_t received = ::recv(*fd, buffer.data(), buffer.size(), 0);
        if (received < 0) {
            if (errno != EINTR)
                log_err("[KIVPUMP-UDP] recv error: " + std::string(std::strerror(errno)));
            continue;
        }
        handle_datagram(std::string_view(buffer.data(), static_cast<std::size_t>(received)),
                        sessions, settings.bundles_enabled);
    }
}

}  // namespace

void handle_datagram(std::string_view bytes, const UdpSessionTable& sessions,
                     bool bundles_enabled) {
    const auto packet = decode_udp_packet(bytes);
    if (!packet) return;
    const std::shared_ptr<UdpSession> session = sessions.get(packet->session_id);
    if (!session) return;
    std::lock_guard running(session->running);
    if (session->closed) return;
    const PacketOutcome outcome =
        is_bundle(packet->payload)
            ? run_bundle(packet->payload, packet->sequence, *session, bundles_enabled)
            : run_statements(packet->payload, packet->sequence, *session);
    if (!session->seen_packet || packet->sequence > session->highest_sequence) {
        session->highest_sequence = packet->sequence;
        session->seen_packet = true;
    }
    (void)session->sacks->push(
        build_sack_packet(session->highest_sequence, outcome.rows, outcome.errors));
}

kivdb::Status start_udp_listener(const KivpumpSettings& settings,
                                 std::shared_ptr<const UdpSessionTable> sessions,
                                 std::size_t stack_bytes) {
    return spawn_named_thread(
        "kivpump-udp", stack_bytes,
        [settings, sessions = std::move(sessions)] { udp_listener_loop(settings, *sessions); });
}

}  // namespace qorkiv
