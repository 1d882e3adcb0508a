// One PostgreSQL session served on its own thread over a socket pair; the test plays the client.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

#include "pg/backend_messages.h"
#include "pg/pg_session.h"
#include "pg/startup_messages.h"
#include "state/engine.h"

namespace kivdb::test {

// A frontend message: type byte, length, body.
inline std::string message(char type, const std::string& body) {
    std::string out(1, type);
    qorkiv::append_int32(out, static_cast<std::int32_t>(body.size() + 4));
    return out + body;
}

inline std::string query(const std::string& sql) { return message('Q', sql + '\0'); }

inline std::string startup_packet(std::int32_t code, const std::string& params) {
    std::string body;
    qorkiv::append_int32(body, code);
    body += params;
    std::string out;
    qorkiv::append_int32(out, static_cast<std::int32_t>(body.size() + 4));
    return out + body;
}

class SessionPair {
  public:
    explicit SessionPair(qorkiv::TlsConfig tls = nullptr) {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        client_ = fds[0];
        // A guard against a hung session, not a timing assertion.
        timeval guard{30, 0};
        ::setsockopt(client_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
        auto settings = std::make_shared<qorkiv::SessionSettings>();
        settings->require_auth = false;
        context_ =
            qorkiv::SessionContext{std::make_shared<EngineHandle>(std::make_unique<Engine>()),
                                   std::make_shared<qorkiv::ConnectionRegistry>(),
                                   std::make_shared<qorkiv::QueryHistory>(),
                                   std::move(tls),
                                   qorkiv::auth_gate_load(""),
                                   settings,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   {},
                                   nullptr,
                                   nullptr};
        server_ =
            std::thread([fd = fds[1], this] { qorkiv::pg_session(fd, "peer:1", 1, context_); });
    }
    ~SessionPair() {
        ::close(client_);
        server_.join();
    }
    SessionPair(const SessionPair&) = delete;
    SessionPair& operator=(const SessionPair&) = delete;

    void send(const std::string& bytes) const {
        ASSERT_EQ(::send(client_, bytes.data(), bytes.size(), 0),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Exactly n bytes, or fewer when the session closed the connection.
    std::string read(std::size_t n) const {
        std::string out;
        char buffer[4096];
        while (out.size() < n) {
            const ssize_t got = ::recv(client_, buffer, std::min(sizeof buffer, n - out.size()), 0);
            if (got <= 0) break;
            out.append(buffer, static_cast<std::size_t>(got));
        }
        return out;
    }
    // The next backend message (type, length and body).
    std::string read_message() const {
        std::string head = read(5);
        if (head.size() < 5) return head;
        return head + read(static_cast<std::size_t>(qorkiv::read_int32(head, 1)) - 4);
    }
    // The type bytes of the messages up to and including ReadyForQuery, and their bodies.
    std::string reply_types(std::string* bodies = nullptr) const {
        std::string types;
        while (true) {
            const std::string m = read_message();
            if (m.empty()) return types + "<closed>";
            types.push_back(m[0]);
            if (bodies != nullptr) *bodies += m.substr(5) + "|";
            if (m[0] == 'Z') return types;
        }
    }
    bool closed() const { return read(1).empty(); }
    // Sends the start-up packet and returns the opening block (224 bytes without TLS).
    std::string open() const {
        send(startup_packet(qorkiv::kProtocolVersion3, std::string("user\0u\0\0", 8)));
        return read(224);
    }

  private:
    int client_ = -1;
    qorkiv::SessionContext context_;
    std::thread server_;
};

}  // namespace kivdb::test
