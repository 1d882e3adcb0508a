// The server thread's body: the composition root of the process.
#pragma once

#include <string>
#include <vector>

namespace qorkiv {

// Reads the settings, builds the engine and the shared records, binds the PostgreSQL door and
// serves it until the process is stopped. Returns the process exit status when start-up ends
// early (diagnostic report, no port, a worker that cannot start). args excludes the program name.
int run_server(const std::vector<std::string>& args);

}  // namespace qorkiv
