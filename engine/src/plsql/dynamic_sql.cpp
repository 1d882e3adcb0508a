// EXECUTE IMMEDIATE: cutting the statement, binding values and running the SQL text.
#include "plsql/dynamic_sql.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "core/keywords.h"
#include "core/null_cell.h"
#include "core/scanners.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "plsql/pl_expression.h"
#include "plsql/pl_tokens.h"
#include "plsql/plsql_handlers.h"
#include "state/engine.h"
#include "state/nested_bound_statement.h"
#include "state/nested_statement.h"

namespace kivdb {
namespace {

// Runs SQL that is built at run time, in two forms. EXECUTE IMMEDIATE is cut into SQL, INTO and
// USING parts, its values are written into the text as literals, and the text runs as a nested
// statement. The PL/pgSQL EXECUTE is first read into a PlDynamic, then run with its values passed
// beside the text as typed parameters. Both evaluate expressions in a PlRuntime and turn the error
// it recorded into an error result. The placeholder scanner is shared with DBMS_SQL.
bool is_name_byte(char c) { return is_word_byte(c) || c == '$'; }

// Accepts a position only if the whole text is digits: "12" gives 12, while "", "0", "1a" and a
// number too large for size_t give nullopt.
std::optional<std::size_t> number_of(std::string_view digits) {
    std::size_t n = 0;
    if (digits.empty()) return std::nullopt;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size() || n == 0) return std::nullopt;
    return n;
}

// The end of the quoted stretch opened at i (quote q, doubled quotes inside).
std::size_t skip_quoted(std::string_view s, std::size_t i, char q) {
    for (++i; i < s.size(); ++i) {
        if (s[i] != q) continue;
        // A doubled quote is one character of the content, so both are stepped over: 'it''s' is a
        // single stretch.
        if (i + 1 < s.size() && s[i + 1] == q) {
            ++i;
            continue;
        }
        return i + 1;
    }
    // An unclosed quote runs to the end of the text, so callers copy the rest unchanged and their
    // loops still end.
    return s.size();
}

// The parts of the statement: the SQL expression, INTO targets and USING values, cut at the
// top-level words INTO and USING.
struct Parts {
    // The SQL and USING parts are views into the statement and must not outlive it; the targets
    // are copies because they are lower-cased.
    std::string_view sql;
    std::vector<std::string> targets;
    std::vector<std::string_view> using_args;
};

std::vector<std::string_view> split_list(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::string_view piece : split_top_level(text)) out.push_back(piece);
    return out;
}

Parts cut_parts(std::string_view rest) {
    // Tokens decide whether INTO belongs to EXECUTE. "v INTO x" has INTO as its second token and
    // is an expression, while "SELECT a INTO t" is plain SQL and keeps its INTO. The single-token
    // test has to come before the tests that read tokens[1].
    const std::vector<PlToken> tokens = tokenize_plsql(rest);
    // A literal, a concatenation or one name before INTO / USING (INSERT INTO is SQL text).
    const bool expression_form =
        !tokens.empty() &&
        (tokens[0].kind == PlTokenKind::String || tokens[0].kind == PlTokenKind::Dollar ||
         tokens.size() == 1 || tokens[1].upper == "||" ||
         (tokens[0].upper != "INSERT" &&
          (tokens[1].upper == "INTO" || tokens[1].upper == "USING")));
    // The length of the text stands for an absent clause, so the std::min below yields the whole
    // text when neither word is found.
    std::size_t into = rest.size();
    std::size_t using_at = rest.size();
    int depth = 0;
    for (const PlToken& t : tokens) {
        if (t.kind == PlTokenKind::Symbol && t.upper == "(") ++depth;
        if (t.kind == PlTokenKind::Symbol && t.upper == ")") --depth;
        // Words inside parentheses belong to a subquery or call, and words inside literals are not
        // Word tokens, so neither cuts the statement.
        if (depth != 0 || t.kind != PlTokenKind::Word) continue;
        if (t.upper == "USING" && using_at == rest.size()) using_at = t.begin;
        // In plain SQL text INTO belongs to the statement (INSERT INTO, SELECT ... INTO).
        if (t.upper == "INTO" && expression_form && into == rest.size() && using_at == rest.size())
            into = t.begin;
    }
    Parts parts;
    parts.sql = trim(rest.substr(0, std::min(into, using_at)));
    if (into < rest.size()) {
        // INTO is only accepted before USING, so the length cannot go below zero. In "'q' INTO a,
        // b USING 1" INTO is at 4 and USING at 14: the piece starts at 8 and is 14 - 4 - 4 = 6
        // long, " a, b ".
        for (std::string_view target : split_list(rest.substr(into + 4, using_at - into - 4))) {
            parts.targets.push_back(to_lower_ascii(target));
        }
    }
    if (using_at < rest.size()) parts.using_args = split_list(rest.substr(using_at + 5));
    return parts;
}

