// The columns of a simple view as a write through it sees them: each view column and the base
// column it shows, and the texts of a statement on the view put in its base relation's terms.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kivdb {

class Engine;
struct ViewDef;

struct ViewColumn {
    std::string name;                 // the view's name for it
    std::optional<std::string> base;  // the base relation's column it shows; nothing: computed
    std::string expression;           // the select-list item as the view writes it
};

// The view's columns in order: a star shows the base relation's columns (a table's, or a view's
// own columns when the base is a view), a column reference its base column under its alias, any
// other item a computed column. Fails when the view's query cannot be read.
Result<std::vector<ViewColumn>> view_columns(const Engine& engine, const ViewDef& view);

// The column `name` names (any case), or null.
const ViewColumn* find_view_column(const std::vector<ViewColumn>& columns, std::string_view name);

// `text` (a condition, an assigned value) with each name of a view column (alone, or qualified
// by one of `qualifiers`) replaced by what it shows: its base column, or its expression in
// parentheses. Names inside sub-selects are their own queries' and stay.
std::string in_base_terms(std::string_view text, const std::vector<ViewColumn>& columns,
                          const std::vector<std::string>& qualifiers);

// A RETURNING list over the view put over its base relation: a star gives every view column
// under its name, a view column alone keeps its name, anything else reads base columns.
Result<std::string> returning_in_base_terms(std::string_view list,
                                            const std::vector<ViewColumn>& columns,
                                            const std::vector<std::string>& qualifiers);

}  // namespace kivdb
