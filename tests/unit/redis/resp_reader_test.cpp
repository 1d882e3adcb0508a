// RESP framing: arrays by their lengths across reads and pipelined, inline lines, bounds.
#include "redis/resp_reader.h"

#include <gtest/gtest.h>

namespace qorkiv {
namespace {

// Drives the RESP parser over literal requests and compares the arguments, status and error text
// it gives back. parse_resp_request reads a buffer from its start, while a RespReader is handed a
// growing prefix of one request again and again. The helper here drains a pipelined buffer by
// cutting off the consumed bytes after each command. It stops at the first status other than
// Command, so an incomplete or malformed tail shows only as missing commands, and it relies on a
// command consuming at least one byte to end.
std::vector<std::vector<std::string>> parse_all(std::string_view buffer) {
    std::vector<std::vector<std::string>> commands;
    while (true) {
        RespParse parse = parse_resp_request(buffer);
        if (parse.status != RespStatus::Command) break;
        commands.push_back(parse.args);
        buffer.remove_prefix(parse.consumed);
    }
    return commands;
}

TEST(RespReader, ValuesKeepTheirBytes) {
    // The announced length decides where a value ends: $4 covers a, CR, LF and b, so the inner CR
    // LF closes nothing.
    const std::string request =
        "*3\r\n$3\r\nSET\r\n$1\r\nk\r\n$4\r\na\r\nb\r\n"  // CR LF inside a value
        "*3\r\n$3\r\nSET\r\n$2\r\n$5\r\n$0\r\n\r\n"       // '$' leading a key, an empty value
        "*2\r\n$3\r\nGET\r\n$2\r\n*3\r\n";                // '*' leading a key
    const auto commands = parse_all(request);
    ASSERT_EQ(commands.size(), 3U);
    EXPECT_EQ(commands[0], (std::vector<std::string>{"SET", "k", "a\r\nb"}));
    EXPECT_EQ(commands[1], (std::vector<std::string>{"SET", "$5", ""}));
    EXPECT_EQ(commands[2], (std::vector<std::string>{"GET", "*3"}));
}

TEST(RespReader, EveryPrefixIsIncompleteAndResumingGivesTheWhole) {
    for (const std::string request :
         {"*2\r\n$4\r\nAUTH\r\n$6\r\nsecret\r\n", "SET k v\r\n"}) {
        // The cuts run from the empty buffer to one byte short of the whole; for the inline line
        // the last cut ends on a lone CR, which does not finish it.
        for (std::size_t cut = 0; cut < request.size(); ++cut) {
            const RespParse parse = parse_resp_request(std::string_view(request).substr(0, cut));
            EXPECT_EQ(parse.status, RespStatus::Incomplete) << cut;
        }
        // One byte at a time into one reader, as a slow client sends it.
        RespReader reader;
        RespParse parse;
        for (std::size_t length = 1; length <= request.size(); ++length) {
            // The reader gets the whole prefix from its first byte each time, not just the new
            // byte, so consumed counts from the start of the request: 26 at the end of the AUTH
            // one.
            parse = reader.parse(std::string_view(request).substr(0, length), kRespLimits);
            if (length < request.size()) {
                EXPECT_EQ(parse.status, RespStatus::Incomplete);
            }
        }
        EXPECT_EQ(parse.status, RespStatus::Command);
        EXPECT_EQ(parse.consumed, request.size());
        EXPECT_EQ(parse.args, parse_resp_request(request).args);
    }
}

TEST(RespReader, BeforeAuthRequestsAreSmall) {
    RespReader reader;
    const auto refused = [&](const std::string& request) {
        return reader.parse(request, kRespUnauthenticatedLimits).error;
    };
    // Both refusals come from the announced numbers alone, one past the limits of 1024 elements
    // and 1048576 bytes, before any value has arrived.
    EXPECT_EQ(refused("*1025\r\n"), "Protocol error: unauthenticated multibulk length");
    EXPECT_EQ(refused("*1\r\n$1048577\r\n"), "Protocol error: unauthenticated bulk length");
    EXPECT_EQ(reader.parse("*1024\r\n", kRespUnauthenticatedLimits).status,
              RespStatus::Incomplete);
    RespReader logged_in;
    EXPECT_EQ(logged_in.parse("*1025\r\n", kRespLimits).status, RespStatus::Incomplete);
}

TEST(RespReader, InlineLineIsOnePiece) {
    // The blank line is a command with no arguments, not the end of the input, so it adds an empty
    // list.
    EXPECT_EQ(parse_all("PING\r\nSET k v\r\n\r\n"),
              (std::vector<std::vector<std::string>>{{"PING"}, {"SET k v"}, {}}));
}

TEST(RespReader, MalformedRequestsAreErrors) {
    // The two lengths in the seventh request pass one by one but add up to 16777300, above the
    // 16777217 refused just before it. The last request has no line end and must still fail rather
    // than wait for more.
    const std::string bad[] = {
        "*x\r\n",
        "*-2\r\n",
        "*1\r\n:5\r\n",
        "*1\r\n$-1\r\n",
        "*1\r\n$3\r\nabcde\r\n",
        "*1\r\n$16777217\r\n",
        "*2\r\n$16777200\r\n" + std::string(16777200, 'v') + "\r\n$100\r\n",  // over in all
        "*99999999\r\n",
        "*" + std::string(100, '1'),
    };
    for (const auto& request : bad) {
        EXPECT_EQ(parse_resp_request(request).status, RespStatus::Error) << request;
    }
    // An inline line with no end is an error only beyond the request bound.
    EXPECT_EQ(parse_resp_request(std::string(1000, 'a')).status, RespStatus::Incomplete);
    EXPECT_EQ(parse_resp_request(std::string(kMaxRespRequest + 1, 'a')).status, RespStatus::Error);
}

TEST(RespReader, ReplyForms) {
    // An error reply is a single line, so CR and LF each become a blank; a bulk reply carries its
    // length and keeps them.
    EXPECT_EQ(resp_error("ERR bad\r\nthing"), "-ERR bad  thing\r\n");
    EXPECT_EQ(resp_bulk("a\r\nb"), "$4\r\na\r\nb\r\n");
    EXPECT_EQ(resp_bulk(""), "$0\r\n\r\n");
    EXPECT_EQ(resp_integer(0), ":0\r\n");
}

}  // namespace
}  // namespace qorkiv
