// Procedural expressions evaluated from their text, and variables written into SQL.
#include "expr/plsql_expr.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/number_text.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "expr/text_scan.h"
#include "expr/value_text.h"
#include "state/nested_statement.h"

namespace kivdb {
namespace {

constexpr int kMaxPlsqlDepth = 100;

bool is_word(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

std::optional<double> number_of(std::string_view v) {
    if (const auto i = expr::parse_i64_opt(v)) return static_cast<double>(*i);
    return expr::parse_f64_opt(v);
}

// The first top-level "||", scanning from the left.
std::optional<std::size_t> find_concat(std::string_view e) {
    // A doubled quote inside a literal flips this twice, so the scan is still inside the literal
    // after it.
    bool quoted = false;
    int depth = 0;
    for (std::size_t i = 0; i + 1 < e.size(); ++i) {
        if (e[i] == '\'') quoted = !quoted;
        if (quoted) continue;
        if (e[i] == '(') ++depth;
        if (e[i] == ')') --depth;
        if (depth == 0 && e[i] == '|' && e[i + 1] == '|') return i;
    }
    return std::nullopt;
}

// Evaluates by splitting the text: eval finds an operator, evaluates the pieces on either side
// through itself with depth + 1, and joins their text values. It keeps references to the engine
// and the variables, so both must outlive it.
class PlsqlEvaluator {
public:
    PlsqlEvaluator(Engine& engine, const PlVariables& variables)
        : engine_(engine), variables_(variables) {}

    std::string eval(std::string_view expression, int depth);

private:
    std::optional<std::string> binary(std::string_view e, std::size_t p, char op, int depth);
    std::string sql_value(std::string_view e, const std::string& lower);

    Engine& engine_;
    const PlVariables& variables_;
};

// Both operands are evaluated before they are checked, so subqueries and dotted names in them have
// already run when this returns nullopt. NULL on either side wins over a non-number on the other;
// nullopt tells eval to go on with its later rules. The arithmetic is in doubles, so 7 / 2 is 3.5.
std::optional<std::string> PlsqlEvaluator::binary(std::string_view e, std::size_t p, char op,
                                                  int depth) {
    const std::string a = eval(e.substr(0, p), depth + 1);
    const std::string b = eval(e.substr(p + 1), depth + 1);
    if (is_null_text(a) || is_null_text(b)) return null_text();
    const auto x = number_of(a);
    const auto y = number_of(b);
    if (!x || !y) return std::nullopt;
    switch (op) {
        case '+': return format_float(*x + *y);
        case '-': return format_float(*x - *y);
        case '*': return format_float(*x * *y);
        case '/': return *y == 0 ? std::string(kDivByZeroText) : format_float(*x / *y);
        // What is left is "%". std::fmod takes the sign of the dividend: -7 % 3 is -1.
        default: return *y == 0 ? std::string(kDivByZeroText) : format_float(std::fmod(*x, *y));
    }
}

std::string PlsqlEvaluator::sql_value(std::string_view e, const std::string& lower) {
    // A name without an argument list is run as a call: "pkg.name" becomes "pkg.name()".
    const std::string sql =
        e.find('(') != std::string_view::npos ? std::string(e) : std::string(e) + "()";
    const QueryResult result = run_nested_statement(engine_, sql);
    if (!result.ok) return lower == "dbms_sql.native" ? "1" : std::string(e);
    if (result.has_rows && !result.rows.empty()) {
        return result.rows.front().empty() ? std::string() : result.rows.front().front();
    }
    // A statement that succeeds without a row yields its message, or "0" when that is empty.
    return result.message.empty() ? "0" : result.message;
}

// The rules are tried in order and the first that yields a value ends the call, so their order
// sets the precedence. "||" is split before arithmetic and thus binds loosest: in "'n' || 1+2" the
// sum is evaluated as the right-hand piece. Text that no rule can compute comes back trimmed but
// otherwise unchanged.
std::string PlsqlEvaluator::eval(std::string_view expression, int depth) {
    const std::string_view e = trim(expression);
    if (e.empty()) return null_text();
    // Bounds the recursion: a piece nested deeper than this is returned as text instead of being
    // split further.
    if (depth > kMaxPlsqlDepth) return std::string(e);
    if (e.size() >= 2) {
        if (const auto p = find_concat(e)) {
            const std::string a = eval(e.substr(0, *p), depth + 1);
            const std::string b = eval(e.substr(*p + 2), depth + 1);
            if (is_null_text(a) || is_null_text(b)) return null_text();
            return a + b;
        }
    }
    if (auto literal = read_quoted_literal(e)) return std::move(*literal);
    const std::string upper = to_upper_ascii(e);
    if (upper == "NULL") return null_text();
    if (upper == "TRUE") return "t";
    if (upper == "FALSE") return "f";
    // A plain number keeps its spelling, as it does not pass through format_float.
    if (number_of(e)) return std::string(e);
    if (const std::size_t cast = e.find("::"); cast != std::string_view::npos) {
        const std::string_view left = trim(e.substr(0, cast));
        if (number_of(left)) return std::string(left);
        if (left.size() >= 2 && left.front() == '\'' && left.back() == '\'') {
            return eval(left, depth + 1);
        }
    }
    // "-" is looked for only when there is no top-level "+". The value stays right because what
    // follows the right-most "+" holds only subtractions: 9-4+3-1 splits into (9-4) + (3-1) = 7.
    auto additive = rfind_top_level(e, '+');
    if (!additive) additive = rfind_top_level(e, '-');
    if (additive && *additive > 0) {
        if (auto v = binary(e, *additive, e[*additive], depth)) return std::move(*v);
    } else {
        // Reached only without a top-level "+" or "-", so in 2+3*4 the product is evaluated as the
        // right operand of the sum.
        for (const char op : {'*', '/', '%'}) {
            const auto p = rfind_top_level(e, op);
            if (!p || *p == 0) continue;
            if (auto v = binary(e, *p, op, depth)) return std::move(*v);
            // Only the first operator found is tried; when its operands are not numbers, the whole
            // text goes on to the rules below.
            break;
        }
    }
    // Negative number literals have already returned above; this serves forms such as "-x" with a
    // numeric variable x.
    if (e.size() > 1 && e.front() == '-' && !trim(e.substr(1)).empty()) {
        const std::string v = eval(e.substr(1), depth + 1);
        if (!is_null_text(v)) {
            if (const auto x = number_of(v)) return format_float(-*x);
        }
    }
    if (e.front() == '(' && upper.find("SELECT") != std::string::npos) {
        if (const auto inner = strip_outer_parens(e)) {
            // The nested statement does not know the procedural variables, so their values are
            // written into its text first. A failed or empty result reads as NULL.
            const QueryResult result =
                run_nested_statement(engine_, substitute_plsql_vars(*inner, variables_));
            if (!result.ok || result.rows.empty() || result.rows.front().empty()) {
                return null_text();
            }
            return result.rows.front().front();
        }
    }
    // No stored routine can be named here yet: calls fall through to the rules below.
    const std::string lower = to_lower_ascii(e);
    // The lookup relies on lower-case keys. It comes before the dotted-name rule, so a variable
    // whose name holds a dot is found here and not run as SQL.
    if (const auto it = variables_.find(lower); it != variables_.end()) return it->second;
    if (lower.find('.') == std::string::npos) return std::string(e);
    return sql_value(e, lower);
}

}  // namespace

// Scans from the right, so ")" enters a parenthesis and "(" leaves it. Taking the right-most
// operator makes equal operators group to the left: 8-3-2 splits into 8-3 and 2.
std::optional<std::size_t> rfind_top_level(std::string_view text, char op) {
    bool quoted = false;
    int depth = 0;
    for (std::size_t k = text.size(); k-- > 0;) {
        const char c = text[k];
        if (c == '\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted) continue;
        if (c == ')') ++depth;
        if (c == '(') --depth;
        if (depth != 0 || c != op) continue;
        if (op == '+' && k == 0) continue;
        if (op == '-') {
            if (k == 0) continue;
            const char before = text[k - 1];
            if (before == '(' || before == ',') continue;
            // Looks past spaces for what precedes the "-". In "a * -b" that is "*", so it is a
            // sign and the scan goes on; in "a - b" it is "a", so its position is returned.
            std::size_t j = k - 1;
            while (j > 0 && text[j] == ' ') --j;
            if (std::string_view("%(*+,-/=").find(text[j]) != std::string_view::npos) continue;
        }
        return k;
    }
    return std::nullopt;
}

std::string eval_plsql_expr(Engine& engine, std::string_view expression,
                            const PlVariables& variables) {
    return PlsqlEvaluator(engine, variables).eval(expression, 0);
}

std::string substitute_plsql_vars(std::string_view sql, const PlVariables& variables) {
    std::vector<std::pair<std::string, std::string>> pairs(variables.begin(), variables.end());
    // A dot ends a word for is_word, so with variables "r" and "r.id" the shorter name would
    // otherwise replace the start of "r.id".
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        return a.first.size() > b.first.size();
    });
    std::string text(sql);
    for (const auto& [name, value] : pairs) {
        // An empty name would match without moving `i` forward, and the loop below would not end.
        if (name.empty()) continue;
        std::string replacement;
        if (is_null_text(value)) {
            replacement = "NULL";
        } else if (number_of(value)) {
            replacement = value;
        } else {
            // Doubling the quotes keeps the value one literal: it's becomes 'it''s'. Later passes
            // skip it as quoted text, so names inside a value are not replaced.
            replacement = "'";
            for (const char c : value) {
                replacement += c;
                if (c == '\'') replacement += '\'';
            }
            replacement += "'";
        }
        std::string out;
        bool quoted = false;
        for (std::size_t i = 0; i < text.size();) {
            if (text[i] == '\'') quoted = !quoted;
            // Both neighbours are checked in the text of this pass, so the variable "id" replaces
            // "ID" but leaves "id2" and "my_id" alone.
            const bool starts_word = i == 0 || !is_word(text[i - 1]);
            const std::size_t end = i + name.size();
            if (!quoted && starts_word && end <= text.size() &&
                iequals_ascii(std::string_view(text).substr(i, name.size()), name) &&
                (end == text.size() || !is_word(text[end]))) {
                out += replacement;
                i = end;
                continue;
            }
            out += text[i++];
        }
        text = std::move(out);
    }
    return text;
}

}  // namespace kivdb