// skip_quoted returns the length both for an unclosed literal and for one that closes on the last
// character, so the last character is looked at too: "'abc" is reported, "'abc'" is not. A lone
// quote is caught by the size test.
bool unterminated_literal(std::string_view sql) {
    return sql.starts_with('\'') && skip_quoted(sql, 0, '\'') == sql.size() &&
           (sql.size() < 2 || sql.back() != '\'');
}

}  // namespace

// Copies the SQL while asking `bind` for the text of each placeholder. The name is passed without
// its marker, and names after ':' are lower-cased. `bind` is called again for a repeated name, and
// nullopt leaves that placeholder as written.
std::string replace_placeholders(
    std::string_view sql,
    const std::function<std::optional<std::string>(const std::string& name)>& bind) {
    std::string out;
    for (std::size_t i = 0; i < sql.size();) {
        const char c = sql[i];
        // Quoted stretches are copied whole, so the ':x' in a string literal or quoted identifier
        // is not taken for a placeholder.
        if (c == '\'' || c == '"') {
            const std::size_t end = skip_quoted(sql, i, c);
            out.append(sql.substr(i, end - i));
            i = end;
            continue;
        }
        // PL/pgSQL's "$1" (not inside a name, as "a$1" is) is a numbered placeholder too.
        if (c == '$' && i + 1 < sql.size() && is_ascii_digit(sql[i + 1]) &&
            (i == 0 || !is_name_byte(sql[i - 1]))) {
            std::size_t end = i + 1;
            while (end < sql.size() && is_ascii_digit(sql[end])) ++end;
            // Digits that run on into a name, as in "$1a", are not a placeholder; they are copied
            // and the scan goes on with the "a".
            if (end < sql.size() && is_name_byte(sql[end])) {
                out.append(sql.substr(i, end - i));
            } else if (std::optional<std::string> literal =
                           bind(std::string(sql.substr(i + 1, end - i - 1)))) {
                // Parenthesised, so that "$1::int" and "-$1" cast and negate the whole value.
                out += "(" + *literal + ")";
            } else {
                out.append(sql.substr(i, end - i));
            }
            i = end;
            continue;
        }
        // Both colons of "::" have a colon beside them, so "x::int" passes through and "int" is
        // not read as a name.
        const bool cast = (i > 0 && sql[i - 1] == ':') || (i + 1 < sql.size() && sql[i + 1] == ':');
        // A ':' at the end of the text or before a byte that cannot be in a name, as in ":=", is
        // ordinary text.
        if (c != ':' || cast || i + 1 >= sql.size() || !is_name_byte(sql[i + 1])) {
            out += c;
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < sql.size() && is_name_byte(sql[end])) ++end;
        if (std::optional<std::string> literal =
                bind(to_lower_ascii(sql.substr(i + 1, end - i - 1)))) {
            out += *literal;
        } else {
            out.append(sql.substr(i, end - i));
        }
        // The scan resumes after the placeholder in the source, not in the output, so a bound
        // value that contains ":b" is not itself searched for placeholders.
        i = end;
    }
    return out;
}

// Chooses the value by number or by order of appearance. ":2", "$2" and ":p2" take the second
// value. Other names are numbered when first met: in "a = :x AND b = :y OR c = :x" x is 1, y is 2,
// and the last x finds 1 again.
std::string bind_placeholders(std::string_view sql, const std::vector<PlValue>& values) {
    std::vector<std::string> names;
    return replace_placeholders(sql, [&](const std::string& name) -> std::optional<std::string> {
        std::optional<std::size_t> k = number_of(name);
        // A name such as "price" also starts with p, but "rice" is no number, so it falls through
        // to the numbering by appearance.
        if (!k && name.size() > 1 && name[0] == 'p')
            k = number_of(std::string_view(name).substr(1));
        if (!k) {
            auto at = std::find(names.begin(), names.end(), name);
            // insert may move the vector's storage, so the iterator it returns replaces the old
            // one before the index is computed.
            if (at == names.end()) at = names.insert(names.end(), name);
            k = static_cast<std::size_t>(at - names.begin()) + 1;
        }
        // With too few values the placeholder stays in the SQL; values beyond those asked for are
        // ignored.
        if (*k > values.size()) return std::nullopt;
        return values[*k - 1].sql_literal();
    });
}

