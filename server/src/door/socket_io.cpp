// Blocking socket reads and writes shared by the side doors.
#include "door/socket_io.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

namespace qorkiv {

// Wraps the blocking socket calls so that callers see whole reads and writes instead of partial
// ones. read_exact is built on read_some, and both append to the caller's buffer, so bytes already
// there are kept. Interrupted calls are retried, while a time-out, error or end of stream is
// reported as a plain false.
void set_receive_timeout(int fd, int seconds) {
    timeval tv{};
    tv.tv_sec = seconds;
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

bool read_some(int fd, std::string& out, std::size_t limit) {
    const std::size_t old = out.size();
    // Makes room for the largest possible read; the buffer is cut back below to what arrived, so a
    // failed read leaves it as it was.
    out.resize(old + limit);
    while (true) {
        const ssize_t got = ::recv(fd, out.data() + old, limit, 0);
        if (got < 0 && errno == EINTR) continue;
        out.resize(old + (got > 0 ? static_cast<std::size_t>(got) : 0));
        return got > 0;
    }
}

bool read_exact(int fd, std::string& out, std::size_t n) {
    // Grows by what arrives, not by what the peer announced, so a length alone costs nothing.
    constexpr std::size_t kChunk = 64 * 1024;
    while (n > 0) {
        const std::size_t before = out.size();
        if (!read_some(fd, out, n < kChunk ? n : kChunk)) return false;
        // A read may bring less than was asked for, so the count drops by the real growth of the
        // buffer. With n at 0 the loop is skipped and the result is true.
        n -= out.size() - before;
    }
    return true;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        // send may take only part of the data; the view moves past what was sent and the loop
        // offers the rest.
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::string peer_address(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return "unknown";
    // INET6_ADDRSTRLEN is large enough for the IPv4 form too, so one buffer serves both branches.
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(v4->sin_port));
    }
    if (addr.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6->sin6_port));
    }
    return "unknown";
}

void set_no_delay(int fd) {
    const int one = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace qorkiv
