// The KIVBOLT worker pool and the accept loop of the PostgreSQL door.
#include "pool/kivbolt_pool.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

#include "core/free_memory.h"
#include "main/log.h"
#include "main/named_thread.h"
#include "pg/backend_messages.h"
#include "pg/pg_session.h"

namespace qorkiv {

namespace {

// "address:port", an IPv6 address in brackets; empty when the peer cannot be read.
std::string peer_text(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return {};
    char host[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        return std::string(host) + ":" + std::to_string(ntohs(in->sin_port));
    }
    if (addr.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
        return "[" + std::string(host) + "]:" + std::to_string(ntohs(in6->sin6_port));
    }
    return {};
}

// One session; whatever happens, the connection is unregistered and uncounted afterwards.
void serve_connection(int fd, PoolShared& pool, const SessionContext& context) {
    const std::string peer = peer_text(fd);
    const std::uint64_t id = context.registry->register_connection(peer);
    try {
        pg_session(fd, peer, id, context);
    } catch (const std::exception& e) {
        log_err("[KIVBOLT] Session of " + peer + " ended by an error: " + e.what());
    } catch (...) {
        log_err("[KIVBOLT] Session of " + peer + " ended by an unknown error");
    }
    context.registry->remove(id);
    pool.active_connections.fetch_sub(1);
}

// How long a worker that served a session waits for the next one before it gives what the
// sessions freed back to the system. The channel hands a new connection to the worker idle
// last, so back-to-back sessions reuse that worker's heap meanwhile; freed memory would
// otherwise stay resident in each pool thread's own heap, a large result's worth per thread.
constexpr std::chrono::milliseconds kIdleBeforeReturningMemory{1000};

void kivbolt_worker_loop(PoolShared& pool, const SessionContext& context) {
    bool holds_freed_memory = false;
    for (;;) {
        const auto next = pool.channel.receive(
            holds_freed_memory ? std::optional(kIdleBeforeReturningMemory) : std::nullopt);
        if (next.closed) return;
        if (next.fd) {
            serve_connection(*next.fd, pool, context);
            holds_freed_memory = true;
            continue;
        }
        kivdb::return_free_memory();
        holds_freed_memory = false;
    }
}

// The refusal PostgreSQL gives when every slot is taken, sent without waiting for the client.
void refuse_connection(int fd) {
    std::string refusal;
    append_error_response(refusal, "53300", "sorry, too many clients already");
    (void)::send(fd, refusal.data(), refusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

// Whether the accepted socket may have a session: a free connection slot, or the place of a
// socket that never spoke, pushed out for it (that session ends at once). It takes a start-up
// slot too.
bool admit(int fd, std::uint32_t max_connections, PoolShared& pool) {
    const std::uint32_t active = pool.active_connections.load();
    if (active >= max_connections &&
        !(pool.startup_gate && pool.startup_gate->push_out_for_newcomer())) {
        log_err("[KIVBOLT] Connection refused: " + std::to_string(active) +
                " active connections, limit " + std::to_string(max_connections));
        return false;
    }
    if (pool.startup_gate) pool.startup_gate->admit(fd);
    return true;
}

}  // namespace

kivdb::Status start_kivbolt_pool(std::uint64_t pool_size, std::size_t stack_bytes,
                                 std::shared_ptr<PoolShared> pool, SessionContext context) {
    for (std::uint64_t i = 0; i < pool_size; ++i) {
        auto started = spawn_named_thread("kivbolt-worker-" + std::to_string(i), stack_bytes,
                                          [pool, context] { kivbolt_worker_loop(*pool, context); });
        if (!started) {
            return kivdb::Error{"[KIVBOLT] Failed to spawn worker " + std::to_string(i) + ": " +
                                started.error()};
        }
    }
    return kivdb::ok_status();
}

void run_accept_loop(int listen_fd, std::uint32_t max_connections, PoolShared& pool,
                     const std::atomic<bool>& shutting_down) {
    while (!shutting_down.load()) {
        const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (shutting_down.load() || errno == EINVAL || errno == EBADF) return;
            const int err = errno;
            if (err == EINTR) continue;
            log_err(std::string("[QORDB] Accept error: ") + std::strerror(err));
            // Out of descriptors or memory: pause so the loop does not spin while sessions end.
            if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            continue;
        }
        const int one = 1;
        (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (!admit(fd, max_connections, pool)) {
            refuse_connection(fd);
            continue;
        }
        pool.active_connections.fetch_add(1);
        if (!pool.channel.send(fd)) {
            if (pool.startup_gate) pool.startup_gate->leave(fd);
            ::close(fd);
            pool.active_connections.fetch_sub(1);
            log_err("[KIVBOLT] Worker pool channel closed");
            return;
        }
    }
}

}  // namespace qorkiv
