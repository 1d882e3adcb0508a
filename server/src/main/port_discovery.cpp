// Finding the PostgreSQL door's port: the configured one when free, else the next free one above.
#include "main/port_discovery.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "main/child_process.h"
#include "main/listener.h"

namespace qorkiv {

namespace {

// Walks upward from the preferred port, probing each candidate and asking ss who holds a busy one,
// until a port is free or the attempts run out. Landing on another port prints a notice with the
// setting that makes it permanent, and for some preferred ports advice about the database next
// door. The search only probes: the caller binds the port later, so another process can still take
// it in between.
constexpr int kAttempts = 20;
constexpr std::string_view kTag = "[VELTRA] ";

std::string occupant_of(std::uint16_t port) {
    // When the command gives no output to parse, the message falls back to a generic name and the
    // search goes on.
    const auto out = run_and_capture({"ss", "-tlnp", "sport = :" + std::to_string(port)});
    return out ? parse_ss_occupant(*out) : "unknown process";
}

// A TCP connection to 127.0.0.1:port within 200 ms.
bool local_port_answers(std::uint16_t port) {
    // Non-blocking, so connect returns at once with EINPROGRESS and the poll below sets the limit
    // on the wait.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    if (!connected && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        // Writable only means that the attempt has ended; SO_ERROR tells a connection from a
        // refusal. A timeout (0) or a poll error (-1) leaves connected false.
        if (::poll(&p, 1, 200) == 1) {
            int error = 0;
            socklen_t len = sizeof error;
            connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
        }
    }
    ::close(fd);
    return connected;
}

void print_coexistence_advice(std::uint16_t preferred, const LineSink& out) {
    std::string database;
    std::uint16_t port = 0;
    // Port 3306 is judged by its number alone, while the PostgreSQL case needs a live answer. A
    // preferred 15432 also checks 5432, since the advice is about a server on that port.
    if (preferred == 3306) {
        database = "MariaDB/MySQL";
        port = 3306;
    } else if ((preferred == 15432 || preferred == 5432) && local_port_answers(5432)) {
        database = "PostgreSQL";
        port = 5432;
    } else {
        return;
    }
    out("");
    out("  💡 " + database + " is running on port " + std::to_string(port) + ".");
    out("     Veltra DB can coexist on a different port.");
    out("     Both databases can run on the same machine.");
    out("     Veltra DB speaks the PostgreSQL wire protocol,");
    out("     so your existing tools (psql, pgAdmin, DBeaver)");
    out("     work with both — just change the port number.");
    out("");
}

void print_port_change(std::uint16_t preferred, std::uint16_t chosen, const LineSink& out) {
    std::string rule(kTag);
    // The rule character takes several bytes in UTF-8, so it is appended as a string; the fill
    // constructor of std::string repeats a single char.
    for (int i = 0; i < 43; ++i) rule += "═";
    const std::string tag(kTag);
    out(tag + "✓ Port " + std::to_string(chosen) + " is available.");
    out(rule);
    out(tag + "NOTE: Default port " + std::to_string(preferred) + " was occupied.");
    out(tag + "      Started on port " + std::to_string(chosen) + " instead.");
    out(tag + "      To make this permanent, add to kivdb.conf:");
    out(tag + "        port = " + std::to_string(chosen));
    out(rule);
    print_coexistence_advice(preferred, out);
}

}  // namespace

// Picks the first process out of the users column: users:(("nginx",pid=812,fd=6)) gives "nginx
// (PID 812)". A missing piece shortens the answer instead of failing, to the name alone or to
// "unknown process".
std::string parse_ss_occupant(std::string_view text) {
    const std::size_t open = text.find("((\"");
    if (open == std::string_view::npos) return "unknown process";
    const std::size_t name_start = open + 3;
    const std::size_t name_end = text.find('"', name_start);
    if (name_end == std::string_view::npos) return "unknown process";
    const std::string name(text.substr(name_start, name_end - name_start));
    const std::size_t pid_at = text.find("pid=");
    if (pid_at == std::string_view::npos) return name;
    const std::size_t comma = text.find(',', pid_at + 4);
    if (comma == std::string_view::npos) return name;
    return name + " (PID " + std::string(text.substr(pid_at + 4, comma - pid_at - 4)) + ")";
}

std::optional<std::uint16_t> discover_port(const ListenAddress& address, std::uint16_t preferred,
                                           const LineSink& out, const LineSink& err) {
    const std::string tag(kTag);
    out(tag + "Starting on port " + std::to_string(preferred) + "...");
    std::uint16_t port = preferred;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (probe_port(address, port)) {
            if (port != preferred) print_port_change(preferred, port, out);
            return port;
        }
        out(tag + "⚠ Port " + std::to_string(port) + " is occupied by: " + occupant_of(port));
        // No next port is announced after the last attempt or at the top of the port range.
        if (attempt < kAttempts && port != 65535) {
            out(tag + "Trying port " + std::to_string(port + 1) + "...");
        }
        // Staying at 65535 keeps the 16-bit port from wrapping to 0. From 65530, attempts 1 to 6
        // reach 65535 and the remaining ones probe it again.
        if (port != 65535) ++port;
    }
    const unsigned upper = preferred + 20u > 65535u ? 65535u : preferred + 20u;
    err(tag + "ERROR: No available port found in range " + std::to_string(preferred) + "-" +
        std::to_string(upper) + ".");
    err(tag + "Please free a port or set one manually in kivdb.conf.");
    return std::nullopt;
}

}  // namespace qorkiv
