// Procedural expressions: the compiler from tokens to a small tree, and its evaluator.
#include "plsql/pl_expression.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/number_text.h"
#include "core/query_result.h"
#include "core/quoting.h"
#include "core/text_util.h"
#include "plsql/dbms_sql.h"
#include "plsql/pl_tokens.h"
#include "plsql/text_variables.h"
#include "state/engine.h"

namespace kivdb {

// Compiles the text of a procedural expression into an immutable tree and evaluates that tree
// against a runtime. PlExpr tokenizes the trimmed text and gives it to Compiler; if the grammar
// does not cover all of it, the whole text becomes a single SQL node instead. Evaluator then walks
// the tree, with value computing results and truth computing three-valued logic, each handing the
// other the operators it does not handle itself. Subqueries, and arithmetic on operands that are
// not numbers, also go to SQL. A failure is recorded in the runtime and travels up as an empty
// optional, which is distinct from NULL.
enum class PlOp : std::uint8_t {
    Const,
    Var,
    CursorAttribute,
    Subquery,
    Sql,
    SqlCondition,
    Neg,
    Add,
    Sub,
    Mul,
    Div,
    Mod,
    Concat,
    Compare,
    IsNull,
    IsNotNull,
    Distinct,
    NotDistinct,
    And,
    Or,
    Not,
};

enum class PlCompare : std::uint8_t { Eq, Ne, Lt, Le, Gt, Ge };
// The order matters: Evaluator::attribute uses the value as an index into its list of words, so
// both must change together.
enum class PlAttribute : std::uint8_t { Found, NotFound, RowCount, IsOpen };

// Which fields count depends on op; unary operators use only a. Children are shared and const, so
// copying a node is cheap and leaves the original tree untouched.
struct PlNode {
    PlOp op = PlOp::Const;
    PlValue value;       // Const
    std::string name;    // Var (lower case), cursor name, SQL text of Subquery / Sql
    std::string source;  // Var: the name as written
    PlCompare compare = PlCompare::Eq;
    PlAttribute attribute = PlAttribute::Found;
    std::shared_ptr<const PlNode> a;
    std::shared_ptr<const PlNode> b;
};

namespace {

using NodePtr = std::shared_ptr<const PlNode>;

// Words that are SQL functions or keywords when they stand alone: they go to SQL.
constexpr std::string_view kSqlWords[] = {
    "CASE",
    "CAST",
    "EXISTS",
    "INTERVAL",
    "DATE",
    "TIMESTAMP",
    "TIME",
    "SELECT",
    "ARRAY",
    "ROW",
    "CURRENT_DATE",
    "CURRENT_TIME",
    "CURRENT_TIMESTAMP",
    "LOCALTIME",
    "LOCALTIMESTAMP",
    "SYSDATE",
    "SYSTIMESTAMP",
    "CURRENT_USER",
    "SESSION_USER",
    "USER",
    "BETWEEN",
    "IN",
    "LIKE",
    "ILIKE",
    "SIMILAR",
    "ESCAPE",
    "COLLATE",
    "AT",
};

// The comparison is exact, so the word must already be upper case. A hit makes parse_name give up
// the whole expression to SQL.
bool is_sql_word(std::string_view upper) {
    for (std::string_view w : kSqlWords) {
        if (upper == w) return true;
    }
    return false;
}

// A child may be null after a failed parse. That is harmless because compile discards the tree
// once ok_ is false, which spares the parsers a check at each step.
NodePtr make(PlOp op, NodePtr a = nullptr, NodePtr b = nullptr) {
    auto node = std::make_shared<PlNode>();
    node->op = op;
    node->a = std::move(a);
    node->b = std::move(b);
    return node;
}

// Relies on Const being the default op of a node.
NodePtr make_const(PlValue value) {
    auto node = std::make_shared<PlNode>();
    node->value = std::move(value);
    return node;
}

NodePtr make_sql(PlOp op, std::string text) {
    auto node = std::make_shared<PlNode>();
    node->op = op;
    node->name = std::move(text);
    return node;
}

// A numeral keeps its written form unless it renders back unchanged from a number.
PlValue numeral(std::string_view text) {
    // "42" becomes an integer, but "007" would come back as "7", so it is not stored as one and
    // its leading zeros survive.
    if (const auto i = parse_int64_literal(text); i && std::to_string(*i) == text) {
        return PlValue::integer(*i);
    }
    if (const auto f = parse_float_literal(text); f && format_float(*f) == text) {
        return PlValue::floating(*f);
    }
    return PlValue::text(std::string(text));
}

// Recursive descent over the tokens of one expression; any form it does not know makes the
// whole parse fail, and the expression then goes to SQL.
class Compiler {
  public:
    // The text is only viewed, so it must outlive the compiler, and the tokens must come from this
    // very text because their offsets index into it.
    Compiler(std::string_view text, std::vector<PlToken> tokens)
        : text_(text), tokens_(std::move(tokens)) {}

