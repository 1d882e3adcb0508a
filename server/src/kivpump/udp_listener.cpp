// The UDP listener: one thread, one datagram at a time.
#include "kivpump/udp_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/text_encoding.h"
#include "core/text_util.h"
#include "kivpump/bundle_format.h"
#include "kivpump/bundle_ingest.h"
#include "kivpump/udp_packet.h"
#include "main/log.h"
#include "main/named_thread.h"
#include "pg/script_splitter.h"

namespace qorkiv {

namespace {

// Receives datagrams on one blocking socket and passes each to handle_datagram, which decodes it,
// finds its session, checks the source and the sequence number, runs the payload as SQL or as a
// bundle, and pushes one SACK to the session's queue. Nothing is sent back on the UDP socket
// itself. The session's `running` mutex is held from the closed check to the push, and it guards
// the sequence window, the kept SACKs and the drop counters. Rows and failures are gathered in a
// PacketOutcome on the way.
constexpr std::string_view kBundleRefused = "KIVBUNDLE disabled or error";
constexpr auto kDropReportPause = std::chrono::seconds(10);

struct PacketOutcome {
    std::uint32_t rows = 0;  // wraps, as the SACK's 32-bit field does
    std::vector<SackError> errors;
};

// A failure adds an entry and leaves the rows counted so far, so one SACK can carry both: results
// of 3 rows, an error and 2 rows give rows 5 and one error.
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
    // A text that is not UTF-8 is refused whole: no statement of it runs.
    if (std::optional<std::string> refused = kivdb::invalid_utf8_message(payload)) {
        // The refusal takes the path of a failed statement, so the SACK has rows 0 and a single
        // error entry.
        count_result(kivdb::QueryResult::error(std::move(*refused)), sequence, outcome);
        return outcome;
    }
    const std::vector<ScriptStatement> statements = read_sql_script(payload);
    for (const kivdb::QueryResult& result : session.run(statements)) {
        count_result(result, sequence, outcome);
    }
    return outcome;
}

PacketOutcome run_bundle(std::string_view payload, std::uint32_t sequence, UdpSession& session,
                         bool bundles_enabled) {
    PacketOutcome outcome;
    // ingest_bundle wants a runner of single statements while the session holds one for whole
    // scripts, so the text is wrapped in a one-element span. front() relies on the session's
    // runner returning a result for that one statement. The lambda holds the session by reference
    // and must not outlive this call.
    const SessionStatementRunner run = [&session](std::string_view sql) {
        const ScriptStatement statement{sql};
        return std::move(session.run({&statement, 1}).front());
    };
    BundleOutcome ingested = ingest_bundle(payload, bundles_enabled, run);
    if (ingested.refused) {
        // The refusal gets one fixed text, and ingested.result is not looked at.
        outcome.errors.push_back({sequence, std::string(kBundleRefused)});
    } else {
        count_result(ingested.result, sequence, outcome);
    }
    return outcome;
}

// The sender's address as udp_host gives it.
std::string sender_host(const sockaddr_storage& from) {
    // Starts zeroed, so an address of neither family gives an empty text. The size for IPv6 is
    // enough for IPv4 too.
    char text[INET6_ADDRSTRLEN] = {};
    if (from.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(from).sin_addr, text,
                    sizeof text);
    } else if (from.ss_family == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(from).sin6_addr, text,
                    sizeof text);
    }
    return udp_host(text);
}

// A datagram naming the session from another address: dropped unanswered, counted, and
// reported at most once per kDropReportPause per session, so a flood cannot flood the log.
void drop_foreign(UdpSession& session, std::string_view source) {
    ++session.foreign_drops;
    const auto now = std::chrono::steady_clock::now();
    // The first drop is reported whatever the clock says, since last_drop_report is still at its
    // default then. Drops at 0, 3 and 12 seconds log the first and the third, and the third line
    // says 3 dropped because the counter also takes in the silent ones.
    if (session.foreign_drops > 1 && now - session.last_drop_report < kDropReportPause) return;
    session.last_drop_report = now;
    log_err("[KIVPUMP] WARNING: dropped a datagram for session " + std::to_string(session.id) +
            " from " + std::string(source) +
            ": not the address of the connection that opened it (" +
            std::to_string(session.foreign_drops) + " dropped)");
}

