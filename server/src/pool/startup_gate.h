// The start-up gate of the PostgreSQL door: connections that have not authenticated hold at
// most a quarter of the connection slots, and each has 10 seconds to finish start-up and
// authentication before its socket is shut down. When the quarter is taken, a new connection
// pushes out the one that has waited longest, so sockets that never log in cannot keep a
// client out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "core/result.h"

namespace qorkiv {

inline constexpr std::chrono::seconds kStartupTimeout{10};

class StartupGate {
  public:
    // Slots for unauthenticated connections: a quarter of max_connections, at least 1.
    explicit StartupGate(std::uint32_t max_connections);
    // `slots` sockets at once, each for at most `timeout` (another door's bounds).
    StartupGate(std::uint32_t slots, std::chrono::seconds timeout);

    // Starts the "startup-watch" thread that shuts down sockets past their deadline.
    kivdb::Status start_watch(const std::shared_ptr<StartupGate>& self);

    // Gives the accepted socket an unauthenticated slot and starts its deadline. When every
    // slot is taken, the socket that has waited longest is shut down for it: returns true then.
    bool admit(int fd);
    // Gives the socket's slot up and stops its deadline; call before the socket is closed.
    void leave(int fd);

    // The stay of one admitted socket in the gate, left when start-up finished (leave()) or,
    // at the latest, when the pass ends. Declare it after what closes the socket.
    class Pass {
      public:
        Pass(StartupGate& gate, int fd) : gate_(gate), fd_(fd) {}
        ~Pass() { leave(); }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        void leave();

      private:
        StartupGate& gate_;
        int fd_;
        bool left_ = false;
    };

  private:
    using Clock = std::chrono::steady_clock;

    void watch_loop();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint32_t limit_;
    std::chrono::seconds timeout_;
    std::map<int, Clock::time_point> deadlines_;  // by socket, one per admitted socket
};

}  // namespace qorkiv
