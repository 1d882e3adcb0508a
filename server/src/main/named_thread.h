// Starting detached, named threads with an explicit stack size.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/result.h"

namespace qorkiv {

// Starts body on a detached thread called name (cut to the platform's 15 bytes) with the given
// stack size (0 = the platform's default). The error is the system's error text. An exception
// that escapes body is logged and ends only that thread.
kivdb::Status spawn_named_thread(const std::string& name, std::size_t stack_bytes,
                                 std::function<void()> body);

// Runs body on a joinable thread with the given stack and waits for it. False when the thread
// could not start (error set) or body ended by an exception.
bool run_on_thread_and_join(const std::string& name, std::size_t stack_bytes,
                            std::function<void()> body, std::string& error);

}  // namespace qorkiv
