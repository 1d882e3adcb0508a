// Datagrams through the session table: what runs, what is dropped, and the SACK each answer gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kivpump/big_endian.h"
#include "kivpump/sequence_window.h"
#include "kivpump/udp_listener.h"
#include "kivpump/udp_packet.h"
#include "kivpump/udp_sessions.h"
#include "kivpump_fixtures.h"

namespace kivdb::test {
namespace {

using qorkiv::read_be16;
using qorkiv::read_be32;

struct DecodedSack {
    std::uint32_t highest = 0;
    std::uint32_t rows = 0;
    std::vector<std::pair<std::uint32_t, std::string>> errors;
};

// Reads a SACK by offset: the highest sequence at 4, the row total at 8, the number of errors at
// 12, and the entries from 14 on. An entry has 8 bytes before its message, with the message length
// in the last two of them.
DecodedSack decode_sack(const std::string& sack) {
    EXPECT_EQ(sack.substr(0, 4), "SACK");
    DecodedSack out{read_be32(sack, 4), read_be32(sack, 8), {}};
    std::size_t at = 14;
    for (std::uint16_t i = 0; i < read_be16(sack, 12); ++i) {
        const std::uint16_t length = read_be16(sack, at + 6);
        out.errors.emplace_back(read_be32(sack, at), sack.substr(at + 8, length));
        at += 8 + length;
    }
    // The entries have to end exactly where the SACK does. A wrong count or message length would
    // leave bytes over or run past the end.
    EXPECT_EQ(at, sack.size());
    return out;
}

// A datagram from the address of the session's connection.
void deliver(const std::string& bytes, const qorkiv::UdpSessionTable& table, bool bundles) {
    qorkiv::handle_datagram(bytes, "10.0.0.7", table, bundles);
}

// A session's script runner that runs each statement with `run`.
qorkiv::SessionScriptRunner each_statement(std::function<QueryResult(std::string_view)> run) {
    // A failed statement doesn't stop the ones after it, and the results come back one per
    // statement in the same order.
    return [run = std::move(run)](std::span<const qorkiv::ScriptStatement> statements) {
        std::vector<QueryResult> results;
        for (const qorkiv::ScriptStatement& statement : statements) {
            results.push_back(run(statement.text));
        }
        return results;
    };
}

// A session whose statements are recorded: INSERTs affect one row, "FAIL ..." fails.
class ChannelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The session is opened with a mapped IPv6 address and a port, while deliver() names the
        // bare IPv4 host. Packets are heard only because both forms come down to 10.0.0.7.
        auto id = table_.open(each_statement([this](std::string_view sql) {
                                  ran_.emplace_back(sql);
                                  if (sql.starts_with("FAIL")) {
                                      return QueryResult::error("no such thing");
                                  }
                                  return QueryResult::command("INSERT 0 1",
                                                              sql.starts_with("INSERT") ? 1 : 0);
                              }),
                              sacks_, "[::ffff:10.0.0.7]:5432");
        // Stopping here keeps the line below from reading an id that was never given out.
        ASSERT_TRUE(id);
        id_ = *id;
    }
    // Taking the SACKs empties the queue, so a second call in a test sees only those that arrived
    // in between.
    std::vector<DecodedSack> sacks() {
        std::vector<DecodedSack> out;
        for (const std::string& sack : sacks_->take_all()) out.push_back(decode_sack(sack));
        return out;
    }

    qorkiv::UdpSessionTable table_;
    // The queue is shared with the session, so the test reads here what the table has pushed for
    // the client.
    std::shared_ptr<qorkiv::SackQueue> sacks_ = std::make_shared<qorkiv::SackQueue>();
    std::vector<std::string> ran_;
    std::uint32_t id_ = 0;
};

TEST_F(ChannelTest, StatementsRunInOrderAndFailuresBecomeEntries) {
    // The payload is a script. The newline and the spaces around FAIL c are trimmed, and the
    // closing semicolon doesn't produce an empty fourth statement.
    deliver(udp_packet(id_, 4, "INSERT a; INSERT b;\n FAIL c ;"), table_, false);
    EXPECT_EQ(ran_, (std::vector<std::string>{"INSERT a", "INSERT b", "FAIL c"}));
    const auto got = sacks();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].highest, 4u);
    // Two inserts count one row each and the failed statement adds none. Its error entry carries
    // the packet's sequence number 4, not the position of the statement in the script.
    EXPECT_EQ(got[0].rows, 2u);
    ASSERT_EQ(got[0].errors.size(), 1u);
    EXPECT_EQ(got[0].errors[0], (std::pair<std::uint32_t, std::string>{4, "no such thing"}));
}

