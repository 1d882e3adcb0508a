// The byte stream of one PostgreSQL session: the plain socket or a TLS connection over it.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/system_counters.h"

namespace qorkiv {

class SessionStream {
  public:
    explicit SessionStream(int fd);
    ~SessionStream();
    SessionStream(const SessionStream&) = delete;
    SessionStream& operator=(const SessionStream&) = delete;

    // One read of at most room bytes: the count, 0 at end of stream, -1 on error.
    long read_some(char* buffer, std::size_t room);
    // Polls, without reading, until bytes (or the end of the stream) can be read or `budget`
    // passes. A session that expects its client's next message within microseconds spares the
    // sleep in read_some and the wake-up after it.
    void await_readable(std::chrono::microseconds budget);
    // Sleeps until bytes (or the end of the stream, or an error) can be read; false when
    // `timeout` passes first.
    bool wait_readable(std::chrono::milliseconds timeout);
    // Writes every byte; false on error.
    bool write_all(std::string_view bytes);
    // From another thread (the session is ended): a read waiting for the client returns -1, and
    // so does every later one. A plain socket's reading side is shut; a TLS connection is left
    // whole, its reads told through a descriptor of their own, so that the reply saying why the
    // session ends still goes out through TLS.
    void interrupt_reads();
    // Runs the server side of a TLS handshake; later reads and writes go through TLS.
    kivdb::Status start_tls(SSL_CTX* ctx);
    bool is_tls() const { return ssl_ != nullptr; }
    // Counts the bytes read and written from now on into `counters` (null: none).
    void count_into(kivdb::SystemCounters* counters) { counters_ = counters; }

  private:
    long read_bytes(char* buffer, std::size_t room);
    // Polls the socket and the interruption for up to `timeout_ms` (-1: no limit): whether the
    // socket can be read, or the stream was interrupted.
    bool poll_readable(int timeout_ms) const;

    int fd_;
    SSL* ssl_ = nullptr;
    int interrupt_fd_ = -1;  // an eventfd, made with the TLS connection
    kivdb::SystemCounters* counters_ = nullptr;
};

}  // namespace qorkiv
