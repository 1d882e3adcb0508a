// A PostgreSQL session over a socket pair: start-up, the simple query cycle and framing errors.
#include "pg/pg_session.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "lib/engine.h"
#include "pg/backend_messages.h"
#include "pg/startup_messages.h"

namespace kivdb::test {

namespace {

using namespace std::string_literals;

std::string message(char type, const std::string& body) {
    std::string out(1, type);
    qorkiv::append_int32(out, static_cast<std::int32_t>(body.size() + 4));
    return out + body;
}

std::string startup_packet(std::int32_t code, const std::string& params) {
    std::string body;
    qorkiv::append_int32(body, code);
    body += params;
    std::string out;
    qorkiv::append_int32(out, static_cast<std::int32_t>(body.size() + 4));
    return out + body;
}

// One session served on its own thread; the test plays the client on the other end.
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
                                   nullptr};
        server_ =
            std::thread([fd = fds[1], this] { qorkiv::pg_session(fd, "peer:1", 1, context_); });
    }
    ~SessionPair() {
        ::close(client_);
        server_.join();
    }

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
    bool closed() const { return read(1).empty(); }
    std::string open() const {
        send(startup_packet(qorkiv::kProtocolVersion3, "user\0u\0\0"s));
        return read(193);
    }

  private:
    int client_ = -1;
    qorkiv::SessionContext context_;
    std::thread server_;
};

std::string opening_block() {
    std::string out;
    qorkiv::append_session_opening_block(out);
    return out;
}

const std::string kIdleReady = "Z\0\0\0\x05I"s;

}  // namespace

TEST(PgSession, StartupWithoutAuthIsTheOpeningBlock) {
    SessionPair session;
    EXPECT_EQ(session.open(), opening_block());
    session.send(message('X', ""));
    EXPECT_TRUE(session.closed());
}

TEST(PgSession, SslRequestWithoutTlsIsRefusedAndStartupGoesOn) {
    SessionPair session;
    session.send(startup_packet(qorkiv::kSslRequestCode, ""));
    EXPECT_EQ(session.read(1), "N");
    EXPECT_EQ(session.open(), opening_block());
}

TEST(PgSession, SimpleQueryReplies) {
    SessionPair session;
    ASSERT_EQ(session.open(), opening_block());

    session.send(message('Q', "  \0"s));
    EXPECT_EQ(session.read_message(), "I\0\0\0\x04"s);
    EXPECT_EQ(session.read_message(), kIdleReady);

    // A failed statement answers ErrorResponse 42000; the next statement of the script still runs.
    session.send(message('Q', "THIS IS NOT SQL; NOR IS THIS\0"s));
    for (int i = 0; i < 2; ++i) {
        const std::string error = session.read_message();
        ASSERT_FALSE(error.empty());
        EXPECT_EQ(error[0], 'E');
        EXPECT_NE(error.find("C42000\0"s), std::string::npos);
    }
    EXPECT_EQ(session.read_message(), kIdleReady);

    // An unknown message type gets no reply. Extended-query replies wait for Flush or Sync; after
    // a malformed Bind everything up to Sync is discarded, Flush included.
    session.send(message('F', "x") + message('P', "\0SELECT 1\0\0\0"s) + message('H', ""));
    EXPECT_EQ(session.read_message(), "1\0\0\0\x04"s);
    session.send(message('B', "") + message('E', "\0\0\0\0\0"s) + message('H', "") +
                 message('S', ""));
    const std::string refusal = session.read_message();
    ASSERT_FALSE(refusal.empty());
    EXPECT_EQ(refusal[0], 'E');
    EXPECT_NE(refusal.find("C08P01\0"s), std::string::npos);
    EXPECT_EQ(session.read_message(), kIdleReady);
}

TEST(PgSession, BadLengthsCloseTheConnection) {
    for (std::int32_t length : {3, 16777216}) {
        SessionPair session;
        ASSERT_EQ(session.open(), opening_block());
        std::string bad(1, 'Q');
        qorkiv::append_int32(bad, length);
        session.send(bad);
        EXPECT_TRUE(session.closed()) << length;
    }
    SessionPair short_startup;
    short_startup.send("\0\0\0\x04"s);
    EXPECT_TRUE(short_startup.closed());
}

}  // namespace kivdb::test
