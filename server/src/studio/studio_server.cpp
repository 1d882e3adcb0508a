// The console's HTTP server.
#include "studio/studio_server.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include "door/door_listener.h"
#include "door/http_reader.h"
#include "door/socket_io.h"
#include "main/child_process.h"
#include "main/listener.h"
#include "main/log.h"
#include "main/named_thread.h"
#include "studio/change_guard.h"
#include "studio/console_names.h"
#include "studio/stats_routes.h"
#include "studio/studio_access.h"
#include "studio/studio_replies.h"
#include "studio/studio_routes.h"

namespace qorkiv {

namespace {

constexpr int kPortAttempts = 20;
constexpr int kReadTimeoutSeconds = 10;
// A request must arrive whole within this; a trickling client cannot hold its thread longer.
constexpr auto kRequestDeadline = std::chrono::seconds(10);
// Connections open at once; one more is closed unserved, so a flood cannot exhaust threads.
constexpr std::uint32_t kMaxOpenConnections = 64;
constexpr std::size_t kDiscardLimit = 16 * 1024 * 1024;
constexpr auto kDiscardTime = std::chrono::seconds(2);

std::string rule_line() {
    std::string line = "[STUDIO] ";
    for (int i = 0; i < 43; ++i) line += "\u2550";
    return line;
}

std::uint16_t next_port(std::uint16_t port) {
    return port == 65535 ? port : static_cast<std::uint16_t>(port + 1);
}

std::string occupant_of(std::uint16_t port) {
    const auto output = run_and_capture({"ss", "-tlnp", "sport = :" + std::to_string(port)});
    return output ? port_occupant_from_ss(*output) : "unknown";
}

// The listening socket and its port, trying the configured port and the 19 above it.
std::optional<std::pair<int, std::uint16_t>> bind_console_port(const ListenAddress& address,
                                                               std::uint16_t configured) {
    std::uint16_t port = configured;
    for (int attempt = 1;; ++attempt) {
        if (auto bound = bind_listener(address, port)) return std::make_pair(*bound, port);
        log_out("[STUDIO] \u26a0 Port " + std::to_string(port) +
                " is occupied by: " + occupant_of(port));
        if (attempt == kPortAttempts) break;
        port = next_port(port);
        log_out("[STUDIO] Trying port " + std::to_string(port) + "...");
    }
    const unsigned last = std::min<unsigned>(65535U, configured + 20U);
    log_err(rule_line());
    log_err("[STUDIO] ERROR: No available port in range " + std::to_string(configured) + "-" +
            std::to_string(last) + ".");
    log_err("[STUDIO] Studio web UI will NOT be available.");
    log_err("[STUDIO] Please free a port or set one in kivdb.conf.");
    log_err(rule_line());
    return std::nullopt;
}

void report_moved_port(std::uint16_t configured, std::uint16_t bound) {
    if (configured == bound) return;
    const std::string shown = std::to_string(bound);
    log_out("[STUDIO] \u2713 Port " + shown + " is available.");
    log_out(rule_line());
    log_out("[STUDIO] NOTE: Default port " + std::to_string(configured) + " was occupied.");
    log_out("[STUDIO]       Started on port " + shown + " instead.");
    log_out("[STUDIO]       To make this permanent, add to kivdb.conf:");
    log_out("[STUDIO]         studio_port = " + shown);
    log_out(rule_line());
}

// The body when its declared length is below the target's limit and it arrives whole; else
// empty (the route answers as for a missing field). False when bytes the client sent may be
// left unread. The bytes are kept as sent: a body that is not UTF-8 is refused whole, never
// mended into another text.
bool read_body(HttpReader& reader, StudioRequest& request) {
    if (request.content_length == 0) return true;
    if (request.content_length >= studio_body_limit(request.target)) return false;
    if (!reader.read_body(request.content_length, request.body)) {
        request.body.clear();
        return false;
    }
    return true;
}

// Closing a socket with unread bytes resets the connection, which can destroy the reply before
// the client reads it: after the reply, stop sending and discard what still arrives, briefly
// and up to a bound.
void discard_unread(int fd) {
    ::shutdown(fd, SHUT_WR);
    set_receive_timeout(fd, 1);
    std::string sink;
    const auto give_up = std::chrono::steady_clock::now() + kDiscardTime;
    for (std::size_t total = 0; total < kDiscardLimit && std::chrono::steady_clock::now() < give_up;
         total += sink.size()) {
        sink.clear();
        if (!read_some(fd, sink, 64 * 1024)) return;
    }
}

}  // namespace

std::string port_occupant_from_ss(std::string_view output) {
    const std::size_t open = output.find("((\"");
    if (open == std::string_view::npos) return "unknown";
    const std::size_t start = open + 3;
    const std::size_t end = output.find('"', start);
    if (end == std::string_view::npos) return "unknown";
    return std::string(output.substr(start, end - start));
}

void handle_studio_request(int fd, const std::string& peer, StudioContext& context) {
    set_receive_timeout(fd, kReadTimeoutSeconds);
    HttpReader reader(fd, kStudioMaxLine, std::chrono::steady_clock::now() + kRequestDeadline);
    std::string line;
    if (const HttpReader::Line read = reader.read_line(line); read != HttpReader::Line::Ok) {
        // An over-long request line gets no reply; what was sent is read first, so the client
        // sees the connection close rather than reset.
        if (read == HttpReader::Line::TooLong) discard_unread(fd);
        return;
    }
    std::optional<StudioRequest> request = parse_studio_request_line(line);
    if (!request) return;
    request->peer = peer;
    read_header_lines(reader, kStudioMaxHeaders,
                      [&](std::string_view header) { apply_studio_header(header, *request); });
    // A request under another name or from another page is refused before its credentials are
    // looked at, so such a page cannot count wrong passwords against the lockout either.
    std::optional<std::string> refusal = studio_malformed_refusal(*request);
    if (!refusal) refusal = studio_host_refusal(*request, *context.names);
    if (!refusal) refusal = studio_change_refusal(*request, *context.names);
    if (!refusal) refusal = studio_access_refusal(*request, context);
    if (refusal) {
        (void)write_all(fd, forbid_framing(std::move(*refusal)));
        if (request->content_length > 0) discard_unread(fd);
        return;
    }
    const bool whole = read_body(reader, *request);
    // Routes release every lock before they return: nothing is held while the browser reads.
    std::optional<std::string> reply = not_utf8_reply(request->body);
    if (!reply) reply = dispatch_studio_request(*request, context);
    (void)write_all(fd, forbid_framing(std::move(*reply)));
    if (!whole) discard_unread(fd);
}

void run_studio_server(StudioStart start) {
    log_out("[STUDIO] Starting on port " + std::to_string(start.port) + "...");
    const auto bound = bind_console_port(start.address, start.port);
    if (!bound) return;
    const auto [fd, port] = *bound;
    const int ttl = 60;
    (void)::setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof(ttl));
    report_moved_port(start.port, port);
    log_out("[STUDIO] Listening on http://localhost:" + std::to_string(port));

