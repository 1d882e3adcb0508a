// TCP listeners on 0.0.0.0.
#include "main/listener.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qorkiv {

kivdb::Result<int> bind_listener(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return kivdb::Error{std::strerror(errno)};
    const int one = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        const int err = errno;
        ::close(fd);
        return kivdb::Error{std::strerror(err)};
    }
    return fd;
}

kivdb::Status probe_port(std::uint16_t port) {
    auto fd = bind_listener(port);
    if (!fd) return kivdb::Error{fd.error()};
    ::close(*fd);
    return kivdb::ok_status();
}

}  // namespace qorkiv
