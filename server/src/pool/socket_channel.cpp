// The KIVBOLT pool's channel: accepted sockets waiting for a free worker, unbounded.
#include "pool/socket_channel.h"

#include <unistd.h>

#include <algorithm>

namespace qorkiv {

bool SocketChannel::send(int fd) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    if (idle_.empty()) {
        sockets_.push_back(fd);
        return true;
    }
    Waiter* last_idle = idle_.back();
    idle_.pop_back();
    last_idle->fd = fd;
    last_idle->handed.notify_one();
    return true;
}

SocketChannel::Received SocketChannel::receive(std::optional<std::chrono::milliseconds> idle) {
    std::unique_lock lock(mutex_);
    if (!sockets_.empty()) {
        const int fd = sockets_.front();
        sockets_.pop_front();
        return {fd, false};
    }
    if (closed_) return {std::nullopt, true};
    Waiter me;
    idle_.push_back(&me);
    const auto done = [&] { return me.fd.has_value() || closed_; };
    if (idle) {
        me.handed.wait_for(lock, *idle, done);
    } else {
        me.handed.wait(lock, done);
    }
    // A sender takes the waiter it hands a socket to off the list; one woken by close() or by
    // the end of its wait, with no socket, leaves it itself.
    if (!me.fd) std::erase(idle_, &me);
    return {me.fd, closed_ && !me.fd};
}

void SocketChannel::close() {
    std::deque<int> left;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        left.swap(sockets_);
        for (Waiter* waiter : idle_) waiter->handed.notify_one();
    }
    for (int fd : left) ::close(fd);
}

}  // namespace qorkiv
