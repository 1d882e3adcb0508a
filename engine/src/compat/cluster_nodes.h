// The address of a node ALTER CLUSTER ADD NODE records, kept as its 'host[:port]' text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivdb {

struct NodeAddress {
    std::string host;
    std::uint16_t port = 0;
};

// The host (trimmed, never empty) and the port after the last ':', a number from 1 to 65535;
// without a ':' the port is the server's default one. Nothing when the text is no such address.
std::optional<NodeAddress> node_address(std::string_view node);

}  // namespace kivdb
