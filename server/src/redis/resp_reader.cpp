// RESP request framing and reply forms.
#include "redis/resp_reader.h"

#include <charconv>

namespace qorkiv {

namespace {

// A header line ("*3", "$5") longer than this cannot be a count a request may hold.
constexpr std::size_t kMaxHeaderLine = 64;

// Only builds the result and leaves the reader as it was; parse() sees the Error status and drops
// the half-read request.
RespParse error(std::string text) {
    RespParse parse;
    parse.status = RespStatus::Error;
    parse.error = std::move(text);
    return parse;
}

// With authenticated false and what = "bulk" the text is "Protocol error: unauthenticated bulk
// length"; a logged-in client gets "invalid" in that place.
RespParse length_error(const RespLimits& limits, std::string_view what) {
    return error(std::string("Protocol error: ") +
                 (limits.authenticated ? "invalid " : "unauthenticated ") + std::string(what) +
                 " length");
}

// The line starting at pos without its CR LF; pos moves past it. False when no CR LF yet.
bool take_line(std::string_view buffer, std::size_t& pos, std::string_view& line) {
    const std::size_t end = buffer.find("\r\n", pos);
    // pos is still unchanged here, so the caller can try the same position again when more bytes
    // have come.
    if (end == std::string_view::npos) return false;
    line = buffer.substr(pos, end - pos);
    pos = end + 2;
    return true;
}

// The number after the type byte of a header line ("*3", "$5"); -1 when it is not one.
long long header_number(std::string_view line) {
    if (line.size() < 2) return -1;
    long long value = -1;
    const char* first = line.data() + 1;
    const char* last = line.data() + line.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    // Digits must fill the rest of the line: "$5x" stops early and gives -1, and so does a number
    // too large for long long. "$-7" does parse, as -7, so callers refuse everything below zero
    // and not just -1.
    if (ec != std::errc() || end != last) return -1;
    return value;
}

}  // namespace

// Hands out the pieces and starts the reader afresh. pos_ and args_ must be taken before the
// reset, which also puts count_ back to -1 so that the next request reads its own header.
RespParse RespReader::finish() {
    RespParse parse;
    parse.status = RespStatus::Command;
    parse.consumed = pos_;
    parse.args = std::move(args_);
    *this = RespReader();
    return parse;
}

RespParse RespReader::parse(std::string_view buffer, const RespLimits& limits) {
    if (buffer.empty()) return {};
    RespParse parse =
        buffer.front() == '*' ? parse_array(buffer, limits) : parse_inline(buffer, limits);
    // Pieces and position of a refused request must not leak into a later call, so they are
    // dropped here for both forms.
    if (parse.status == RespStatus::Error) *this = RespReader();
    return parse;
}

RespParse RespReader::parse_inline(std::string_view buffer, const RespLimits& limits) {
    // pos_ is how far the line was searched: a CR last time may be followed by its LF now.
    const std::size_t end = buffer.find("\r\n", pos_ > 0 ? pos_ - 1 : 0);
    if (end == std::string_view::npos) {
        if (buffer.size() > limits.max_bytes) return error("Protocol error: too big inline request");
        // For an inline request pos_ is a search mark, not bytes taken. After "PING\r" it is 5;
        // the next search starts at 4 and finds the CR LF there without reading the line again.
        pos_ = buffer.size();
        return {};
    }
    const std::string_view line = buffer.substr(0, end);
    // A bare CR LF gives a Command with no pieces and consumed = 2, so the caller still moves past
    // it.
    if (!line.empty()) args_.emplace_back(line);
    pos_ = end + 2;
    return finish();
}

RespParse RespReader::parse_array(std::string_view buffer, const RespLimits& limits) {
    std::string_view line;
    // Runs once for each array: on a resumed call count_ is already set and pos_ stands at the
    // first element not yet stored.
    if (count_ < 0) {
        std::size_t pos = 0;
        if (!take_line(buffer, pos, line)) {
            return buffer.size() > kMaxHeaderLine ? length_error(limits, "multibulk")
                                                  : RespParse{};
        }
        // "*-1" counts as an empty request, like "*0"; other negative counts are refused below.
        const long long count = line == "*-1" ? 0 : header_number(line);
        if (count < 0 || static_cast<std::size_t>(count) > limits.max_args) {
            return length_error(limits, "multibulk");
        }
        count_ = count;
        pos_ = pos;
        // The count is only the client's claim, so at most 64 places are set aside before elements
        // have really arrived.
        args_.reserve(count < 64 ? static_cast<std::size_t>(count) : 64);
    }
    while (args_.size() < static_cast<std::size_t>(count_)) {
        // A working copy: pos_ moves only once an element is stored whole, so an incomplete one is
        // read again from its '$' line while the elements before it stay.
        std::size_t pos = pos_;
        if (!take_line(buffer, pos, line)) {
            return buffer.size() - pos_ > kMaxHeaderLine ? length_error(limits, "bulk")
                                                         : RespParse{};
        }
        if (line.empty() || line.front() != '$') {
            return error("Protocol error: expected '$', got '" + std::string(line.substr(0, 1)) +
                         "'");
        }
        const long long length = header_number(line);
        // Comparing length alone first keeps the sum after it from overflowing. The sum counts
        // from the start of the request, so headers and earlier elements use up max_bytes too.
        if (length < 0 || static_cast<std::size_t>(length) > limits.max_bytes ||
            pos + static_cast<std::size_t>(length) + 2 > limits.max_bytes) {
            return length_error(limits, "bulk");
        }
        // For "*1\r\n$4\r\nPING\r\n" the array header leaves pos_ at 4 and the "$4" line moves pos
        // to 8, so end is 12 and the request takes 14 bytes.
        const std::size_t end = pos + static_cast<std::size_t>(length);
        if (buffer.size() < end + 2) return {};
        if (buffer.substr(end, 2) != "\r\n") return error("Protocol error: bulk without CR LF");
        args_.emplace_back(buffer.substr(pos, static_cast<std::size_t>(length)));
        pos_ = end + 2;
    }
    return finish();
}

// The reader lives for this call only, so an incomplete request is parsed from its first byte
// again next time.
RespParse parse_resp_request(std::string_view buffer) {
    RespReader reader;
    return reader.parse(buffer, kRespLimits);
}

std::string resp_simple(std::string_view text) { return "+" + std::string(text) + "\r\n"; }

std::string resp_error(std::string_view text) {
    std::string out = "-";
    // A CR LF inside the text would end the reply early, and the client would take the rest for
    // another reply.
    for (const char c : text) out += (c == '\r' || c == '\n') ? ' ' : c;
    return out + "\r\n";
}

std::string resp_integer(long long value) { return ":" + std::to_string(value) + "\r\n"; }

std::string resp_bulk(std::string_view bytes) {
    // The length goes first, so the bytes may hold CR, LF or NUL and need no escaping.
    return "$" + std::to_string(bytes.size()) + "\r\n" + std::string(bytes) + "\r\n";
}

}  // namespace qorkiv
