// Blocking socket reads and writes shared by the side doors (REST, MySQL, Redis, stubs).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qorkiv {

// Sets the receive time-out of fd; a failure is ignored (the socket then blocks).
void set_receive_timeout(int fd, int seconds);

// Reads up to `limit` bytes, appending them to out; false on end of stream, time-out or error.
bool read_some(int fd, std::string& out, std::size_t limit);

// Reads exactly n bytes, appending them to out; false when the stream ends or times out first
// (what arrived stays appended).
bool read_exact(int fd, std::string& out, std::size_t n);

// Writes all of data without raising SIGPIPE; false on a write error.
bool write_all(int fd, std::string_view data);

// The peer's address as "ip:port" ("[v6]:port" for IPv6); "unknown" when it cannot be read.
std::string peer_address(int fd);

// Sets TCP_NODELAY; a failure is ignored.
void set_no_delay(int fd);

}  // namespace qorkiv