TEST_F(ChannelTest, EmptyPayloadIsAnsweredAndHighestSequenceOnlyRises) {
    // Sequence 3 arrives after 5, which must not pull the reported highest back. A packet without
    // statements is still answered, so a client can ask for the current state without running
    // anything.
    for (std::uint32_t sequence : {5u, 3u, 9u}) {
        deliver(udp_packet(id_, sequence, ""), table_, false);
    }
    const auto got = sacks();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].highest, 5u);
    EXPECT_EQ(got[1].highest, 5u);  // out of order: still the highest seen
    EXPECT_EQ(got[2].highest, 9u);
    EXPECT_TRUE(ran_.empty());
}

TEST_F(ChannelTest, BadPacketsAndUnknownOrClosedSessionsAreDropped) {
    std::string bad_crc = udp_packet(id_, 1, "INSERT a");
    bad_crc.back() ^= 1;
    deliver(bad_crc, table_, false);
    // The table holds one session, so the next number is unknown to it. Zero, used below, is never
    // given out as an id.
    deliver(udp_packet(id_ + 1, 1, "INSERT a"), table_, false);
    deliver(udp_packet(0, 1, "INSERT a"), table_, false);
    table_.close_session(id_);
    deliver(udp_packet(id_, 1, "INSERT a"), table_, false);
    EXPECT_TRUE(ran_.empty());
    // These packets are dropped in silence: neither a statement nor a SACK comes of them, not even
    // one with an error.
    EXPECT_TRUE(sacks().empty());
}

TEST_F(ChannelTest, BundlesRunAsOneInsertOrAreRefusedWithTheChannelText) {
    BundleSpec spec;
    spec.rows = {{"1", "a"}, {"2", "b"}};
    // The channel has bundles switched off for this packet, and the next one has them on but lacks
    // the schema flag. Both get the same general text, so the client can't tell from the SACK
    // which of the two it was.
    deliver(udp_packet(id_, 1, bundle(spec)), table_, false);
    spec.flags = 0;
    deliver(udp_packet(id_, 2, bundle(spec)), table_, true);
    EXPECT_TRUE(ran_.empty());
    spec.flags = 0x0004;
    deliver(udp_packet(id_, 3, bundle(spec)), table_, true);
    ASSERT_EQ(ran_.size(), 1u);
    EXPECT_TRUE(ran_[0].starts_with("INSERT INTO \"people\""));
    const auto got = sacks();
    ASSERT_EQ(got.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(got[i].rows, 0u);
        ASSERT_EQ(got[i].errors.size(), 1u);
        // The refused bundles were sent as sequences 1 and 2, in the order of their SACKs, so the
        // entry at index i names i + 1.
        EXPECT_EQ(got[i].errors[0].first, i + 1);
        EXPECT_EQ(got[i].errors[0].second, "KIVBUNDLE disabled or error");
    }
    EXPECT_EQ(got[2].rows, 1u);  // what the engine reported for the one INSERT
    EXPECT_TRUE(got[2].errors.empty());
}

TEST_F(ChannelTest, OnlyTheConnectionsAddressIsHeardAndEachSequenceRunsOnce) {
    // The packet is valid except for its sender. It gets no answer, and the only trace is the
    // session's count of foreign drops.
    qorkiv::handle_datagram(udp_packet(id_, 1, "INSERT a"), "10.0.0.8", table_, false);
    EXPECT_TRUE(ran_.empty());
    EXPECT_TRUE(sacks().empty());
    EXPECT_EQ(table_.get(id_)->foreign_drops, 1u);

    deliver(udp_packet(id_, 7, "INSERT a; FAIL b"), table_, false);
    deliver(udp_packet(id_, 7, "INSERT a; FAIL b"), table_, false);  // a retry
    // Sequence 6 is below the highest seen, 7, but has not been run. Being late is no reason to
    // skip it, only being repeated is, so INSERT c runs once and both deliveries report its one
    // row.
    deliver(udp_packet(id_, 6, "INSERT c"), table_, false);          // late, never run
    deliver(udp_packet(id_, 6, "INSERT c"), table_, false);
    EXPECT_EQ(ran_, (std::vector<std::string>{"INSERT a", "FAIL b", "INSERT c"}));
    const auto got = sacks();
    ASSERT_EQ(got.size(), 4u);
    for (std::size_t i : {0u, 1u}) {  // the retry gets the first answer again
        EXPECT_EQ(got[i].highest, 7u);
        EXPECT_EQ(got[i].rows, 1u);
        ASSERT_EQ(got[i].errors.size(), 1u);
        EXPECT_EQ(got[i].errors[0].first, 7u);
    }
    EXPECT_EQ(got[2].rows, 1u);
    EXPECT_EQ(got[3].rows, 1u);
}

