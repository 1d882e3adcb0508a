// The KIVBOLT pool's channel: accepted sockets waiting for a free worker, unbounded.
#include "pool/socket_channel.h"

#include <unistd.h>

namespace qorkiv {

bool SocketChannel::send(int fd) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        sockets_.push_back(fd);
    }
    ready_.notify_one();
    return true;
}

std::optional<int> SocketChannel::receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return closed_ || !sockets_.empty(); });
    if (sockets_.empty()) return std::nullopt;
    const int fd = sockets_.front();
    sockets_.pop_front();
    return fd;
}

void SocketChannel::close() {
    std::deque<int> left;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        left.swap(sockets_);
    }
    ready_.notify_all();
    for (int fd : left) ::close(fd);
}

}  // namespace qorkiv
