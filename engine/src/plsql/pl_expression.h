// Procedural expressions and conditions, compiled once when the body is parsed.
//
// What the procedural steps compute themselves (literals, variables, || + - * / %, unary
// minus, comparisons, IS [NOT] NULL, IS [NOT] DISTINCT FROM, AND/OR/NOT, scalar subqueries and
// cursor attributes) becomes a tree; anything else (function calls, CASE, casts, BETWEEN, IN,
// LIKE ...) is evaluated by SQL with the variables written in as literals. A bare name that is
// no variable evaluates to its own text.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "plsql/pl_runtime.h"
#include "plsql/pl_value.h"

namespace kivdb {

struct PlNode;

class PlExpr {
  public:
    PlExpr() = default;
    // Compiles `text`; never fails (what the tree cannot take goes to SQL as a whole).
    explicit PlExpr(std::string_view text);

    bool empty() const { return root_ == nullptr; }
    const std::string& text() const { return text_; }
    // Whether the whole expression is evaluated by SQL (for tests of the compiler).
    bool runs_as_sql() const;

    // The value, or nullopt after recording the failure in the runtime (division by zero,
    // overflow, a failing subquery or SQL evaluation). An empty expression is NULL.
    std::optional<PlValue> eval(PlRuntime& runtime) const;
    // The condition's truth: true, false, or nullopt for NULL; an error is recorded in the
    // runtime and reported through `failed`.
    std::optional<bool> test(PlRuntime& runtime, bool& failed) const;

  private:
    std::shared_ptr<const PlNode> root_;
    std::string text_;
};

// Nesting of expressions deeper than this is left to SQL rather than compiled further.
inline constexpr int kMaxPlExprDepth = 200;

}  // namespace kivdb
