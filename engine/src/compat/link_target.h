// Where a database link's USING text points: host, port and database.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kivdb {

inline constexpr std::uint16_t kDefaultLinkPort = 15432;

struct LinkTarget {
    std::string host;
    std::uint16_t port = kDefaultLinkPort;
    std::string database = "kivdb";
};

// Reads the connect text (its quotes already removed). "//host[:port][/database]" (up to a
// further "//") gives all three; any other text "host[:port]", the database staying "kivdb". A
// port that is not an unsigned 16-bit decimal (optional '+') is the default.
LinkTarget read_link_target(std::string_view connect);

}  // namespace kivdb
