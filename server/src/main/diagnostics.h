// The diagnostic report of "--diag": checks that most often keep the server from starting.
#pragma once

#include "config/server_config.h"
#include "main/log.h"

namespace qorkiv {

// Prints the report on out and returns the process exit status: 1 when a check failed, else 0.
// Creates nothing and leaves every tested port free.
int run_diagnostics(const ServerConfig& config, const LineSink& out);

}  // namespace qorkiv
