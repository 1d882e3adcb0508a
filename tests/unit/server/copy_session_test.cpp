// The COPY sub-protocol of a PostgreSQL session over a socket pair: copy-in to CopyDone,
// CopyFail, a message that has no place in COPY, and copy-out.
#include <gtest/gtest.h>

#include <string>

#include "session_pair.h"

namespace kivdb::test {

namespace {

using namespace std::string_literals;

// A session past its opening block, which ends with the first ReadyForQuery.
class CopySession : public SessionPair {
  public:
    CopySession() {
        send(startup_packet(qorkiv::kProtocolVersion3, "user\0u\0\0"s));
        reply_types();
    }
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
    EXPECT_NE(bodies.find("COPY t, line 2: duplicate key value violates unique constraint \"t_pkey\""), std::string::npos) << bodies;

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
