// The COPY sub-protocol of a PostgreSQL session over a socket pair: copy-in to CopyDone,
// CopyFail, a message that has no place in COPY, and copy-out.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "lib/engine.h"
#include "pg/backend_messages.h"
#include "pg/pg_session.h"
#include "pg/startup_messages.h"

namespace kivdb::test {

namespace {

using namespace std::string_literals;

std::string message(char type, const std::string& body) {
    std::string out(1, type);
    qorkiv::append_int32(out, static_cast<std::int32_t>(body.size() + 4));
    return out + body;
}

std::string query(const std::string& sql) { return message('Q', sql + '\0'); }

// One session without authentication on its own thread; the test is the client.
class CopySession {
  public:
    CopySession() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        client_ = fds[0];
        timeval guard{30, 0};  // against a hung session, not a timing assertion
        ::setsockopt(client_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
        auto settings = std::make_shared<qorkiv::SessionSettings>();
        settings->require_auth = false;
        context_ =
            qorkiv::SessionContext{std::make_shared<EngineHandle>(std::make_unique<Engine>()),
                                   std::make_shared<qorkiv::ConnectionRegistry>(),
                                   std::make_shared<qorkiv::QueryHistory>(),
                                   nullptr,
                                   qorkiv::auth_gate_load(""),
                                   settings,
                                   nullptr};
        server_ =
            std::thread([fd = fds[1], this] { qorkiv::pg_session(fd, "peer:1", 1, context_); });
        std::string startup;
        qorkiv::append_int32(startup, qorkiv::kProtocolVersion3);
        startup += "user\0u\0\0"s;
        std::string packet;
        qorkiv::append_int32(packet, static_cast<std::int32_t>(startup.size() + 4));
        send(packet + startup);
        // The opening block ends with the first ReadyForQuery.
        while (true) {
            const std::string m = read_message();
            if (m.empty() || m[0] == 'Z') break;
        }
    }
    ~CopySession() {
        ::close(client_);
        server_.join();
    }

    void send(const std::string& bytes) const {
        ASSERT_EQ(::send(client_, bytes.data(), bytes.size(), 0),
                  static_cast<ssize_t>(bytes.size()));
    }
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

  private:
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

    int client_ = -1;
    qorkiv::SessionContext context_;
    std::thread server_;
};

}  // namespace

TEST(CopySession, CopyInStoresRowsAndTheScriptGoesOn) {
    CopySession s;
    s.send(query("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)"));
    EXPECT_EQ(s.reply_types(), "CZ");
    s.send(query("COPY t FROM STDIN; SELECT COUNT(*) FROM t"));
    EXPECT_EQ(s.read_message(), "G\0\0\0\x07\0\0\0"s);
    // Rows may be split across CopyData messages anywhere.
    s.send(message('d', "1\tO'Ne") + message('d', "il\n2\t\\N\n") + message('c', ""));
    std::string bodies;
    EXPECT_EQ(s.reply_types(&bodies), "CTDCZ");
    EXPECT_EQ(bodies.rfind("COPY 2\0|"s, 0), 0u) << bodies;
    EXPECT_NE(bodies.find("\x01\0\0\0\x01"
                          "2"s),
              std::string::npos);

    // A failing row fails the COPY with the line named, and nothing of it is stored.
    s.send(query("COPY t FROM STDIN"));
    EXPECT_EQ(s.read_message()[0], 'G');
    s.send(message('d', "3\tc\n1\tdup\n") + message('c', ""));
    bodies.clear();
    EXPECT_EQ(s.reply_types(&bodies), "EZ");
    EXPECT_NE(bodies.find("COPY t, line 2: PRIMARY KEY violation"), std::string::npos) << bodies;

    // CopyFail discards the data.
    s.send(query("COPY t FROM STDIN"));
    EXPECT_EQ(s.read_message()[0], 'G');
    s.send(message('d', "4\td\n") + message('f', "user said no\0"s));
    bodies.clear();
    EXPECT_EQ(s.reply_types(&bodies), "EZ");
    EXPECT_NE(bodies.find("C57014\0"s), std::string::npos);
    EXPECT_NE(bodies.find("COPY aborted by client: user said no\0"s), std::string::npos);

    // A table that cannot take rows fails before the client is asked for any.
    s.send(query("COPY nowhere FROM STDIN"));
    bodies.clear();
    EXPECT_EQ(s.reply_types(&bodies), "EZ");
    EXPECT_NE(bodies.find("COPY FROM: table 'nowhere' not found"), std::string::npos);

    s.send(query("SELECT COUNT(*) FROM t"));
    bodies.clear();
    EXPECT_EQ(s.reply_types(&bodies), "TDCZ");
    EXPECT_NE(bodies.find("\x01\0\0\0\x01"
                          "2"s),
              std::string::npos);

    // Copy-out: one CopyData per row, CopyDone, the tag.
    s.send(query("COPY t TO STDOUT WITH (FORMAT csv)"));
    bodies.clear();
    EXPECT_EQ(s.reply_types(&bodies), "HddcCZ");
    EXPECT_NE(bodies.find("1,O'Neil\n|2,\n|"), std::string::npos) << bodies;
    EXPECT_NE(bodies.find("COPY 2\0"s), std::string::npos);
}

TEST(CopySession, AMessageWithoutAPlaceInCopyEndsTheSession) {
    CopySession s;
    s.send(query("CREATE TABLE t (id INTEGER)"));
    EXPECT_EQ(s.reply_types(), "CZ");
    s.send(query("COPY t FROM STDIN"));
    EXPECT_EQ(s.read_message()[0], 'G');
    s.send(message('d', "1\n") + message('S', ""));
    std::string bodies;
    EXPECT_EQ(s.reply_types(&bodies), "EZ");
    EXPECT_NE(bodies.find("C08P01\0"s), std::string::npos);
    EXPECT_TRUE(s.closed());
}

}  // namespace kivdb::test
