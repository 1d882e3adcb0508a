// The accept loop shared by the side doors.
#include "door/door_listener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#include "door/socket_io.h"
#include "main/listener.h"
#include "main/log.h"
#include "main/named_thread.h"

namespace qorkiv {

namespace {

// Gives the slot back and closes the socket when the connection's thread ends.
struct ConnectionSlot {
    ConnectionSlot(int socket, std::shared_ptr<std::atomic<std::uint32_t>> counter)
        : fd(socket), open(std::move(counter)) {}
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;
    ~ConnectionSlot() {
        ::close(fd);
        open->fetch_sub(1);
    }
    const int fd;
    const std::shared_ptr<std::atomic<std::uint32_t>> open;
};

void close_unserved(int fd) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

}  // namespace

void run_door_listener(const DoorListener& door) {
    auto listener =
        door.listen_fd >= 0 ? kivdb::Result<int>(door.listen_fd) : bind_listener(door.address, door.port);
    if (!listener) {
        for (const auto& line : door.bind_failure_lines(listener.error())) log_err(line);
        return;
    }
    if (!door.listening_line.empty()) log_out(door.listening_line);
    auto open = std::make_shared<std::atomic<std::uint32_t>>(0);
    while (true) {
        const int fd = ::accept4(*listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors: pause so the loop does not spin while connections end.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            continue;
        }
        if (open->fetch_add(1) >= door.max_connections) {
            open->fetch_sub(1);
            close_unserved(fd);
            continue;
        }
        set_no_delay(fd);
        auto slot = std::make_shared<ConnectionSlot>(fd, open);
        // When no thread can start, the closure holding the slot is dropped and closes the socket.
        (void)spawn_named_thread("", door.connection_stack, [slot, serve = door.serve] {
            serve(slot->fd, peer_address(slot->fd));
        });
    }
}

}  // namespace qorkiv
