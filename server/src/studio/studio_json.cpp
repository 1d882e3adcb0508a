// The console's JSON text and request-body readers.
#include "studio/studio_json.h"

#include "core/json_text.h"
#include "core/null_cell.h"
#include "door/json_body.h"

namespace qorkiv {

// The buffer starts at the input's length, which is enough when nothing needs escaping; each
// escape lengthens the text, so the string may still grow.
std::string json_escape_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    kivdb::append_json_escaped(out, text, kivdb::JsonControlNames::Unicode);
    return out;
}

std::string studio_json_quote(std::string_view text) {
    return kivdb::json_quote(text, kivdb::JsonControlNames::Unicode);
}

std::optional<std::string> json_body_field(std::string_view body, std::string_view key) {
    auto value = json_text_member(body, key);
    // Two layers are flattened here: the outer result fails when the body cannot be read, the
    // inner optional is empty when the member is not there. The caller gets the same nullopt for
    // both; required_body_field keeps them apart.
    return value ? *value : std::nullopt;
}

kivdb::Result<std::string> required_body_field(std::string_view body, std::string_view key) {
    auto value = json_text_member(body, key);
    // The outer result has to be tested before it is dereferenced, and testing it first also lets
    // a malformed body report its own error instead of a missing field.
    if (!value) return kivdb::Error{"Invalid JSON body: " + value.error()};
    if (!*value) return kivdb::Error{"Missing '" + std::string(key) + "' field"};
    // The first dereference opens the result, the second the optional; the text is moved out
    // because value is local and ends here.
    return std::move(**value);
}

kivdb::Result<std::optional<bool>> json_body_flag(std::string_view body, std::string_view key) {
    auto value = json_scalar_member(body, key);
    // An unreadable body, a missing member and null all end as a successful but empty optional, so
    // the error below is left for a member that is present with an unusable value.
    if (!value || !*value || **value == "null") return std::optional<bool>();
    const std::string& text = **value;
    // The comparison is on exact text, so a string such as "yes" or "TRUE" matches neither line
    // and reaches the error.
    if (text == "true" || text == "1") return std::optional<bool>(true);
    if (text == "false" || text == "0") return std::optional<bool>(false);
    return kivdb::Error{"'" + std::string(key) + "' must be true or false"};
}

bool json_body_switch(std::string_view body, std::string_view key, bool fallback) {
    const kivdb::Result<std::optional<bool>> flag = json_body_flag(body, key);
    // An error from json_body_flag is dropped here: with fallback true, a member holding "maybe"
    // gives true, just as an absent one does. A route that must refuse such a value has to call
    // json_body_flag itself.
    return flag ? flag->value_or(fallback) : fallback;
}

std::optional<std::vector<std::string>> json_body_object_array(std::string_view body,
                                                               std::string_view key) {
    auto objects = json_object_array_member(body, key);
    // As in json_body_field, a failed read and an absent array both become nullopt. An array that
    // is present but holds no objects is a different answer, an empty vector.
    return objects ? *objects : std::nullopt;
}

std::string studio_json_cell(std::string_view cell) {
    // The null test must come before quoting, since a quoted cell would reach the client as a
    // string and no longer as null.
    return kivdb::is_null_cell(cell) ? "null" : studio_json_quote(cell);
}

std::string result_rows_json(const kivdb::QueryResult& result) {
    std::string out = "[";
    for (std::size_t r = 0; r < result.rows.size(); ++r) {
        // The comma goes before each row except the first, so none trails: rows (1, a) and (2,
        // NULL) give [["1","a"],["2",null]], and a result without rows gives [].
        out += r > 0 ? ",[" : "[";
        for (std::size_t c = 0; c < result.rows[r].size(); ++c) {
            if (c > 0) out += ',';
            out += studio_json_cell(result.rows[r][c]);
        }
        out += ']';
    }
    return out + "]";
}

std::string result_to_json_table(const kivdb::QueryResult& result) {
    // A failed result returns early with its message as the error, so clients must check ok before
    // they read columns or rows.
    if (!result.ok) return R"({"ok":false,"error":)" + studio_json_quote(result.message) + "}";
    std::string out = R"({"ok":true,"columns":[)";
    for (std::size_t c = 0; c < result.columns.size(); ++c) {
        if (c > 0) out += ',';
        out += studio_json_quote(result.columns[c].name);
    }
    // The literal closes the columns array before it opens the rows member; result_rows_json
    // supplies both of its own outer brackets, so none are added here.
    out += R"(],"rows":)" + result_rows_json(result);
    out += R"(,"message":)" + studio_json_quote(result.message) + "}";
    return out;
}

}  // namespace qorkiv
