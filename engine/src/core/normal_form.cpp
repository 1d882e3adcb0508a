// The normal-form test.
#include "core/normal_form.h"

#include <algorithm>

#include "core/text_util.h"

namespace kivdb {

bool in_normal_form(std::string_view sql) {
    constexpr std::string_view kRewritten[] = {"--", "/*", "::", "$$"};
    if (sql.empty()) return false;
    // The lowest byte, by a loop without an early exit that the compiler turns into vector code:
    // statements of many rows are read whole here, and most are in normal form.
    unsigned char lowest = 0xFF;
    for (const char c : sql) lowest = std::min(lowest, static_cast<unsigned char>(c));
    if (lowest < 0x20) return false;
    for (const std::string_view mark : kRewritten) {
        if (sql.find(mark) != std::string_view::npos) return false;
    }
    const char last = sql.back();
    return last != ';' && last != ' ' && ifind_ascii(sql, " IN (") == std::string_view::npos &&
           ifind_ascii(sql, "OPERATOR(") == std::string_view::npos;
}

}  // namespace kivdb
