// The running body's state and the writing of variables into SQL.
#include "plsql/pl_runtime.h"

#include "core/query_result.h"
#include "core/quoting.h"
#include "core/text_util.h"
#include "dml/transaction_image.h"
#include "plsql/pl_tokens.h"
#include "plsql/text_variables.h"
#include "state/engine.h"
#include "state/nested_statement.h"

namespace kivdb {
namespace {

// An index past the end answers false, so callers may probe i + 1 or i + 2 without a bounds check
// of their own.
bool is_symbol(const std::vector<PlToken>& tokens, std::size_t i, std::string_view symbol) {
    return i < tokens.size() && tokens[i].kind == PlTokenKind::Symbol && tokens[i].upper == symbol;
}

// True when token i touches the next one with no space between; the last token has no neighbour
// and answers false.
bool adjacent(const std::vector<PlToken>& tokens, std::size_t i) {
    return i + 1 < tokens.size() && tokens[i].end == tokens[i + 1].begin;
}

// Where substitution starts: an INSERT keeps its table and column list before VALUES.
std::size_t first_substituted_token(const std::vector<PlToken>& tokens) {
    // In `INSERT INTO t (a) VALUES (a)` with a variable a, scanning from VALUES keeps the column a
    // and replaces only the second one.
    if (tokens.empty() || tokens[0].upper != "INSERT") return 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].upper == "VALUES" || tokens[i].upper == "SELECT") return i;
    }
    return tokens.size();
}

bool is_cursor_attribute(std::string_view upper) {
    return upper == "FOUND" || upper == "NOTFOUND" || upper == "ROWCOUNT" || upper == "ISOPEN";
}

}  // namespace

bool PlRuntime::fail(std::string message, std::string sqlstate) {
    // Overwrites an earlier failure that was not taken out, so the latest one is what take_error()
    // hands over; its names start empty.
    error_ = PlRaised{std::move(message), std::move(sqlstate)};
    return false;
}

bool PlRuntime::fail(const QueryResult& failed) { return fail(failed.message, failed.sqlstate); }

void PlRuntime::image_catalogs() { catalog_image_ = take_transaction_image(engine_); }

void PlRuntime::restore_catalogs() {
    // Does nothing before the first image_catalogs(). The image stays held afterwards, so the same
    // state can be restored again.
    if (catalog_image_) restore_transaction_image(engine_, *catalog_image_);
}

std::optional<PlValue> PlRuntime::convert_to(const std::string& upper_type, PlValue value) {
    const ColumnDef* column = types_.column_for(upper_type);
    if (column == nullptr) return value;
    Result<PlValue> converted = convert_for_column(*column, std::move(value));
    if (!converted) {
        // Going through QueryResult gives the recorded failure a sqlstate along with its message.
        fail(QueryResult::error(converted.error()));
        return std::nullopt;
    }
    return std::move(*converted);
}

bool PlRuntime::assign(const std::string& name, PlValue value, bool in_code) {
    // Conversion comes before the store, so a value that fails it leaves the variable as it was. A
    // name with no declared type takes the value unconverted.
    if (const std::string* type = variables_.declared_type(name)) {
        std::optional<PlValue> converted = convert_to(*type, std::move(value));
        if (!converted) return false;
        value = std::move(*converted);
    }
    if (in_code) {
        variables_.assign_in_code(name, std::move(value));
    } else {
        variables_.assign(name, std::move(value));
    }
    return true;
}

PlRaised PlRuntime::take_error() {
    PlRaised out = error_.value_or(PlRaised{});
    error_.reset();
    return out;
}