    NodePtr compile() {
        NodePtr root = parse_or(0);
        // Leftover tokens count as failure. In `a BETWEEN 1 AND 2` the parser stops after a, and
        // the null root sends the whole expression to SQL.
        return ok_ && pos_ == tokens_.size() ? root : nullptr;
    }

  private:
    // Gives null past the end, so the lookahead in word and symbol needs no bounds check of its
    // own.
    const PlToken* peek(std::size_t ahead = 0) const {
        return pos_ + ahead < tokens_.size() ? &tokens_[pos_ + ahead] : nullptr;
    }
    bool word(std::string_view w, std::size_t ahead = 0) const {
        const PlToken* t = peek(ahead);
        return t != nullptr && t->kind == PlTokenKind::Word && t->upper == w;
    }
    bool symbol(std::string_view s, std::size_t ahead = 0) const {
        const PlToken* t = peek(ahead);
        return t != nullptr && t->kind == PlTokenKind::Symbol && t->upper == s;
    }
    // Failure is final: nothing sets ok_ again and no alternative is tried, so callers may return
    // at once without restoring pos_.
    NodePtr fail() {
        ok_ = false;
        return nullptr;
    }
    // Bounds the recursion so that deeply nested input cannot exhaust the stack. One pair of
    // parentheses adds nine levels, from parse_or at depth d to the inner parse_or at d + 9; a NOT
    // or a sign adds one. It also reports true after any earlier failure, which stops the descent.
    bool too_deep(int depth) {
        if (depth > kMaxPlExprDepth) ok_ = false;
        return !ok_;
    }