namespace {

// The text after EXECUTE IMMEDIATE, or after a bare EXECUTE.
std::string_view after_execute(std::string_view text) {
    // The two-word form is tried first because a bare EXECUTE matches both and would leave
    // IMMEDIATE in the rest.
    if (const auto at = match_leading_words(text, {"EXECUTE", "IMMEDIATE"})) {
        return text.substr(*at);
    }
    return text.substr(match_leading_words(text, {"EXECUTE"}).value_or(0));
}

// Whether the SQL part is an expression that gives the text (a literal, a dollar-quoted text,
// a concatenation, format(...)) rather than SQL written as it is.
bool is_text_expression(std::string_view sql) {
    return sql.starts_with('\'') || sql.starts_with('$') || istarts_with_ascii(sql, "format(") ||
           sql.find("||") != std::string_view::npos;
}

}  // namespace

bool is_dynamic_sql(std::string_view text) {
    if (starts_with_words(text, "EXECUTE", "IMMEDIATE")) return true;
    // A bare EXECUTE counts only when a text expression follows; "EXECUTE p", with a plain name,
    // does not.
    return starts_with_words(text, "EXECUTE") && is_text_expression(trim(after_execute(text)));
}

// Evaluates the SQL text first, then the USING values from left to right, and then runs the
// statement. The first failure ends it and is returned in run.result. The targets are only
// reported beside the rows; nothing is assigned to them here.
DynamicRun run_execute_immediate(PlRuntime& runtime, std::string_view text) {
    DynamicRun run;
    const std::string_view rest = trim(strip_trailing_semicolons(trim(after_execute(text))));
    if (unterminated_literal(rest)) {
        run.result = QueryResult::error("EXECUTE IMMEDIATE: unterminated string literal", "42601");
        return run;
    }
    Parts parts = cut_parts(rest);
    run.targets = std::move(parts.targets);
    // STRICT arrives as part of the first target, already lower-cased: "strict a" loses its first
    // 7 characters and leaves "a".
    if (!run.targets.empty() && run.targets.front().starts_with("strict ")) {
        run.strict = true;
        run.targets.front() = std::string(trim(std::string_view(run.targets.front()).substr(7)));
    }
    std::string sql(parts.sql);
    // An expression or the name of a known variable is evaluated to get the SQL; anything else,
    // such as DELETE FROM t, is the SQL itself.
    if (is_text_expression(parts.sql) ||
        runtime.variables().find(to_lower_ascii(parts.sql)) != nullptr) {
        std::optional<PlValue> value = PlExpr(parts.sql).eval(runtime);
        if (!value) {
            const PlRaised failed = runtime.take_error();
            run.result = QueryResult::error(failed.message, failed.sqlstate);
            return run;
        }
        sql = value->render();
    }
    std::vector<PlValue> values;
    for (std::string_view arg : parts.using_args) {
        std::optional<PlValue> value = PlExpr(arg).eval(runtime);
        if (!value) {
            const PlRaised failed = runtime.take_error();
            run.result = QueryResult::error(failed.message, failed.sqlstate);
            return run;
        }
        values.push_back(std::move(*value));
    }
    // The values are in USING order, which is the order bind_placeholders counts in.
    run.result = run_nested_statement(runtime.engine(), bind_placeholders(sql, values));
    return run;
}

