// The HTTP reader shared by the REST door and the console: line limits, the header count, bodies
// taken partly from the buffer, and the deadline that ends a trickling request.
#include "door/http_reader.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "door/socket_io.h"

namespace qorkiv {
namespace {

// A connected socket pair: the test writes to `client`, the reader reads `server`.
struct SocketPair {
    SocketPair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        server = fds[0];
        client = fds[1];
    }
    ~SocketPair() {
        ::close(server);
        ::close(client);
    }
    void send(std::string_view bytes, bool finish = true) const {
        ASSERT_TRUE(write_all(client, bytes));
        if (finish) ::shutdown(client, SHUT_WR);
    }
    int server = -1;
    int client = -1;
};

TEST(HttpReader, LinesAreCutAtTheLimitAndBodiesContinueFromTheBuffer) {
    SocketPair pair;
    pair.send("GET / HTTP/1.1\r\n" + std::string(40, 'h') + "\r\nX: 1\r\n\r\nbody-bytes");
    HttpReader reader(pair.server, 32);
    std::string line;
    ASSERT_EQ(reader.read_line(line), HttpReader::Line::Ok);
    EXPECT_EQ(line, "GET / HTTP/1.1\r\n");
    EXPECT_EQ(reader.read_line(line), HttpReader::Line::TooLong);

    SocketPair other;
    other.send("POST / HTTP/1.1\r\n\r\n0123456789");
    HttpReader body_reader(other.server, 8192);
    ASSERT_EQ(body_reader.read_line(line), HttpReader::Line::Ok);
    ASSERT_EQ(body_reader.read_line(line), HttpReader::Line::Ok);
    std::string body;
    EXPECT_TRUE(body_reader.read_body(10, body));
    EXPECT_EQ(body, "0123456789");
    EXPECT_FALSE(body_reader.read_body(1, body));  // the stream ended
}

TEST(HttpReader, HeaderSectionEndsAfterTheLimitOfLines) {
    SocketPair pair;
    std::string request;
    for (int i = 0; i < 5; ++i) request += "H" + std::to_string(i) + ": v \r\n";
    request += "\r\nrest";
    pair.send(request);
    HttpReader reader(pair.server, 8192);
    std::vector<std::string> seen;
    read_header_lines(reader, 3, [&](std::string_view h) { seen.emplace_back(h); });
    EXPECT_EQ(seen, (std::vector<std::string>{"H0: v", "H1: v", "H2: v"}));
    // The fourth line was read and discarded; the fifth is next.
    std::string line;
    ASSERT_EQ(reader.read_line(line), HttpReader::Line::Ok);
    EXPECT_EQ(line, "H4: v \r\n");
}

TEST(HttpReader, NoReadStartsAfterTheDeadline) {
    // The line is waiting on the socket, but past the deadline the reader does not take it.
    SocketPair pair;
    pair.send("GET / HTTP/1.1\r\n", false);
    HttpReader late(pair.server, 8192, std::chrono::steady_clock::now());
    std::string line;
    EXPECT_EQ(late.read_line(line), HttpReader::Line::Failed);
    HttpReader in_time(pair.server, 8192);
    EXPECT_EQ(in_time.read_line(line), HttpReader::Line::Ok);
}

}  // namespace
}  // namespace qorkiv