    // The lowest precedence. Each level below binds tighter: AND, NOT, comparison and IS, ||, +
    // and -, then *, / and %, then signs. The loops group to the left, so `a OR b OR c` is (a OR
    // b) OR c.
    NodePtr parse_or(int depth) {
        if (too_deep(depth)) return nullptr;
        NodePtr left = parse_and(depth + 1);
        while (ok_ && word("OR")) {
            ++pos_;
            left = make(PlOp::Or, left, parse_and(depth + 1));
        }
        return left;
    }
    NodePtr parse_and(int depth) {
        NodePtr left = parse_not(depth + 1);
        while (ok_ && word("AND")) {
            ++pos_;
            left = make(PlOp::And, left, parse_not(depth + 1));
        }
        return left;
    }
    // NOT sits above the predicates, so `NOT a = b` negates the comparison and not a.
    NodePtr parse_not(int depth) {
        if (too_deep(depth)) return nullptr;
        if (word("NOT")) {
            ++pos_;
            return make(PlOp::Not, parse_not(depth + 1));
        }
        return parse_predicate(depth + 1);
    }
    // Takes at most one comparison or IS test. In `a < b < c` the second sign is left over, so the
    // expression ends up in SQL.
    NodePtr parse_predicate(int depth) {
        NodePtr left = parse_concat(depth + 1);
        if (!ok_) return nullptr;
        static constexpr std::pair<std::string_view, PlCompare> kCompares[] = {
            {"=", PlCompare::Eq},  {"<>", PlCompare::Ne}, {"!=", PlCompare::Ne},
            {"<", PlCompare::Lt},  {"<=", PlCompare::Le}, {">", PlCompare::Gt},
            {">=", PlCompare::Ge},
        };
        for (const auto& [sym, cmp] : kCompares) {
            if (!symbol(sym)) continue;
            ++pos_;
            auto node = std::make_shared<PlNode>();
            node->op = PlOp::Compare;
            node->compare = cmp;
            node->a = left;
            node->b = parse_concat(depth + 1);
            return node;
        }
        if (!word("IS")) return left;
        ++pos_;
        const bool negated = word("NOT");
        if (negated) ++pos_;
        if (word("NULL")) {
            ++pos_;
            return make(negated ? PlOp::IsNotNull : PlOp::IsNull, left);
        }
        // Both words are checked before either is consumed. Other forms, such as IS TRUE, fail
        // here and go to SQL.
        if (word("DISTINCT") && word("FROM", 1)) {
            pos_ += 2;
            return make(negated ? PlOp::NotDistinct : PlOp::Distinct, left,
                        parse_concat(depth + 1));
        }
        return fail();
    }
    // Concatenation binds looser than addition: `'a' || 1 + 2` joins 'a' with 3.
    NodePtr parse_concat(int depth) {
        NodePtr left = parse_additive(depth + 1);
        while (ok_ && symbol("||")) {
            ++pos_;
            left = make(PlOp::Concat, left, parse_additive(depth + 1));
        }
        return left;
    }
    NodePtr parse_additive(int depth) {
        NodePtr left = parse_multiplicative(depth + 1);
        while (ok_ && (symbol("+") || symbol("-"))) {
            // The operator is read before pos_ moves on, as symbol looks at the current token.
            // Grouping to the left makes `10 - 4 - 3` equal 3, not 9.
            const PlOp op = symbol("+") ? PlOp::Add : PlOp::Sub;
            ++pos_;
            left = make(op, left, parse_multiplicative(depth + 1));
        }
        return left;
    }
    NodePtr parse_multiplicative(int depth) {
        NodePtr left = parse_unary(depth + 1);
        while (ok_ && (symbol("*") || symbol("/") || symbol("%"))) {
            const PlOp op = symbol("*") ? PlOp::Mul : symbol("/") ? PlOp::Div : PlOp::Mod;
            ++pos_;
            left = make(op, left, parse_unary(depth + 1));
        }
        return left;
    }
    // A sign binds tighter than multiplication and may repeat. Plus leaves no node behind, so it
    // does not check that its operand is a number.
    NodePtr parse_unary(int depth) {
        if (too_deep(depth)) return nullptr;
        if (symbol("-")) {
            ++pos_;
            return make(PlOp::Neg, parse_unary(depth + 1));
        }
        if (symbol("+")) {
            ++pos_;
            return parse_unary(depth + 1);
        }
        return parse_primary(depth + 1);
    }
    NodePtr parse_primary(int depth) {
        const PlToken* t = peek();
        if (t == nullptr) return fail();
        // Cut from the original text rather than from the token's upper-case form, because
        // literals must keep their case.
        const std::string_view written = text_.substr(t->begin, t->end - t->begin);
        switch (t->kind) {
            case PlTokenKind::Number:
                ++pos_;
                return make_const(numeral(written));
            case PlTokenKind::String:
                if (written.front() != '\'' && written.front() != 'N' && written.front() != 'n') {
                    return fail();  // E'' escapes: SQL reads them
                }
                ++pos_;
                // For N'ab' the prefix is dropped first, so that unquote_literal gets 'ab'
                // starting at its quote.
                return make_const(PlValue::text(
                    unquote_literal(written.substr(written.front() == '\'' ? 0 : 1))));
            case PlTokenKind::Word:
                return parse_name();
            case PlTokenKind::Symbol:
                if (t->upper == "(") return parse_parenthesised(depth);
                return fail();
            default:
                return fail();
        }
    }
    // The order of tests matters: constants first, then everything only SQL can read (its own
    // words, calls, typed literals), and only then cursor attributes and variables.
    NodePtr parse_name() {
        const PlToken& t = tokens_[pos_];
        if (t.upper == "NULL" || t.upper == "TRUE" || t.upper == "FALSE") {
            ++pos_;
            return make_const(t.upper == "NULL" ? PlValue::null()
                                                : PlValue::boolean(t.upper == "TRUE"));
        }
        if (is_sql_word(t.upper) || symbol("(", 1)) return fail();
        if (const PlToken* next = peek(1); next != nullptr && next->kind == PlTokenKind::String) {
            return fail();  // a typed literal
        }
        // Index of the name's last token. A qualified name such as rec.field spans three tokens,
        // so last is pos_ + 2; a second dot is not consumed.
        std::size_t last = pos_;
        if (symbol(".", 1) && peek(2) != nullptr && peek(2)->kind == PlTokenKind::Word) {
            if (symbol("(", 3)) return fail();  // package.function(...)
            last = pos_ + 2;
        }
        // For c%FOUND the percent sign is one token ahead and the attribute two; for pkg.c%FOUND
        // they are three and four ahead. In `a % b` the word b is no attribute, so the code falls
        // through to a plain variable, and parse_multiplicative then reads the sign as modulo.
        // Followed by something other than a word, it fails the parse.
        if (symbol("%", last - pos_ + 1)) {
            const PlToken* attr = peek(last - pos_ + 2);
            if (attr == nullptr || attr->kind != PlTokenKind::Word) return fail();
            static constexpr std::pair<std::string_view, PlAttribute> kAttributes[] = {
                {"FOUND", PlAttribute::Found},
                {"NOTFOUND", PlAttribute::NotFound},
                {"ROWCOUNT", PlAttribute::RowCount},
                {"ISOPEN", PlAttribute::IsOpen}};
            for (const auto& [w, a] : kAttributes) {
                if (attr->upper != w) continue;
                auto node = std::make_shared<PlNode>();
                node->op = PlOp::CursorAttribute;
                node->attribute = a;
                node->name = to_lower_ascii(text_.substr(t.begin, tokens_[last].end - t.begin));
                pos_ = last + 3;
                return node;
            }
        }
        auto node = std::make_shared<PlNode>();
        node->op = PlOp::Var;
        // The written form is kept beside the lower-case lookup name because a name that resolves
        // to nothing evaluates to its own text.
        node->source = std::string(text_.substr(t.begin, tokens_[last].end - t.begin));
        node->name = to_lower_ascii(node->source);
        pos_ = last + 1;
        return node;
    }
    NodePtr parse_parenthesised(int depth) {
        // A subquery is not compiled, only cut out as text. Its end is found by counting
        // parentheses: `(SELECT f(1))` goes 1, 2, 1, 0 and yields `SELECT f(1)`. Only symbol
        // tokens count, so a parenthesis inside a string literal does not end it.
        if (word("SELECT", 1) || word("WITH", 1)) {
            std::size_t level = 0;
            for (std::size_t i = pos_; i < tokens_.size(); ++i) {
                if (tokens_[i].kind != PlTokenKind::Symbol) continue;
                if (tokens_[i].upper == "(") ++level;
                if (tokens_[i].upper == ")" && --level == 0) {
                    const std::size_t begin = tokens_[pos_ + 1].begin;
                    NodePtr node = make_sql(
                        PlOp::Subquery, std::string(text_.substr(begin, tokens_[i].begin - begin)));
                    pos_ = i + 1;
                    return node;
                }
            }
            return fail();
        }
        ++pos_;
        NodePtr inner = parse_or(depth + 1);
        // A list such as (1, 2) stops at the comma here and is left to SQL.
        if (!ok_ || !symbol(")")) return fail();
        ++pos_;
        return inner;
    }

