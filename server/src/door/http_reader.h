// Reads an HTTP request's lines and body from a socket through one buffer: shared by the REST
// door and the console.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qorkiv {

class HttpReader {
  public:
    // Lines are cut at `max_line` bytes. Past `deadline` no further read is started, so a
    // client that trickles bytes cannot hold the connection longer than that plus one receive
    // time-out.
    HttpReader(int fd, std::size_t max_line,
               std::chrono::steady_clock::time_point deadline =
                   std::chrono::steady_clock::time_point::max())
        : fd_(fd), max_line_(max_line), deadline_(deadline) {}

    enum class Line : std::uint8_t { Ok, TooLong, Failed };

    // The next line with its line end, at most max_line bytes; a longer one stays unread.
    Line read_line(std::string& line);

    // Exactly `length` bytes, first from the buffer; false when the stream ends, times out or
    // passes the deadline first.
    bool read_body(std::uint64_t length, std::string& body);

  private:
    bool expired() const { return std::chrono::steady_clock::now() >= deadline_; }

    int fd_;
    std::size_t max_line_;
    std::chrono::steady_clock::time_point deadline_;
    std::string buffer_;
    std::size_t pos_ = 0;
};

}  // namespace qorkiv