// The SACK a repeated sequence number gets: the one it got, while it is kept, else one that
// reports no rows.
std::string repeated_sack(const UdpSession& session, std::uint32_t sequence) {
    for (const auto& [kept, sack] : session.kept_sacks) {
        if (kept == sequence) return sack;
    }
    // The packet's own rows and errors are not at hand here, so the reply carries only the current
    // highest sequence. Its zero rows do not say that the packet changed nothing.
    return build_sack_packet(session.sequences.highest(), 0, {});
}

void keep_sack(UdpSession& session, std::uint32_t sequence, const std::string& sack) {
    // The oldest entry goes before the new one is added, so the 65th SACK pushes out the first.
    // Testing for equality is enough as long as entries are added one at a time through here.
    if (session.kept_sacks.size() == UdpSession::kKeptSacks) session.kept_sacks.pop_front();
    session.kept_sacks.emplace_back(sequence, sack);
}

// The bind happens on the new thread, so its failure reaches the log and not the status that
// start_udp_listener returns. After a successful bind the loop has no exit.
void udp_listener_loop(const KivpumpSettings& settings, const UdpSessionTable& sessions) {
    const auto fd = bind_datagram(settings.address, settings.udp_port);
    if (!fd) {
        log_err("[KIVPUMP-UDP] Failed to bind port " + std::to_string(settings.udp_port) + ": " +
                fd.error());
        return;
    }
    log_err("[KIVPUMP-UDP] Listening on UDP port " + std::to_string(settings.udp_port));
    // One buffer serves each datagram in turn. A decoded payload is a view into it, so
    // handle_datagram must be done with the bytes before the next recvfrom overwrites them.
    std::vector<char> buffer(kReceiveBufferBytes);
    while (true) {
        sockaddr_storage from{};
        // recvfrom replaces this with the size of the address it stored, so it is set anew each
        // round.
        socklen_t from_length = sizeof from;
        const ssize_t received = ::recvfrom(*fd, buffer.data(), buffer.size(), 0,
                                            reinterpret_cast<sockaddr*>(&from), &from_length);
        if (received < 0) {
            // An interrupted call is retried without a word; other errors are logged before the
            // retry.
            if (errno != EINTR)
                log_err("[KIVPUMP-UDP] recv error: " + std::string(std::strerror(errno)));
            continue;
        }
        handle_datagram(std::string_view(buffer.data(), static_cast<std::size_t>(received)),
                        sender_host(from), sessions, settings.bundles_enabled);
    }
}

}  // namespace

void handle_datagram(std::string_view bytes, std::string_view source,
                     const UdpSessionTable& sessions, bool bundles_enabled) {
    const auto packet = decode_udp_packet(bytes);
    if (!packet) return;
    // Shared ownership keeps the session alive to the end of this call, even if close_session
    // takes it out of the table meanwhile.
    const std::shared_ptr<UdpSession> session = sessions.get(packet->session_id);
    if (!session) return;
    std::lock_guard running(session->running);
    // The session may have been closed between the lookup and the lock. close_session empties
    // `run` under this same mutex, so going on would call an empty std::function.
    if (session->closed) return;
    // Tested before the sequence number, so a datagram from elsewhere can neither use up a number
    // nor cause a SACK to be pushed.
    if (source != session->host) {
        drop_foreign(*session, source);
        return;
    }
    if (session->sequences.already_run(packet->sequence)) {
        (void)session->sacks->push(repeated_sack(*session, packet->sequence));
        return;
    }
    const PacketOutcome outcome =
        is_bundle(packet->payload)
            ? run_bundle(packet->payload, packet->sequence, *session, bundles_enabled)
            : run_statements(packet->payload, packet->sequence, *session);
    // Marked before the SACK is built, so that highest() reflects this packet. Failed statements
    // count as run too: a repeat of the number gets the recorded errors, not a second attempt.
    session->sequences.mark_run(packet->sequence);
    std::string sack =
        build_sack_packet(session->sequences.highest(), outcome.rows, outcome.errors);
    // Copied into the kept list before the push moves the string away; the other order would keep
    // a moved-from text.
    keep_sack(*session, packet->sequence, sack);
    (void)session->sacks->push(std::move(sack));
}

kivdb::Status start_udp_listener(const KivpumpSettings& settings,
                                 std::shared_ptr<const UdpSessionTable> sessions,
                                 std::size_t stack_bytes) {
    // The lambda owns a copy of the settings and a share of the table, so the thread does not
    // depend on the caller's objects staying alive.
    return spawn_named_thread(
        "kivpump-udp", stack_bytes,
        [settings, sessions = std::move(sessions)] { udp_listener_loop(settings, *sessions); });
}

}  // namespace qorkiv
