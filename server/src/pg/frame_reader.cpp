// Framing of frontend messages: the start-up packet and typed messages, read to their full length.
#include "pg/frame_reader.h"

#include "pg/startup_messages.h"

namespace qorkiv {

namespace {

// Upper bound of a single read from the stream, and the capacity input_ starts with; a longer
// message is gathered over several reads.
constexpr std::size_t kReadArea = 65536;
constexpr std::int32_t kMaxStartupPacket = 10000;
// As PostgreSQL: a message may carry a value of up to a field's 1 GB limit.
constexpr std::int32_t kMaxMessageLength = 0x3FFFFFFE;

}  // namespace

FrameReader::FrameReader(SessionStream& stream) : stream_(stream), read_area_(kReadArea) {
    input_.reserve(kReadArea);
}

// Loops because one read may bring only part of a message. A read may also bring more than asked
// for, and the surplus stays in input_. A result of zero or less gives false and keeps the bytes
// already gathered.
bool FrameReader::fill_to(std::size_t bytes) {
    while (input_.size() < bytes) {
        const long n = stream_.read_some(read_area_.data(), read_area_.size());
        if (n <= 0) return false;
        input_.append(read_area_.data(), static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<std::string> FrameReader::read_startup_packet() {
    if (!fill_to(4)) return std::nullopt;
    const std::int32_t length = read_int32(input_, 0);
    // Tested before the cast below, where a negative length would turn into a huge size.
    if (length < 8 || length > kMaxStartupPacket) return std::nullopt;
    if (!fill_to(static_cast<std::size_t>(length))) return std::nullopt;
    std::string packet = input_.substr(0, static_cast<std::size_t>(length));
    input_.erase(0, static_cast<std::size_t>(length));
    return packet;
}

FrameStatus FrameReader::read_message(FrontendMessage& message, std::int32_t& bad_length) {
    if (!fill_to(5)) return FrameStatus::Closed;
    const std::int32_t length = read_int32(input_, 1);
    if (length < 4 || length > kMaxMessageLength) {
        bad_length = length;
        return FrameStatus::BadLength;
    }
    // The length field counts its own four bytes but not the type byte: length 10 makes 11 bytes
    // in all, of which 6 are body.
    const auto total = static_cast<std::size_t>(length) + 1;
    if (!fill_to(total)) return FrameStatus::Closed;
    message.type = input_[0];
    message.body = input_.substr(5, total - 5);
    input_.erase(0, total);
    return FrameStatus::Ok;
}

}  // namespace qorkiv