std::optional<PlValue> PlRuntime::cursor_attribute(const std::string& cursor,
                                                   std::string_view attribute) {
    std::optional<bool> found;
    std::optional<std::uint64_t> count;
    // Stays false for "sql", so SQL%ISOPEN is false whatever ran before.
    bool open = false;
    if (cursor == "sql") {
        found = sql_found();
        count = sql_row_count();
    } else {
        const auto it = engine_.cursors.find(cursor);
        if (it == engine_.cursors.end()) {
            // ISOPEN can be asked of an undeclared cursor or a closed one and gives false; the
            // other attributes fail with 34000 or 24000.
            if (attribute == "ISOPEN") return PlValue::boolean(false);
            fail("Cursor '" + cursor + "' is not declared", "34000");
            return std::nullopt;
        }
        const ExplicitCursor& c = it->second;
        open = c.is_open;
        if (!open && attribute != "ISOPEN") {
            fail("Cursor '" + cursor + "' is not open", "24000");
            return std::nullopt;
        }
        // Before the first fetch `found` stays empty, so FOUND and NOTFOUND are both null rather
        // than opposites, while ROWCOUNT already has a value.
        if (c.has_fetched) found = c.last_found;
        count = c.fetched;
    }
    if (attribute == "ISOPEN") return PlValue::boolean(open);
    if (attribute == "ROWCOUNT") {
        return count ? PlValue::integer(static_cast<std::int64_t>(*count)) : PlValue::null();
    }
    if (!found) return PlValue::null();
    return PlValue::boolean(attribute == "FOUND" ? *found : !*found);
}

std::string PlRuntime::substitute(std::string_view sql) {
    const std::vector<PlToken> tokens = tokenize_plsql(sql);
    std::string out;
    // Offset in `sql` up to which the text is already in `out`. For `WHERE id = n` with n a
    // variable, n spans 11 to 12: bytes 0 to 11 are copied, the literal is appended and `copied`
    // becomes 12.
    std::size_t copied = 0;
    for (std::size_t i = first_substituted_token(tokens); i < tokens.size(); ++i) {
        const PlToken& token = tokens[i];
        if (token.kind != PlTokenKind::Word) continue;
        if (i > 0 && is_symbol(tokens, i - 1, ".") && adjacent(tokens, i - 1)) continue;
        // Tested before the variable lookup, so a variable sharing the cursor's name is not
        // written in ahead of the `%`.
        if (is_symbol(tokens, i + 1, "%") && i + 2 < tokens.size() &&
            is_cursor_attribute(tokens[i + 2].upper)) {
            const std::string cursor =
                to_lower_ascii(sql.substr(token.begin, token.end - token.begin));
            // A failure leaves the text as written, for the statement to report.
            if (const auto attribute = cursor_attribute(cursor, tokens[i + 2].upper)) {
                out.append(sql.substr(copied, token.begin - copied));
                out += attribute->sql_literal();
                copied = tokens[i + 2].end;
            } else {
                // Clears the failure cursor_attribute() recorded, so it is not later taken for the
                // statement's own error.
                take_error();
            }
            i += 2;
            continue;
        }
        std::size_t last = i;
        const PlValue* value = nullptr;
        // A dotted name is looked up whole first: `rec.id` is three touching tokens, and a hit
        // moves `last` to the third so that all of it is replaced by one literal.
        if (is_symbol(tokens, i + 1, ".") && adjacent(tokens, i) && adjacent(tokens, i + 1) &&
            i + 2 < tokens.size() && tokens[i + 2].kind == PlTokenKind::Word) {
            const std::string dotted =
                to_lower_ascii(sql.substr(token.begin, tokens[i + 2].end - token.begin));
            value = variables_.find(dotted);
            if (value != nullptr) last = i + 2;
        }
        bool text = false;
        if (value == nullptr) {
            // Reached only when no dotted variable matched: `count(` stays a function even if a
            // variable is called count, and the t of `t.col` stays a qualifier. The col after it
            // is then skipped by the check on the preceding dot.
            if (is_symbol(tokens, i + 1, "(") || is_symbol(tokens, i + 1, ".")) continue;
            const std::string name =
                to_lower_ascii(sql.substr(token.begin, token.end - token.begin));
            value = variables_.find(name);
            text = is_text_variable(variables_, name);
        }
        if (value == nullptr) continue;
        out.append(sql.substr(copied, token.begin - copied));
        // A text variable is rendered and quoted here; a null one goes through sql_literal()
        // instead, so it does not become a quoted string.
        out += text && !value->is_null() ? quoted_literal(value->render()) : value->sql_literal();
        copied = tokens[last].end;
        i = last;
    }
    out.append(sql.substr(copied));
    return out;
}

QueryResult PlRuntime::run_sql(std::string_view sql) {
    // Does not update the state behind SQL%FOUND and SQL%ROWCOUNT itself; that is set through
    // note_statement().
    return run_nested_statement(engine_, substitute(sql));
}

}  // namespace kivdb
