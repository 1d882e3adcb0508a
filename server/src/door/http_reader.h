// Reads an HTTP request's lines and body from a socket through one buffer: shared by the REST
// door and the console.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/text_util.h"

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

// Reads header lines up to the blank one, passing each trimmed line to `apply`. After
// `max_headers` lines the next one read ends the section unexamined; a line over the limit or a
// failed read ends it too.
template <typename Apply>
void read_header_lines(HttpReader& reader, std::size_t max_headers, Apply apply) {
    std::string line;
    for (std::size_t examined = 0; examined <= max_headers; ++examined) {
        if (reader.read_line(line) != HttpReader::Line::Ok) return;
        const std::string_view trimmed = kivdb::trim(line);
        if (trimmed.empty() || examined == max_headers) return;
        apply(trimmed);
    }
}

}  // namespace qorkiv
