// RESP request framing and reply forms.
#include "redis/resp_reader.h"

#include <charconv>

namespace qorkiv {

namespace {

constexpr std::size_t kMaxRespArgs = 1024 * 1024;

RespParse error(std::string text) {
    RespParse parse;
    parse.status = RespStatus::Error;
    parse.error = std::move(text);
    return parse;
}

RespParse incomplete(std::size_t needed) {
    RespParse parse;
    parse.needed = needed;
    return parse;
}

// The line starting at pos without its CR LF; pos moves past it. False when no CR LF yet.
bool take_line(std::string_view buffer, std::size_t& pos, std::string_view& line) {
    const std::size_t end = buffer.find("\r\n", pos);
    if (end == std::string_view::npos) return false;
    line = buffer.substr(pos, end - pos);
    pos = end + 2;
    return true;
}

// The number after the type byte of a header line ("*3", "$5"); -1 when it is not one.
long long header_number(std::string_view line) {
    long long value = -1;
    const char* first = line.data() + 1;
    const char* last = line.data() + line.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last || line.size() < 2) return -1;
    return value;
}

RespParse parse_inline(std::string_view buffer) {
    std::size_t pos = 0;
    std::string_view line;
    if (!take_line(buffer, pos, line)) {
        if (buffer.size() > kMaxRespRequest) return error("Protocol error: too big inline request");
        return incomplete(buffer.size() + 1);
    }
    RespParse parse;
    parse.status = RespStatus::Command;
    parse.consumed = pos;
    if (!line.empty()) parse.args.emplace_back(line);
    return parse;
}

RespParse parse_array(std::string_view buffer) {
    std::size_t pos = 0;
    std::string_view line;
    if (!take_line(buffer, pos, line)) {
        return buffer.size() > 64 ? error("Protocol error: invalid multibulk length")
                                  : incomplete(buffer.size() + 1);
    }
    const long long count = line == "*-1" ? 0 : header_number(line);
    if (count < 0 || static_cast<std::size_t>(count) > kMaxRespArgs) {
        return error("Protocol error: invalid multibulk length");
    }
    RespParse parse;
    parse.args.reserve(static_cast<std::size_t>(count) < 64 ? count : 64);
    for (long long i = 0; i < count; ++i) {
        const std::size_t header = pos;
        if (!take_line(buffer, pos, line)) {
            return buffer.size() - header > 64 ? error("Protocol error: invalid bulk length")
                                               : incomplete(buffer.size() + 1);
        }
        if (line.empty() || line.front() != '$') {
            return error("Protocol error: expected '$', got '" + std::string(line.substr(0, 1)) +
                         "'");
        }
        const long long length = header_number(line);
        if (length < 0 || static_cast<std::size_t>(length) > kMaxRespRequest ||
            pos + static_cast<std::size_t>(length) > kMaxRespRequest) {
            return error("Protocol error: invalid bulk length");
        }
        const std::size_t end = pos + static_cast<std::size_t>(length);
        if (buffer.size() < end + 2) return incomplete(end + 2);
        if (buffer.substr(end, 2) != "\r\n") return error("Protocol error: bulk without CR LF");
        parse.args.emplace_back(buffer.substr(pos, static_cast<std::size_t>(length)));
        pos = end + 2;
    }
    parse.status = RespStatus::Command;
    parse.consumed = pos;
    return parse;
}

}  // namespace

RespParse parse_resp_request(std::string_view buffer) {
    if (buffer.empty()) return incomplete(1);
    return buffer.front() == '*' ? parse_array(buffer) : parse_inline(buffer);
}

std::string resp_simple(std::string_view text) { return "+" + std::string(text) + "\r\n"; }

std::string resp_error(std::string_view text) {
    std::string out = "-";
    for (const char c : text) out += (c == '\r' || c == '\n') ? ' ' : c;
    return out + "\r\n";
}

std::string resp_integer(long long value) { return ":" + std::to_string(value) + "\r\n"; }

std::string resp_bulk(std::string_view bytes) {
    return "$" + std::to_string(bytes.size()) + "\r\n" + std::string(bytes) + "\r\n";
}

}  // namespace qorkiv
