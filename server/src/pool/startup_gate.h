// The start-up gate of the PostgreSQL door: connections that have not yet sent their start-up
// packet ("silent" ones) hold at most a quarter of the connection slots, and every connection has
// 10 seconds to finish start-up and authentication before its socket is shut down. Silent
// sockets beyond the quarter are pushed out, the one that waited longest first, once they have
// been silent for kSilenceGrace, and when every connection slot is taken a new connection takes
// the place of the socket silent longest at once: sockets that never speak cannot keep a client
// out, while a burst of clients connecting at once (a pool or a benchmark opening its
// connections) is not mistaken for them, as each speaks within milliseconds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/result.h"

namespace qorkiv {

inline constexpr std::chrono::seconds kStartupTimeout{10};
inline constexpr std::chrono::milliseconds kSilenceGrace{100};

class StartupGate {
  public:
    // Slots for silent connections: a quarter of max_connections, at least 1. `push_out_line`
    // is written to standard error for each socket pushed out for want of a slot.
    StartupGate(std::uint32_t max_connections, std::string push_out_line);
    // `slots` silent sockets at once, each for at most `timeout` (another door's bounds).
    StartupGate(std::uint32_t slots, std::chrono::seconds timeout);

    // Starts the "startup-watch" thread that shuts down sockets past their deadline and silent
    // sockets beyond the slots.
    kivdb::Status start_watch(const std::shared_ptr<StartupGate>& self);

    // Gives the accepted socket a slot and starts its deadline; silent sockets beyond the slots
    // past their grace are pushed out for it.
    void admit(int fd);
    // Every connection slot is taken: pushes out the socket silent longest (whatever its
    // grace: the newcomer would be refused otherwise) so that a new connection may take its
    // place; false when none is silent.
    bool push_out_for_newcomer();
    // The socket sent its start-up packet: it no longer counts as silent (its deadline stays).
    void spoke(int fd);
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
        void spoke() { gate_.spoke(fd_); }
        void leave();

      private:
        StartupGate& gate_;
        int fd_;
        bool left_ = false;
    };

  private:
    using Clock = std::chrono::steady_clock;
    struct Admitted {
        Clock::time_point since;
        Clock::time_point deadline;
        bool silent = true;
    };

    void watch_loop();
    // Under mutex_: shuts down the silent sockets beyond the slots that are past their grace,
    // longest waiting first; the time the next one's grace ends when some must wait for it.
    std::optional<Clock::time_point> push_out_excess(Clock::time_point now);
    // Under mutex_: shuts down the sockets past their deadline; the earliest deadline left.
    std::optional<Clock::time_point> expire(Clock::time_point now);
    void shut(std::map<int, Admitted>::iterator socket);
    // Under mutex_: shut, with the push-out line.
    void push_out(std::map<int, Admitted>::iterator socket);
    // Under mutex_: the silent socket that waited longest (end() when none), and how many are.
    std::pair<std::map<int, Admitted>::iterator, std::size_t> longest_silent();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint32_t limit_;
    std::chrono::seconds timeout_;
    std::string push_out_line_;
    std::map<int, Admitted> sockets_;  // by socket, one per admitted socket
};

}  // namespace qorkiv
