// The byte stream of one PostgreSQL session: the plain socket or a TLS connection over it.
#include "pg/session_stream.h"

#include <openssl/err.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "state/spin_wait.h"

namespace qorkiv {

namespace {

// Takes the oldest queued OpenSSL error and clears the rest, so that leftovers do not mislead a
// later SSL_get_error on this thread.
std::string openssl_error_text() {
    const unsigned long code = ERR_get_error();
    if (code == 0) return "handshake failed";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return text;
}

}  // namespace

SessionStream::SessionStream(int fd) : fd_(fd) {}

SessionStream::~SessionStream() {
    // SSL_shutdown sends close_notify, so it has to run while the socket is open. SSL_set_fd
    // leaves the descriptor's ownership here, so SSL_free does not close it.
    if (ssl_ != nullptr) {
        SSL_shutdown(ssl_);
        SSL_free(ssl_);
    }
    if (interrupt_fd_ >= 0) ::close(interrupt_fd_);
    ::close(fd_);
}

long SessionStream::read_some(char* buffer, std::size_t room) {
    const long n = read_bytes(buffer, room);
    // Under TLS these are decrypted bytes, not those on the wire.
    if (n > 0 && counters_ != nullptr) {
        counters_->add(kivdb::SystemStat::BytesReceived, static_cast<std::uint64_t>(n));
    }
    return n;
}

long SessionStream::read_bytes(char* buffer, std::size_t room) {
    if (ssl_ != nullptr) {
        // A record already buffered is read even after an interruption; the next wait is not.
        if (SSL_pending(ssl_) == 0 && !poll_readable(-1)) return -1;
        const int n = SSL_read(ssl_, buffer, static_cast<int>(room));
        if (n > 0) return n;
        // SSL_get_error looks at the thread's error queue, so the queue is cleared only after it.
        // A close_notify from the client becomes 0, every other failure -1.
        const int err = SSL_get_error(ssl_, n);
        ERR_clear_error();
        return err == SSL_ERROR_ZERO_RETURN ? 0 : -1;
    }
    while (true) {
        const ssize_t n = ::recv(fd_, buffer, room, 0);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) return -1;
    }
}

void SessionStream::await_readable(std::chrono::microseconds budget) {
    if (ssl_ != nullptr && SSL_pending(ssl_) > 0) return;
    kivdb::spin_until(
        [&] {
            char byte;
            const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        },
        budget);
}

bool SessionStream::wait_readable(std::chrono::milliseconds timeout) {
    if (ssl_ != nullptr && SSL_pending(ssl_) > 0) return true;
    // The deadline is fixed once, so a signal does not restart the wait: with 500 ms asked and a
    // signal after 200, the next poll gets at most 300.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // The cap, about 12 days, keeps the value within int; a longer wait takes further rounds.
        if (poll_readable(static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30)))) {
            return true;
        }
    }
}

bool SessionStream::poll_readable(int timeout_ms) const {
    pollfd wanted[2] = {{fd_, POLLIN, 0}, {interrupt_fd_, POLLIN, 0}};
    const nfds_t count = interrupt_fd_ >= 0 ? 2 : 1;
    while (true) {
        const int ready = ::poll(wanted, count, timeout_ms);
        // Only an unlimited wait is retried here after a signal; a timed one returns false, and
        // wait_readable works out the time left.
        if (ready < 0 && errno == EINTR && timeout_ms < 0) continue;
        if (ready < 0) return errno != EINTR;
        // Looked at before the socket's result, so an interruption wins even when client bytes
        // have arrived. The eventfd is never read, so it stays signalled for later polls.
        if (count == 2 && wanted[1].revents != 0) return false;
        return ready > 0;
    }
}

void SessionStream::interrupt_reads() {
    if (interrupt_fd_ < 0) {
        (void)::shutdown(fd_, SHUT_RD);
        return;
    }
    const std::uint64_t one = 1;
    (void)::write(interrupt_fd_, &one, sizeof one);
}

bool SessionStream::write_all(std::string_view bytes) {
    if (counters_ != nullptr) counters_->add(kivdb::SystemStat::BytesSent, bytes.size());
    while (!bytes.empty()) {
        if (ssl_ != nullptr) {
            const int n = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
            if (n <= 0) {
                ERR_clear_error();
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        // MSG_NOSIGNAL makes a write to a closed connection fail with an error instead of raising
        // SIGPIPE. A partial send goes round the loop with the rest.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

kivdb::Status SessionStream::start_tls(SSL_CTX* ctx) {
    SSL* ssl = SSL_new(ctx);
    if (ssl == nullptr) return kivdb::Error{openssl_error_text()};
    if (SSL_set_fd(ssl, fd_) != 1 || SSL_accept(ssl) != 1) {
        std::string error = openssl_error_text();
        SSL_free(ssl);
        return kivdb::Error{error};
    }
    interrupt_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Set only once the handshake has succeeded: after a failure is_tls() stays false and the
    // destructor has no TLS connection to shut down.
    ssl_ = ssl;
    return kivdb::ok_status();
}

}  // namespace qorkiv
