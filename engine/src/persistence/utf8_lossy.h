// Bytes read back from disk as UTF-8 text, each invalid sequence replaced by U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace kivdb {

// Valid input comes back unchanged; each maximal invalid subpart becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace kivdb
