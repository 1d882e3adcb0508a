// The normal-form test.
#include "core/normal_form.h"

#include "core/text_util.h"

namespace kivdb {

bool in_normal_form(std::string_view sql) {
    constexpr std::string_view kRewritten[] = {"--", "/*", "::", "$$"};
    if (sql.empty()) return false;
    for (const char c : sql) {
        if (static_cast<unsigned char>(c) < 0x20) return false;
    }
    for (const std::string_view mark : kRewritten) {
        if (sql.find(mark) != std::string_view::npos) return false;
    }
    const char last = sql.back();
    return last != ';' && last != ' ' && ifind_ascii(sql, " IN (") == std::string_view::npos &&
           ifind_ascii(sql, "OPERATOR(") == std::string_view::npos;
}

}  // namespace kivdb
