// The start-up banner.
#pragma once

#include <string>

namespace qorkiv {

std::string banner_text();

}  // namespace qorkiv