namespace {

// Whether an expression is a name alone ("v", "r.f"): a variable's value and declared type.
bool is_bare_name(std::string_view text) {
    const std::vector<PlToken> tokens = tokenize_plsql(text);
    const auto word = [&](std::size_t i) { return tokens[i].kind == PlTokenKind::Word; };
    // The size is tested before tokens are indexed, so an empty text gives false.
    if (tokens.size() == 1) return word(0);
    return tokens.size() == 3 && word(0) && tokens[1].upper == "." && word(2);
}

// The OID a computed value is bound with: an untyped literal (NULL, 'x') is a text, as
// PostgreSQL resolves an unknown-typed USING value.
std::int32_t bound_oid(std::int32_t oid) {
    constexpr std::int32_t kUnknownOid = 705;
    constexpr std::int32_t kTextOid = 25;
    return oid == 0 || oid == kUnknownOid ? kTextOid : oid;
}

// The USING values with their types: a variable's as declared, any other expression's as SQL
// computes it (one SELECT for all of them). False after recording the failure in `runtime`.
bool using_parameters(PlRuntime& runtime, const std::vector<PlExpr>& values,
                      const VariableOids& oids, std::vector<BoundParameter>& bound) {
    // Each slot keeps the index of its USING value, whichever way it is filled. For v, a + 1, 'x'
    // with v a variable, slot 0 is filled directly, `computed` is {1, 2}, and the columns of
    // "SELECT a + 1, 'x'" go to slots 1 and 2.
    bound.assign(values.size(), BoundParameter{});
    std::vector<std::size_t> computed;
    std::string select = "SELECT ";
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string name = to_lower_ascii(values[i].text());
        if (is_bare_name(name)) {
            // A bare name that is not a variable falls through and is computed by the SELECT like
            // any other expression.
            if (const PlValue* value = runtime.variables().find(name)) {
                if (!value->is_null()) bound[i].text = value->render();
                const auto oid = oids.find(name);
                // A variable with no recorded type is passed with OID 0; bound_oid is applied to
                // computed values only.
                bound[i].oid = oid == oids.end() ? 0 : oid->second;
                continue;
            }
        }
        if (!computed.empty()) select += ", ";
        select += values[i].text();
        computed.push_back(i);
    }
    // With variables alone there is nothing to select, and "SELECT " by itself must not be run.
    if (computed.empty()) return true;
    const QueryResult result = runtime.run_sql(select);
    if (!result.ok) return runtime.fail(result);
    for (std::size_t k = 0; k < computed.size(); ++k) {
        BoundParameter& parameter = bound[computed[k]];
        // A missing row or cell is treated like a null one: the text keeps its initial state and
        // only the type is set.
        if (!result.rows.empty() && k < result.rows.front().size() &&
            !is_null_cell(result.rows.front()[k])) {
            parameter.text = result.rows.front()[k];
        }
        parameter.oid = bound_oid(k < result.columns.size() ? result.columns[k].oid : 0);
    }
    return true;
}

}  // namespace

bool is_plpgsql_execute(std::string_view text) {
    return starts_with_words(text, "EXECUTE") && !starts_with_words(text, "EXECUTE", "IMMEDIATE");
}