TEST(SequenceWindow, RemembersRecentNumbersAndCountsOlderOnesAsRun) {
    qorkiv::SequenceWindow window;
    // A fresh window must not take 0 for a number already run, though it is the lowest one there
    // is. Having seen nothing has to differ from having seen 0.
    EXPECT_FALSE(window.already_run(0));
    window.mark_run(0);
    EXPECT_TRUE(window.already_run(0));
    window.mark_run(10);
    EXPECT_FALSE(window.already_run(5));
    window.mark_run(5);
    EXPECT_TRUE(window.already_run(5));
    EXPECT_TRUE(window.already_run(10));
    EXPECT_FALSE(window.already_run(11));
    // With this as the highest, 10 lies exactly kWindow back and is the first number to fall out
    // of the window, while far - 1 is still inside and must read as not run.
    const std::uint32_t far = 10 + qorkiv::SequenceWindow::kWindow;
    window.mark_run(far);
    EXPECT_TRUE(window.already_run(10));  // beyond the window: cannot be told, so not run again
    EXPECT_FALSE(window.already_run(far - 1));
    // The largest 32-bit number can be marked and stays the highest, without wrapping round to 0.
    window.mark_run(0xFFFFFFFFu);
    EXPECT_TRUE(window.already_run(0xFFFFFFFFu));
    EXPECT_EQ(window.highest(), 0xFFFFFFFFu);
}

TEST(UdpHost, PortsDropAndMappedIpv4IsIpv4) {
    EXPECT_EQ(qorkiv::udp_host("127.0.0.1:5432"), "127.0.0.1");
    EXPECT_EQ(qorkiv::udp_host("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(qorkiv::udp_host("[::1]:5432"), "::1");
    // A bare IPv6 address is full of colons, so the last one can't simply be taken for the start
    // of a port. In this form a port counts only behind a closing bracket.
    EXPECT_EQ(qorkiv::udp_host("::1"), "::1");
    EXPECT_EQ(qorkiv::udp_host("[::ffff:10.1.2.3]:9"), "10.1.2.3");
    EXPECT_EQ(qorkiv::udp_host("::FFFF:10.1.2.3"), "10.1.2.3");
}

TEST(UdpSessionTable, IdsAreNonZeroDistinctAndNotSequential) {
    qorkiv::UdpSessionTable table;
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 64; ++i) {
        auto id =
            table.open(each_statement([](std::string_view) { return QueryResult::command("OK"); }),
                       std::make_shared<qorkiv::SackQueue>(), "10.0.0.7:5432");
        ASSERT_TRUE(id);
        EXPECT_NE(*id, 0u);
        ids.push_back(*id);
    }
    std::size_t counted = 0;
    // Counts ids that are exactly one above the id given before. A running counter would reach 63
    // here, and random ids could do it by chance, so a few are tolerated. This has to come before
    // the sort, which loses the order in which they were given out.
    for (std::size_t i = 1; i < ids.size(); ++i) counted += ids[i] == ids[i - 1] + 1 ? 1 : 0;
    EXPECT_LT(counted, 3u);
    std::sort(ids.begin(), ids.end());
    // Once sorted, equal ids are neighbours, so finding no equal pair proves all 64 distinct.
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

TEST(SackQueue, BoundedByCountAndBytes) {
    qorkiv::SackQueue queue;
    for (std::size_t i = 0; i < qorkiv::SackQueue::kMaxSacks; ++i) {
        ASSERT_TRUE(queue.push("SACK"));
    }
    EXPECT_FALSE(queue.push("SACK"));
    // Taking everything returns exactly the accepted SACKs and frees the room again, which the
    // byte limit checks below rely on.
    EXPECT_EQ(queue.take_all().size(), qorkiv::SackQueue::kMaxSacks);
    // One byte over the limit is refused even by an empty queue, and the refusal must leave
    // nothing behind, or the push of exactly kMaxBytes on the next line would fail.
    EXPECT_FALSE(queue.push(std::string(qorkiv::SackQueue::kMaxBytes + 1, 'x')));
    EXPECT_TRUE(queue.push(std::string(qorkiv::SackQueue::kMaxBytes, 'x')));
    // The queue holds a single entry now, so it is the byte total that refuses these four bytes.
    EXPECT_FALSE(queue.push("SACK"));
}

}  // namespace
}  // namespace kivdb::test