    std::string_view text_;
    std::vector<PlToken> tokens_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// ---- evaluation ----

std::string operator_sign(PlOp op) {
    switch (op) {
        case PlOp::Add:
            return "+";
        case PlOp::Sub:
            return "-";
        case PlOp::Mul:
            return "*";
        case PlOp::Div:
            return "/";
        default:
            return "%";
    }
}

using Truth = std::optional<bool>;

class Evaluator {
  public:
    explicit Evaluator(PlRuntime& runtime) : rt_(runtime) {}

    // An empty optional means failure with the error already recorded in the runtime; a NULL
    // result is a PlValue that is null.
    std::optional<PlValue> value(const PlNode& n);
    // nullopt: failed (recorded); otherwise the truth (nullopt inside for NULL).
    std::optional<Truth> truth(const PlNode& n);

  private:
    // The operands of a binary node: a constant or a variable read in place, anything else
    // computed into its `held`; false after a failure (recorded). The left one is read in
    // place only when the right one is a leaf, whose reading can change no variable.
    bool operands(const PlNode& n, const PlValue*& a, std::optional<PlValue>& a_held,
                  const PlValue*& b, std::optional<PlValue>& b_held);
    const PlValue* operand(const PlNode& n, bool in_place, std::optional<PlValue>& held);
    std::optional<PlValue> arithmetic(const PlNode& n);
    std::optional<PlValue> by_sql(std::string_view sql_expression);
    std::optional<PlValue> attribute(const PlNode& n);
    std::optional<Truth> compare(const PlNode& n);
    bool compare_as_texts(const PlNode& an, const PlValue& a, const PlNode& bn,
                          const PlValue& b) const;
    // Returns the empty optional so that callers can record an error and leave in one return
    // statement.
    std::optional<PlValue> failed(std::string message, std::string state) {
        rt_.fail(std::move(message), std::move(state));
        return std::nullopt;
    }

