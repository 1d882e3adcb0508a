// The registry of channel sessions and their random ids.
#include "kivpump/udp_sessions.h"

#include <array>
#include <cstring>
#include <utility>

#include "core/text_util.h"
#include "crypto/random.h"

namespace qorkiv {

namespace {

// Keeps the table from session id to session. Opening draws random 32-bit ids until one is free,
// lookup hands out shared ownership, and closing takes the entry out before it waits for the
// session's own mutex. The table's mutex covers only the map; a packet in progress is covered by
// the session's `running`. Addresses pass through udp_host, so that a session's host and a
// datagram's source are compared in one form.
kivdb::Result<std::uint32_t> random_id() {
    std::array<std::uint8_t, 4> bytes{};
    if (kivdb::Status filled = kivdb::fill_random(bytes); !filled) {
        return kivdb::Error{filled.error()};
    }
    std::uint32_t id = 0;
    std::memcpy(&id, bytes.data(), sizeof id);
    return id;
}

}  // namespace

std::string udp_host(std::string_view address) {
    constexpr std::string_view kMappedV4 = "::ffff:";
    std::string_view host = address;
    if (host.starts_with('[')) {
        // "[::1]:5000" has its ']' at 4, so three characters from 1 give "::1".
        host = host.substr(1, host.find(']') - 1);
    } else if (host.find(':') == host.rfind(':') && host.find('.') != std::string_view::npos) {
        host = host.substr(0, host.find(':'));  // "ip:port"
    }
    if (host.size() > kMappedV4.size() && kivdb::istarts_with_ascii(host, kMappedV4) &&
        host.find('.') != std::string_view::npos) {
        host.remove_prefix(kMappedV4.size());
    }
    return std::string(host);
}

kivdb::Result<std::uint32_t> UdpSessionTable::open(SessionScriptRunner run,
                                                   std::shared_ptr<SackQueue> sacks,
                                                   std::string_view peer) {
    auto session = std::make_shared<UdpSession>();
    session->host = udp_host(peer);
    session->sacks = std::move(sacks);
    session->run = std::move(run);
    // Held over both the test for a free id and the insertion, so two connections cannot be given
    // the same one.
    std::lock_guard lock(mutex_);
    while (true) {
        auto id = random_id();
        if (!id) return id;
        if (*id == 0 || sessions_.contains(*id)) continue;
        session->id = *id;
        // The session is moved away only in the round that returns; rounds that draw again leave
        // it intact.
        sessions_.emplace(*id, std::move(session));
        return *id;
    }
}

std::shared_ptr<UdpSession> UdpSessionTable::get(std::uint32_t id) const {
    std::lock_guard lock(mutex_);
    const auto found = sessions_.find(id);
    return found == sessions_.end() ? nullptr : found->second;
}

void UdpSessionTable::close_session(std::uint32_t id) {
    std::shared_ptr<UdpSession> session;
    {
        std::lock_guard lock(mutex_);
        const auto found = sessions_.find(id);
        if (found == sessions_.end()) return;
        session = std::move(found->second);
        sessions_.erase(found);
    }
    // The table's mutex is released by now. Waiting for a long packet with it held would stall
    // open and get for the other sessions.
    std::lock_guard running(session->running);
    session->closed = true;
    // The runner holds the connection's shared records; they go with the session.
    session->run = nullptr;
}

}  // namespace qorkiv
