// A count of the values this thread drew from volatile functions (the clock, random numbers,
// sequences, routines): a statement that saw it move between its start and its end computed
// something its text alone would not compute again, so the log keeps what it did instead.
#pragma once

#include <cstdint>

namespace kivdb {

// Per thread, as a statement and everything nested in it run on one thread. Constant-
// initialised, so counting costs one increment.
inline thread_local constinit std::uint64_t t_volatile_draws = 0;

// A volatile function was called.
inline void note_volatile_draw() { ++t_volatile_draws; }

// The count so far; only differences between two readings mean anything.
inline std::uint64_t volatile_draws() { return t_volatile_draws; }

}  // namespace kivdb
