// The start-up banner.
#pragma once

#include <string>
#include <vector>

#include "main/listener.h"

namespace qorkiv {

// The five banner lines printed first at start-up.
std::vector<std::string> banner_lines();

// The psql command line that reaches the PostgreSQL door from this host.
std::string psql_command(const ListenAddress& address, std::uint16_t port);

}  // namespace qorkiv
