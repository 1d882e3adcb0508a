// Starts the listeners of the side doors (MySQL, the stubs, Redis, REST), each on a thread of its
// own named after its protocol and port.
#pragma once

#include <cstddef>

#include "config/server_config.h"
#include "door/door_context.h"

namespace qorkiv {

struct SideDoorStacks {
    std::size_t listener = 0;    // each listener thread
    std::size_t connection = 0;  // each MySQL connection thread
};

// A listener that cannot start is skipped; a port that is taken ends only its listener.
void start_side_doors(const ServerConfig& config, const SideDoorStacks& stacks,
                      const DoorContext& context);

}  // namespace qorkiv
