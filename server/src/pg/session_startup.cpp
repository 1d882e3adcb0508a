// The first phase of a PostgreSQL session: SSL negotiation, the start-up packet, authentication and
// the opening block.
#include "pg/session_startup.h"

#include "core/error_fields.h"
#include "core/sqlstate.h"
#include "main/log.h"
#include "pg/backend_messages.h"
#include "pg/session_auth.h"
#include "pg/session_zone.h"

namespace qorkiv {

namespace {

// Answers an SSL request: 'N' without TLS, else 'S' and the handshake. False when the session
// must close.
bool negotiate_ssl(SessionStream& stream, const FrameReader& reader, const std::string& peer,
                   const SessionContext& context) {
    if (!context.tls) {
        (void)stream.write_all("N");
        log_err("[TLS] WARNING: TLS not configured. Connection from " + peer + " unencrypted.");
        return true;
    }
    // Bytes that arrived before the handshake would be trusted as if they came over TLS.
    if (reader.has_pending_bytes()) return false;
    (void)stream.write_all("S");
    if (auto started = stream.start_tls(context.tls.get()); !started) {
        log_err("[TLS] TLS handshake failed for " + peer + ": " + started.error());
        return false;
    }
    log_err("[TLS] TLS handshake complete for " + peer);
    return true;
}

// The start-up packet after any SSL and GSS encryption requests, or nothing when the session must
// close.
std::optional<std::string> read_startup(SessionStream& stream, FrameReader& reader,
                                        const std::string& peer, const SessionContext& context,
                                        StartupGate::Pass* gate) {
    bool ssl_done = false;
    while (true) {
        auto packet = reader.read_startup_packet();
        if (!packet) return std::nullopt;
        if (gate != nullptr) gate->spoke();
        const std::int32_t code = read_int32(*packet, 4);
        if (code == kSslRequestCode && !ssl_done) {
            if (!negotiate_ssl(stream, reader, peer, context)) return std::nullopt;
            ssl_done = true;
            continue;
        }
        if (code == kGssEncRequestCode && !stream.is_tls()) {
            if (!stream.write_all("N")) return std::nullopt;
            continue;
        }
        if (code == kCancelRequestCode) {
            // Answered by closing the connection, as PostgreSQL does, matched or not.
            if (const std::optional<CancelTarget> target = decode_cancel_request(*packet)) {
                (void)context.registry->cancel(target->session, target->key);
            }
            return std::nullopt;
        }
        if (ssl_done && code != kProtocolVersion3) {
            log_err("[QORDB] Invalid protocol after SSL negotiation: " + std::to_string(code));
            return std::nullopt;
        }
        return packet;
    }
}

}  // namespace

std::optional<StartupParameters> open_session(SessionStream& stream, FrameReader& reader,
                                              const std::string& peer,
                                              const SessionContext& context,
                                              kivdb::SessionTimeZone& zone,
                                              StartupGate::Pass* gate) {
    const auto packet = read_startup(stream, reader, peer, context, gate);
    if (!packet) return std::nullopt;
    StartupParameters params = parse_startup_parameters(*packet);
    log_err("[QORDB] User: " + params.user + ", Database: " + params.database);
    if (context.settings->require_auth &&
        !authenticate_client(stream, reader, params, peer, context)) {
        return std::nullopt;
    }
    zone = opening_session_zone(context.settings->time_zone, params.time_zone);
    zone.reported = zone.zone.name();
    if (kivdb::Status style = open_date_style(zone, params); !style) {
        log_err("[QORDB] Client " + peer + ": " + style.error());
        std::string reply;
        append_fatal_response(reply, kivdb::sqlstate_for_message(style.error()),
                              kivdb::error_fields(style.error()).message);
        (void)stream.write_all(reply);
        return std::nullopt;
    }
    return params;
}

bool send_opening_block(SessionStream& stream, const kivdb::SessionTimeZone& zone, BackendKey key) {
    std::string block;
    append_session_opening_block(block, zone.reported, zone.date_style.reported, key);
    return stream.write_all(block);
}

}  // namespace qorkiv
