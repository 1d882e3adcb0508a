// Reads an HTTP request's lines and body from a socket through one buffer.
#include "door/http_reader.h"

#include <algorithm>

#include "door/socket_io.h"

namespace qorkiv {

namespace {

// Serves lines and bodies from one buffer, with pos_ marking the first unread byte, so bytes
// received past a line end are there for the next call.
constexpr std::size_t kBodyChunk = 64 * 1024;

}  // namespace

HttpReader::Line HttpReader::read_line(std::string& line) {
    while (true) {
        const std::size_t lf = buffer_.find('\n', pos_);
        if (lf != std::string::npos && lf + 1 - pos_ <= max_line_) {
            line = buffer_.substr(pos_, lf + 1 - pos_);
            pos_ = lf + 1;
            return Line::Ok;
        }
        // With max_line_ 8, a line of 8 bytes including its line feed passes, while 8 unread bytes
        // without one end here, pos_ unmoved.
        if (buffer_.size() - pos_ >= max_line_) return Line::TooLong;
        buffer_.erase(0, pos_);
        pos_ = 0;
        if (expired() || !read_some(fd_, buffer_, max_line_)) return Line::Failed;
    }
}

bool HttpReader::read_body(std::uint64_t length, std::string& body) {
    const std::size_t buffered = std::min<std::size_t>(buffer_.size() - pos_, length);
    body = buffer_.substr(pos_, buffered);
    pos_ += buffered;
    while (body.size() < length) {
        if (expired()) return false;
        // Reading in chunks rechecks the deadline between them during a long body.
        const std::size_t want = std::min<std::uint64_t>(kBodyChunk, length - body.size());
        if (!read_exact(fd_, body, want)) return false;
    }
    return true;
}

}  // namespace qorkiv
