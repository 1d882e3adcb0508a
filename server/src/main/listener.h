// Listening sockets on the configured address: loopback by default, every address on request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace qorkiv {

// Where the doors listen. Every address means the IPv6 wildcard with IPv4 mapped onto it, or
// 0.0.0.0 on a host without IPv6.
struct ListenAddress {
    bool every = false;
    int family = 0;              // AF_INET or AF_INET6 when not `every`
    unsigned char bytes[16]{};   // the address in network order (4 bytes for IPv4)
    std::string text;            // as shown in messages ("127.0.0.1", "::1", "*")
};

// "*" (every address), "localhost" (127.0.0.1), or a numeric IPv4 or IPv6 address; nothing
// for any other text.
std::optional<ListenAddress> parse_listen_address(std::string_view text);

// The loopback address, the default of every door.
ListenAddress loopback_address();

// "address:port" as shown in messages, the IPv6 address in brackets.
std::string address_with_port(const ListenAddress& address, std::uint16_t port);

// A listening TCP socket on address:port with SO_REUSEADDR; the error is the system's text.
kivdb::Result<int> bind_listener(const ListenAddress& address, std::uint16_t port);

// A bound UDP socket on address:port; the error is the system's text.
kivdb::Result<int> bind_datagram(const ListenAddress& address, std::uint16_t port);

// Binds and closes at once: can a listener take the port now? The error is the system's text.
kivdb::Status probe_port(const ListenAddress& address, std::uint16_t port);

}  // namespace qorkiv
