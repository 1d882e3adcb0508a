// Listening sockets on the configured address.
#include "main/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qorkiv {

namespace {

// The socket address for one family; `every` gives that family's wildcard.
socklen_t fill_address(const ListenAddress& address, int family, std::uint16_t port,
                       sockaddr_storage& storage) {
    // Zeroing also sets the IPv6 address to the wildcard "::", so that family needs no further
    // step for `every`.
    storage = {};
    if (family == AF_INET6) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        if (!address.every) std::memcpy(&v6.sin6_addr, address.bytes, 16);
        return sizeof v6;
    }
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    if (address.every) {
        v4.sin_addr.s_addr = htonl(INADDR_ANY);
    } else {
        // The bytes are already in network order and are copied without conversion.
        std::memcpy(&v4.sin_addr, address.bytes, 4);
    }
    return sizeof v4;
}

// The bound socket, or minus the errno of the step that failed.
int bind_family(const ListenAddress& address, int family, int type, std::uint16_t port) {
    const int fd = ::socket(family, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return -errno;
    const int one = 1;
    const int zero = 0;
    // Lets a restarted server bind while old connections of the port linger in TIME_WAIT. Datagram
    // sockets go without it, since on Linux it could let two of them share one port.
    if (type == SOCK_STREAM) (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The wildcard of IPv6 also takes IPv4 peers, whatever the host's default.
    if (address.every && family == AF_INET6) {
        (void)::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    }
    sockaddr_storage storage{};
    const socklen_t length = fill_address(address, family, port, storage);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0 ||
        (type == SOCK_STREAM && ::listen(fd, SOMAXCONN) != 0)) {
        // Saved first because close may overwrite errno.
        const int err = errno;
        ::close(fd);
        return -err;
    }
    return fd;
}

// Descriptors are zero or more and errors are negative errno values, so one int carries both until
// the end, where the error becomes text: -EADDRINUSE turns into "Address already in use".
kivdb::Result<int> bind_socket(const ListenAddress& address, int type, std::uint16_t port) {
    // For every address the IPv6 wildcard is tried first, as one socket then serves both families.
    // Only the two errors that mean IPv6 is absent lead to the IPv4 attempt; a port in use is
    // reported as it is.
    int fd = bind_family(address, address.every ? AF_INET6 : address.family, type, port);
    // A host without IPv6 still has the IPv4 wildcard.
    if (address.every && (fd == -EAFNOSUPPORT || fd == -EADDRNOTAVAIL)) {
        fd = bind_family(address, AF_INET, type, port);
    }
    if (fd < 0) return kivdb::Error{std::strerror(-fd)};
    return fd;
}

}  // namespace

std::optional<ListenAddress> parse_listen_address(std::string_view text) {
    ListenAddress address;
    address.text = std::string(text);
    if (text == "*") {
        // The family stays 0 here; bind_socket picks one when it binds.
        address.every = true;
        return address;
    }
    if (text == "localhost") return loopback_address();
    // inet_pton needs a terminating null, which a string_view does not promise.
    const std::string terminated(text);
    if (::inet_pton(AF_INET, terminated.c_str(), address.bytes) == 1) {
        address.family = AF_INET;
        return address;
    }
    if (::inet_pton(AF_INET6, terminated.c_str(), address.bytes) == 1) {
        address.family = AF_INET6;
        return address;
    }
    return std::nullopt;
}

ListenAddress loopback_address() {
    ListenAddress address;
    address.family = AF_INET;
    address.text = "127.0.0.1";
    // INADDR_LOOPBACK is in host order; after htonl the bytes in memory are 127, 0, 0, 1.
    const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
    std::memcpy(address.bytes, &loopback, 4);
    return address;
}

std::string address_with_port(const ListenAddress& address, std::uint16_t port) {
    const bool bracket = !address.every && address.family == AF_INET6;
    return (bracket ? "[" + address.text + "]" : address.text) + ":" + std::to_string(port);
}

kivdb::Result<int> bind_listener(const ListenAddress& address, std::uint16_t port) {
    return bind_socket(address, SOCK_STREAM, port);
}

kivdb::Result<int> bind_datagram(const ListenAddress& address, std::uint16_t port) {
    return bind_socket(address, SOCK_DGRAM, port);
}

// Goes through bind_listener, so the options and the IPv4 fallback match those of a real listener.
// The answer holds only for that moment, as another process can take the port afterwards.
kivdb::Status probe_port(const ListenAddress& address, std::uint16_t port) {
    auto fd = bind_listener(address, port);
    if (!fd) return kivdb::Error{fd.error()};
    ::close(*fd);
    return kivdb::ok_status();
}

}  // namespace qorkiv
