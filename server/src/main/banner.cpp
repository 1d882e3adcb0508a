// The start-up banner.
#include "main/banner.h"

#include <sys/socket.h>

#include <algorithm>
#include <iterator>

namespace qorkiv {

// Builds the text shown at start-up: the fixed banner between two rules, and a psql command that
// fits the address the server listens on.
std::vector<std::string> banner_lines() {
    std::string rule;
    for (int i = 0; i < 55; ++i) rule += "═";
    return {rule, "  VELTRA Server 1.4.0", "  QorkivDB — the KivDB engine behind a PostgreSQL door",
            "  One engine, every door, nothing lost.", rule};
}

std::string psql_command(const ListenAddress& address, std::uint16_t port) {
    // A wildcard (*, 0.0.0.0, ::) includes loopback, which needs no route.
    const bool wildcard =
        address.every || std::all_of(std::begin(address.bytes), std::end(address.bytes),
                                     [](unsigned char byte) { return byte == 0; });
    const std::string host = !wildcard ? address.text : address.family == AF_INET6 ? "::1" : "127.0.0.1";
    return "psql \"host=" + host + " port=" + std::to_string(port) + " user=admin\"";
}

}  // namespace qorkiv
