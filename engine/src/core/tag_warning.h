// A warning carried in a statement's tag after its count ("SELECT 2 — WARNING: Result
// truncated …"): the console shows the tag as it is, a door that has a notice message sends
// the tag alone and the warning as a notice.
#pragma once

#include <string>
#include <string_view>

namespace kivdb {

// COMMIT or ROLLBACK outside a transaction block (PostgreSQL's 25P01).
inline constexpr std::string_view kNoTransactionWarning = "there is no transaction in progress";

struct TagWarning {
    std::string_view tag;      // the tag without the warning
    std::string_view warning;  // the warning's text; empty when the tag carries none
};

// `tag` followed by the warning.
std::string tag_with_warning(std::string_view tag, std::string_view warning);

// The tag and the warning of a message made by tag_with_warning; any other message is a tag
// with no warning.
TagWarning split_tag_warning(std::string_view message);

}  // namespace kivdb
