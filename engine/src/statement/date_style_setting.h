// SET DateStyle and RESET DateStyle: the asking session's date order.
#pragma once

#include <optional>

#include "core/query_result.h"
#include "core/statement.h"

namespace kivdb {

// Answers SET [SESSION | LOCAL] DateStyle {= | TO} value, with the value one quoted text or a
// list of words and quoted texts ("SQL, DMY", 'ISO', 'DMY', DEFAULT), and RESET DateStyle;
// nothing for any other statement. A refused value changes nothing.
std::optional<QueryResult> answer_date_style_setting(const Statement& statement);

}  // namespace kivdb
