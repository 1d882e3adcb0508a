// Framing of frontend messages: the start-up packet and typed messages, read to their full length.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pg/session_stream.h"

namespace qorkiv {

struct FrontendMessage {
    char type = 0;
    std::string body;
};

enum class FrameStatus : std::uint8_t { Ok, Closed, BadLength };

// Reads from the stream into an input buffer and cuts whole messages out of it; bytes after a
// message stay for the next one.
class FrameReader {
  public:
    explicit FrameReader(SessionStream& stream);

    // A start-up packet (length field included): between 8 and 10,000 bytes, else nothing.
    std::optional<std::string> read_startup_packet();
    // A typed message. BadLength (length below 4 or above 16,777,215) sets bad_length.
    FrameStatus read_message(FrontendMessage& message, std::int32_t& bad_length);
    // True when the client sent bytes that were not consumed yet.
    bool has_pending_bytes() const { return !input_.empty(); }

  private:
    bool fill_to(std::size_t bytes);

    SessionStream& stream_;
    std::string input_;
    std::vector<char> read_area_;
};

}  // namespace qorkiv
