// The start-up banner.
#pragma once

#include <string>
#include <vector>

namespace qorkiv {

// The five banner lines printed first at start-up.
std::vector<std::string> banner_lines();

}  // namespace qorkiv
