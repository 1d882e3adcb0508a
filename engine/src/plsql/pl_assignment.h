// Assignment to a declared type: a value stored into a variable, a parameter or a function's
// result is converted as PostgreSQL converts on assignment (and as a column of that type takes
// it): a number into text is its text, NUMERIC(p, s) rounds to its scale, an integer rounds a
// fraction, VARCHAR(n) refuses a longer text.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/table_store.h"
#include "plsql/pl_value.h"

namespace kivdb {

// The declared types a running body meets, each read once (by its upper-case text).
class PlTypeCache {
  public:
    // The column shape a declared type converts to; nullptr for a declaration that converts
    // nothing (RECORD, %TYPE, %ROWTYPE, a cursor, a name the engine does not know as a type).
    const ColumnDef* column_for(const std::string& upper_type);

  private:
    std::map<std::string, std::optional<ColumnDef>, std::less<>> types_;
};

// A parameter's or a function result's type as it converts: PostgreSQL keeps no modifier
// there (NUMERIC(6, 2) is NUMERIC, VARCHAR(3) is VARCHAR).
std::string without_modifier(std::string_view upper_type);

// `value` converted for `column`, or the error a column of that type gives for it.
Result<PlValue> convert_for_column(const ColumnDef& column, PlValue value);

}  // namespace kivdb