// Reads the statement without evaluating anything. INTO and USING may come in either order, each
// at most once, and INTO is refused where the caller does not allow it.
Result<PlDynamic> read_dynamic_execute(std::string_view text, bool into_allowed) {
    const std::vector<PlToken> tokens = tokenize_plsql(text);
    const auto near = [&](std::size_t i) {
        return Error{"syntax error at or near \"" +
                     std::string(text.substr(tokens[i].begin, tokens[i].end - tokens[i].begin)) +
                     "\""};
    };
    // The text of tokens [from, to).
    const auto slice = [&](std::size_t from, std::size_t to) {
        // An empty range has no last token to measure to, so it must return before tokens[to - 1]
        // is read.
        if (from >= to) return std::string_view();
        return text.substr(tokens[from].begin, tokens[to - 1].end - tokens[from].begin);
    };
    const auto symbol = [&](std::size_t i, std::string_view which) {
        return tokens[i].kind == PlTokenKind::Symbol && tokens[i].upper == which;
    };
    // The comma-separated pieces of tokens [from, to), outside parentheses and brackets.
    const auto pieces = [&](std::size_t from, std::size_t to) {
        std::vector<std::string_view> out;
        int depth = 0;
        std::size_t start = from;
        for (std::size_t i = from; i < to; ++i) {
            depth += symbol(i, "(") || symbol(i, "[") ? 1 : 0;
            depth -= symbol(i, ")") || symbol(i, "]") ? 1 : 0;
            if (depth != 0 || !symbol(i, ",")) continue;
            out.push_back(slice(start, i));
            start = i + 1;
        }
        // An empty range gives no pieces at all, which is how the checks for an empty INTO or
        // USING list recognise it.
        if (from < to) out.push_back(slice(start, to));
        return out;
    };
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t into = kNone;
    std::size_t using_at = kNone;
    int parens = 0;
    // Token 0 is EXECUTE itself, so the search starts after it.
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const PlToken& t = tokens[i];
        parens += symbol(i, "(") || symbol(i, "[") ? 1 : 0;
        parens -= symbol(i, ")") || symbol(i, "]") ? 1 : 0;
        const bool clause =
            t.kind == PlTokenKind::Word && (t.upper == "INTO" || t.upper == "USING");
        if (parens != 0 || !clause) continue;
        // The reference selects the slot for this word, so one test catches a second INTO as well
        // as a second USING.
        std::size_t& at = t.upper == "INTO" ? into : using_at;
        if (at != kNone || (t.upper == "INTO" && !into_allowed)) return near(i);
        at = i;
    }
    // kNone is the largest size_t, so an absent clause never wins the minimum. In "EXECUTE q USING
    // a INTO b" USING is token 2 and INTO token 4: the SQL is token 1, the USING list ends at 4
    // and the INTO list at 6, the token count.
    const std::size_t sql_end = std::min({into, using_at, tokens.size()});
    if (sql_end <= 1) return Error{"missing expression at or near \"EXECUTE\""};
    PlDynamic dynamic;
    dynamic.sql = PlExpr(slice(1, sql_end));
    // A clause runs to the other one when that follows it, else to the end.
    const auto clause_end = [&](std::size_t at) {
        const std::size_t other = at == into ? using_at : into;
        return other != kNone && other > at ? other : tokens.size();
    };
    if (into != kNone) {
        std::size_t first = into + 1;
        // STRICT is skipped before the list is cut, so INTO STRICT with no target still ends in
        // the error below.
        if (first < tokens.size() && tokens[first].upper == "STRICT") {
            dynamic.strict = true;
            ++first;
        }
        for (std::string_view target : pieces(first, clause_end(into))) {
            dynamic.targets.push_back(to_lower_ascii(trim(target)));
        }
        if (dynamic.targets.empty()) return Error{"syntax error at end of INTO"};
    }
    if (using_at != kNone) {
        for (std::string_view value : pieces(using_at + 1, clause_end(using_at))) {
            dynamic.values.emplace_back(value);
        }
        if (dynamic.values.empty()) return Error{"syntax error at end of USING"};
    }
    return dynamic;
}

// Unlike EXECUTE IMMEDIATE, the values are not written into the text but handed over with their
// types. A null query text is refused before any USING value is evaluated.
QueryResult run_dynamic_statement(PlRuntime& runtime, const PlDynamic& dynamic,
                                  const VariableOids& oids) {
    // Takes the error out of the runtime, so it is for use only after an evaluation that has just
    // failed.
    const auto failed = [&] {
        const PlRaised raised = runtime.take_error();
        return QueryResult::error(raised.message, raised.sqlstate);
    };
    std::optional<PlValue> sql = dynamic.sql.eval(runtime);
    if (!sql) return failed();
    if (sql->is_null()) {
        return QueryResult::error("query string argument of EXECUTE is null", "22004");
    }
    std::vector<BoundParameter> parameters;
    if (!using_parameters(runtime, dynamic.values, oids, parameters)) return failed();
    return run_nested_bound_statement(runtime.engine(), sql->render(), parameters);
}

// Runs EXECUTE IMMEDIATE as a statement of its own. With INTO targets the first row is returned as
// text columns named after them; otherwise the statement's columns and rows are passed on.
QueryResult exec_execute_immediate(Engine& engine, std::string_view text) {
    PlRuntime runtime(engine);
    DynamicRun run = run_execute_immediate(runtime, text);
    QueryResult& x = run.result;
    if (!x.ok) return std::move(x);
    QueryResult answer = QueryResult::command("EXECUTE IMMEDIATE", x.affected);
    // When there are targets but no row, the answer takes the other path and carries the
    // statement's own columns.
    if (!run.targets.empty() && !x.rows.empty()) {
        ResultRow row;
        for (std::size_t i = 0; i < run.targets.size(); ++i) {
            answer.columns.push_back(ResultColumn{run.targets[i], 25, ValueType::Text});
            // Targets beyond the row's width get the null cell, and cells beyond the last target
            // are dropped.
            row.push_back(i < x.rows.front().size() ? x.rows.front()[i] : std::string(kNullCell));
        }
        answer.rows.push_back(std::move(row));
        return answer;
    }
    answer.columns = std::move(x.columns);
    answer.rows = std::move(x.rows);
    return answer;
}

}  // namespace kivdb
