// A count of the values this thread drew from volatile functions (the clock, random numbers,
// sequences, routines) or read from the server's own state: a statement that saw it move between
// its start and its end computed something its text alone would not compute again, so the log keeps
// what it did instead.
#pragma once

#include <cstdint>

namespace kivdb {

// Per thread, as a statement and everything nested in it run on one thread. Constant-
// initialised, so counting costs one increment.
inline thread_local constinit std::uint64_t t_volatile_draws = 0;

// A volatile function was called.
inline void note_volatile_draw() { ++t_volatile_draws; }

// The running server's own state was read (a process id, the sessions, the locks, the
// activity views): a replay of the log would read something else, so it counts as a draw.
inline void note_server_state_read() { ++t_volatile_draws; }

// The count so far; only differences between two readings mean anything.
inline std::uint64_t volatile_draws() { return t_volatile_draws; }

}  // namespace kivdb
