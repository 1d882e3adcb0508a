// A PostgreSQL session over a socket pair: start-up, the simple query cycle and framing errors.
#include "pg/pg_session.h"

#include <gtest/gtest.h>

#include <string>

#include "session_pair.h"

namespace kivdb::test {

namespace {

using namespace std::string_literals;

std::string opening_block() {
    std::string out;
    // The pair's session is 1, unregistered: its cancel key is 0.
    qorkiv::append_session_opening_block(out, "UTC", "ISO, MDY", {1, 0});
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

    // A failed statement answers ErrorResponse with its SQLSTATE and skips the rest of the
    // message: one error, then ReadyForQuery.
    session.send(message('Q', "THIS IS NOT SQL; NOR IS THIS\0"s));
    const std::string error = session.read_message();
    ASSERT_FALSE(error.empty());
    EXPECT_EQ(error[0], 'E');
    EXPECT_NE(error.find("C42601\0"s), std::string::npos);
    EXPECT_NE(error.find("P1\0"s), std::string::npos);  // at the first statement
    EXPECT_EQ(session.read_message(), kIdleReady);

    // Extended-query replies wait for Flush or Sync; after a malformed Bind everything up to Sync
    // is discarded, Flush included.
    session.send(message('P', "\0SELECT 1\0\0\0"s) + message('H', ""));
    EXPECT_EQ(session.read_message(), "1\0\0\0\x04"s);
    session.send(message('B', "") + message('E', "\0\0\0\0\0"s) + message('H', "") +
                 message('S', ""));
    const std::string refusal = session.read_message();
    ASSERT_FALSE(refusal.empty());
    EXPECT_EQ(refusal[0], 'E');
    EXPECT_NE(refusal.find("C08P01\0"s), std::string::npos);
    EXPECT_EQ(session.read_message(), kIdleReady);
}

// Protocol violations answer as PostgreSQL answers them: a message type that does not exist
// ends the session with FATAL 08P01; a function call or a query text that is not one
// terminated string gets an ERROR, and the next query still runs.
TEST(PgSession, ProtocolViolations) {
    struct Case {
        std::string message;
        std::string error;
        bool closes;
    };
    const Case cases[] = {
        {message('z', ""),
         "SFATAL\0"s
         "VFATAL\0"s
         "C08P01\0Minvalid frontend message type 122\0"s,
         true},
        {message('\0', "x"), "C08P01\0Minvalid frontend message type 0\0"s, true},
        {message('\xFF', ""), "C08P01\0Minvalid frontend message type 255\0"s, true},
        {message('F', "\0\0\x06\x3e\0\0\0\0\0\0"s),
         "C42883\0Mfunction with OID 1598 does not exist\0"s, false},
        {message('F', "x"), "C08P01\0Minsufficient data left in message\0"s, false},
        {message('Q', "SELECT 1"), "C08P01\0Minvalid string in message\0"s, false},
        {message('Q', "SELECT 1\0SELECT 2\0"s), "C08P01\0Minvalid message format\0"s, false},
    };
    for (const Case& c : cases) {
        SessionPair session;
        ASSERT_EQ(session.open(), opening_block());
        session.send(c.message + message('Q', "SELECT 1\0"s));
        const std::string error = session.read_message();
        ASSERT_FALSE(error.empty()) << c.error;
        EXPECT_EQ(error[0], 'E');
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        if (c.closes) {
            EXPECT_TRUE(session.closed()) << c.error;
            continue;
        }
        EXPECT_EQ(session.read_message(), kIdleReady);
        EXPECT_EQ(session.read_message()[0], 'T') << c.error;
    }
}

TEST(PgSession, BadLengthsCloseTheConnection) {
    for (std::int32_t length : {3, 0x3FFFFFFF}) {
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
