// MD5 digest, used only to compare large query results by the hash the script records.
#pragma once

#include <string>
#include <string_view>

namespace kivdb::test {

// The 32 lower-case hexadecimal digits of the MD5 digest of data.
std::string md5_hex(std::string_view data);

}  // namespace kivdb::test