    PlRuntime& rt_;
};

std::optional<PlValue> Evaluator::by_sql(std::string_view sql_expression) {
    const QueryResult result = rt_.run_sql("SELECT " + std::string(sql_expression));
    if (!result.ok) {
        rt_.fail(result);
        return std::nullopt;
    }
    // No row means NULL. Only the first column of the first row is used, and extra rows are
    // ignored here, unlike in a Subquery node.
    if (result.rows.empty() || result.rows.front().empty()) return PlValue::null();
    return PlValue::from_cell(result.rows.front().front());
}

std::optional<PlValue> Evaluator::attribute(const PlNode& n) {
    static constexpr std::string_view kWords[] = {"FOUND", "NOTFOUND", "ROWCOUNT", "ISOPEN"};
    return rt_.cursor_attribute(n.name, kWords[static_cast<int>(n.attribute)]);
}

bool is_leaf(const PlNode& n) { return n.op == PlOp::Const || n.op == PlOp::Var; }

// The pointer refers to the node, to the variable's own storage or to held, so held must live as
// long as the pointer is used. A name that is no variable falls through to value, which has
// further meanings for it. Null means failure.
const PlValue* Evaluator::operand(const PlNode& n, bool in_place, std::optional<PlValue>& held) {
    if (in_place && n.op == PlOp::Const) return &n.value;
    if (in_place && n.op == PlOp::Var) {
        if (const PlValue* v = rt_.variables().find_in_code(n.name)) return v;
    }
    held = value(n);
    return held ? &*held : nullptr;
}

bool Evaluator::operands(const PlNode& n, const PlValue*& a, std::optional<PlValue>& a_held,
                         const PlValue*& b, std::optional<PlValue>& b_held) {
    // In `x + 1` x is read without a copy; in `x + (SELECT ...)` it is copied first, since the
    // statement runs before the sum is taken. The right operand can always be read in place
    // because nothing is evaluated after it.
    a = operand(*n.a, is_leaf(*n.b), a_held);
    if (a == nullptr) return false;
    b = operand(*n.b, true, b_held);
    return b != nullptr;
}

std::optional<PlValue> Evaluator::arithmetic(const PlNode& n) {
    const PlValue* a = nullptr;
    const PlValue* b = nullptr;
    std::optional<PlValue> a_held;
    std::optional<PlValue> b_held;
    if (!operands(n, a, a_held, b, b_held)) return std::nullopt;
    // NULL wins over everything that follows, concatenation and division by zero included: NULL ||
    // 'a' and NULL / 0 are both NULL.
    if (a->is_null() || b->is_null()) return PlValue::null();
    if (n.op == PlOp::Concat) {
        std::string joined = a->render() + b->render();
        // The statement's budget is asked about the length of the joined text, so a loop that
        // keeps doubling a string ends in an error instead of using up memory.
        if (auto fits = rt_.engine().statement().budget.expect(joined.size()); !fits) {
            return failed(fits.error(), "53200");
        }
        return PlValue::text(std::move(joined));
    }
    const auto x = a->as_int();
    const auto y = b->as_int();
    // Whole numbers are tried first because 64-bit arithmetic is exact where a double would round.
    if (x && y) {
        std::int64_t r = 0;
        bool overflow = false;
        switch (n.op) {
            case PlOp::Add:
                overflow = __builtin_add_overflow(*x, *y, &r);
                break;
            case PlOp::Sub:
                overflow = __builtin_sub_overflow(*x, *y, &r);
                break;
            case PlOp::Mul:
                overflow = __builtin_mul_overflow(*x, *y, &r);
                break;
            case PlOp::Div:
                if (*y == 0) return failed("division by zero", "22012");
                // The smallest 64-bit integer divided by -1 does not fit and is undefined in C++,
                // so the quotient is computed as 0 - x with an overflow check.
                if (*y == -1) {
                    overflow = __builtin_sub_overflow(std::int64_t{0}, *x, &r);
                } else if (*x % *y == 0) {
                    r = *x / *y;
                } else {
                    // An inexact quotient becomes a floating number: 6 / 3 is the integer 2, but 7
                    // / 2 is 3.5 and is not cut to 3.
                    return PlValue::floating(static_cast<double>(*x) / static_cast<double>(*y));
                }
                break;
            default:
                if (*y == 0) return failed("division by zero", "22012");
                // Remainder by -1 is 0 for every number, and computing it for the smallest integer
                // would be undefined. Otherwise the sign follows the left operand: -7 % 3 is -1.
                r = *y == -1 ? 0 : *x % *y;
                break;
        }
        if (overflow) return failed("bigint out of range", "22003");
        return PlValue::integer(r);
    }
    const auto p = a->as_number();
    const auto q = b->as_number();
    // The operands are passed on as literals of values already computed, so no subquery inside
    // them runs a second time.
    if (!p || !q) {
        // Dates, intervals and other texts: SQL knows their arithmetic.
        return by_sql(a->sql_literal() + " " + operator_sign(n.op) + " " + b->sql_literal());
    }
    switch (n.op) {
        case PlOp::Add:
            return PlValue::floating(*p + *q);
        case PlOp::Sub:
            return PlValue::floating(*p - *q);
        case PlOp::Mul:
            return PlValue::floating(*p * *q);
        case PlOp::Div:
            // Checked by hand because floating division would quietly give infinity or NaN instead
            // of an error.
            if (*q == 0) return failed("division by zero", "22012");
            return PlValue::floating(*p / *q);
        default:
            if (*q == 0) return failed("division by zero", "22012");
            return PlValue::floating(std::fmod(*p, *q));
    }
}

// Between them, value and truth must handle every PlOp: each one's default branch calls the other,
// so an operator missing from both would recurse without end.
std::optional<PlValue> Evaluator::value(const PlNode& n) {
    switch (n.op) {
        case PlOp::Const:
            return n.value;
        case PlOp::Var:
            // A variable hides a DBMS_SQL function of the same name. A name that is neither gives
            // its own text as written, not an error.
            if (const PlValue* v = rt_.variables().find_in_code(n.name)) return *v;
            // DBMS_SQL.OPEN_CURSOR is called without parentheses.
            if (is_dbms_sql_function(n.name)) {
                const QueryResult result = run_dbms_sql(rt_.engine(), n.name, {}, n.source);
                if (!result.ok) {
                    rt_.fail(result);
                    return std::nullopt;
                }
                return PlValue::from_cell(result.rows.front().front());
            }
            return PlValue::text(n.source);
        case PlOp::CursorAttribute:
            return attribute(n);
        case PlOp::Subquery: {
            const QueryResult result = rt_.run_sql(n.name);
            if (!result.ok) {
                rt_.fail(result);
                return std::nullopt;
            }
            // More than one row is an error, no row is NULL.
            if (result.rows.size() > 1) {
                return failed("more than one row returned by a subquery used as an expression",
                              "21000");
            }
            if (result.rows.empty() || result.rows.front().empty()) return PlValue::null();
            return PlValue::from_cell(result.rows.front().front());
        }
        case PlOp::Sql:
            return by_sql(n.name);
        case PlOp::Neg: {
            auto v = value(*n.a);
            // Passes on both a failure and a NULL unchanged.
            if (!v || v->is_null()) return v;
            if (const auto i = v->as_int()) {
                // The smallest integer has no positive counterpart in 64 bits, so negating it
                // would overflow.
                if (*i == INT64_MIN) return failed("bigint out of range", "22003");
                return PlValue::integer(-*i);
            }
            if (const auto f = v->as_number()) return PlValue::floating(-*f);
            return by_sql("-" + v->sql_literal());
        }
        case PlOp::Add:
        case PlOp::Sub:
        case PlOp::Mul:
        case PlOp::Div:
        case PlOp::Mod:
        case PlOp::Concat:
            return arithmetic(n);
        default: {
            const auto t = truth(n);
            if (!t) return std::nullopt;
            // Turns an unknown truth into a NULL value, so a comparison can be assigned like any
            // other result.
            return *t ? PlValue::boolean(**t) : PlValue::null();
        }
    }
}

// A variable declared of a text type beside a text (a quoted literal, a result cell, another
// such variable) compares as a text, whatever the texts look like: '09' is no 9.
bool Evaluator::compare_as_texts(const PlNode& an, const PlValue& a, const PlNode& bn,
                                 const PlValue& b) const {
    const auto declared = [&](const PlNode& n) {
        return n.op == PlOp::Var && is_text_variable(rt_.variables(), n.name);
    };
    const bool a_text = declared(an);
    const bool b_text = declared(bn);
    const auto text = [](const PlValue& v) { return v.kind() == PlValue::Kind::Text; };
    // At least one side must be a declared text variable, and the other must be one too or hold a
    // text. With v holding '09', `v = '9'` is compared as texts and is false, while `v = 9` goes
    // on to the numeric attempts, as do two plain literals.
    return (a_text || b_text) && (a_text || text(a)) && (b_text || text(b));
}

// Reduces both operands to an order of -1, 0 or 1, trying declared texts, integers, floating
// numbers and finally rendered texts. The order of these attempts decides the result, since the
// same pair can rank differently as texts and as numbers: '10' sorts before '9'.
std::optional<Truth> Evaluator::compare(const PlNode& n) {
    const PlValue* a = nullptr;
    const PlValue* b = nullptr;
    std::optional<PlValue> a_held;
    std::optional<PlValue> b_held;
    if (!operands(n, a, a_held, b, b_held)) return std::nullopt;
    // Any NULL operand makes the comparison unknown, for <> as well as for =.
    if (a->is_null() || b->is_null()) return Truth{};
    int order = 0;
    const auto x = a->as_int();
    const auto y = b->as_int();
    if (compare_as_texts(*n.a, *a, *n.b, *b)) {
        const int c = a->render().compare(b->render());
        order = (c > 0) - (c < 0);
    } else if (x && y) {
        // Integers are compared before doubles because doubles merge neighbours beyond 2^53:
        // 9007199254740993 would equal 9007199254740992.
        order = *x < *y ? -1 : (*x > *y ? 1 : 0);
    } else if (const auto p = a->as_number(), q = b->as_number(); p && q) {
        // A tiny absolute tolerance hides rounding: 0.1 + 0.2 differs from 0.3 by about 5.6e-17
        // and counts as equal. It does not grow with the operands, so 1.1 + 2.2 and 3.3, about
        // 4.4e-16 apart, stay different.
        order = std::fabs(*p - *q) < 2.220446049250313e-16 ? 0 : (*p < *q ? -1 : 1);
    } else {
        // The last resort compares bytes, with no regard to a collation.
        const std::string s = a->render();
        const std::string t = b->render();
        order = s < t ? -1 : (s > t ? 1 : 0);
    }
    switch (n.compare) {
        case PlCompare::Eq:
            return Truth{order == 0};
        case PlCompare::Ne:
            return Truth{order != 0};
        case PlCompare::Lt:
            return Truth{order < 0};
        case PlCompare::Le:
            return Truth{order <= 0};
        case PlCompare::Gt:
            return Truth{order > 0};
        case PlCompare::Ge:
            return Truth{order >= 0};
    }
    return Truth{};
}

std::optional<Truth> Evaluator::truth(const PlNode& n) {
    switch (n.op) {
        case PlOp::Compare:
            return compare(n);
        case PlOp::IsNull:
        case PlOp::IsNotNull: {
            auto v = value(*n.a);
            if (!v) return std::nullopt;
            return Truth{v->is_null() == (n.op == PlOp::IsNull)};
        }
        case PlOp::Distinct:
        case PlOp::NotDistinct: {
            auto a = value(*n.a);
            if (!a) return std::nullopt;
            auto b = value(*n.b);
            if (!b) return std::nullopt;
            // Gives true or false even for NULLs. The null flags are compared too, so a NULL is
            // not taken for a text that renders alike. Values are compared as rendered, without
            // the numeric tolerance of compare.
            const bool same = a->is_null() == b->is_null() && a->render() == b->render();
            return Truth{same == (n.op == PlOp::NotDistinct)};
        }
        case PlOp::Not: {
            auto t = truth(*n.a);
            // NOT of unknown is unknown, and a failure stays a failure.
            if (!t || !*t) return t;
            return Truth{!**t};
        }
        case PlOp::And:
        case PlOp::Or: {
            // FALSE decides an AND and TRUE decides an OR, so in both cases the deciding value is
            // the one that differs from is_and.
            const bool is_and = n.op == PlOp::And;
            auto a = truth(*n.a);
            if (!a) return std::nullopt;
            // A decided left side decides the whole: FALSE AND ..., TRUE OR ...
            if (*a && **a != is_and) return a;
            auto b = truth(*n.b);
            if (!b) return std::nullopt;
            // The right side can decide even when the left is NULL: NULL AND FALSE is FALSE. If
            // neither decides and one is NULL, the result is unknown, as for NULL AND TRUE.
            if (*b && **b != is_and) return b;
            if (!*a || !*b) return Truth{};
            return Truth{is_and};
        }
        case PlOp::SqlCondition: {
            // The parentheses make the condition a single selected expression. Only test creates
            // this kind of node; the parser does not.
            auto v = by_sql("(" + n.name + ")");
            if (!v) return std::nullopt;
            if (v->is_null()) return Truth{};
            return Truth{v->truthy()};
        }
        default: {
            auto v = value(n);
            if (!v) return std::nullopt;
            if (v->is_null()) return Truth{};
            return Truth{v->truthy()};
        }
    }
}

}  // namespace

// Parsing problems are not reported here: a text the compiler rejects is kept whole as SQL, so a
// real syntax error appears when it is evaluated. Empty text leaves no root, which eval treats as
// NULL and test as unknown.
PlExpr::PlExpr(std::string_view text) : text_(trim(text)) {
    if (text_.empty()) return;
    root_ = Compiler(text_, tokenize_plsql(text_)).compile();
    if (root_ == nullptr) root_ = make_sql(PlOp::Sql, text_);
}

// True only if the whole expression goes to SQL; a compiled tree that contains a subquery gives
// false.
bool PlExpr::runs_as_sql() const { return root_ != nullptr && root_->op == PlOp::Sql; }

std::optional<PlValue> PlExpr::eval(PlRuntime& runtime) const {
    if (root_ == nullptr) return PlValue::null();
    return Evaluator(runtime).value(*root_);
}

// An empty result means NULL or failure, and only failed tells them apart, so callers must look at
// it before treating the condition as not met.
std::optional<bool> PlExpr::test(PlRuntime& runtime, bool& failed) const {
    failed = false;
    if (root_ == nullptr) return std::nullopt;
    if (root_->op == PlOp::Sql) {
        // Changes the op on a copy because the tree is const and eval still needs the original
        // form.
        PlNode as_condition = *root_;
        as_condition.op = PlOp::SqlCondition;
        const auto t = Evaluator(runtime).truth(as_condition);
        failed = !t.has_value();
        return t ? *t : std::nullopt;
    }
    const auto t = Evaluator(runtime).truth(*root_);
    failed = !t.has_value();
    return t ? *t : std::nullopt;
}

}  // namespace kivdb