    auto context = std::make_shared<StudioContext>(std::move(start.context));
    context->studio_port = port;
    context->names =
        std::make_shared<const ConsoleNames>(console_names(start.address, port, start.hosts));
    context->studio_port_configured = start.port;
    context->sessions = std::make_shared<SessionTable>();
    context->pending_password = std::make_shared<PendingPassword>();
    context->stats = std::make_shared<StatsRing>();
    if (auto sampler = spawn_named_thread(
            "stats-collector", 0,
            [engine = context->engine, ring = context->stats, started = context->started] {
                stats_collector_loop(engine, ring, started);
            });
        !sampler) {
        log_err("[STUDIO] Failed to spawn stats thread: " + sampler.error());
    }

    DoorListener door;
    door.address = start.address;
    door.port = port;
    door.listen_fd = fd;
    door.connection_stack = start.connection_stack;
    door.max_connections = kMaxOpenConnections;
    door.bind_failure_lines = [](const std::string&) { return std::vector<std::string>{}; };
    door.serve = [context](int connection, const std::string& peer) {
        StudioContext copy = *context;
        handle_studio_request(connection, peer, copy);
    };
    run_door_listener(door);
}

void start_studio_server(StudioStart start, std::size_t listener_stack) {
    if (start.port == 0) return;
    if (auto started = spawn_named_thread(
            "studio-http", listener_stack,
            [start = std::move(start)]() mutable { run_studio_server(std::move(start)); });
        !started) {
        log_err("[STUDIO] Failed to spawn studio thread: " + started.error());
    }
}

}  // namespace qorkiv
