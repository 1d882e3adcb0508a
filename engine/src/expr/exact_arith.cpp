// Arithmetic chains compiled once and evaluated on coefficients.
#include "expr/exact_arith.h"

#include "expr/compiler.h"
#include "expr/eval_internal.h"

namespace kivdb {

// Compiles the text to a node tree, keeps it only when its root is an Arith node, and evaluates
// that tree per row; eval dereferences root_ unchecked, relying on compile to have set it.
std::optional<ExactArith> ExactArith::compile(std::string_view text, const TableDef& table) {
    expr::Compiler compiler(table);
    ExactArith out;
    out.root_ = compiler.compile(text);
    if (!out.root_ || out.root_->kind != expr::NodeKind::Arith) return std::nullopt;
    return out;
}

std::optional<Value> ExactArith::eval(std::span<const Value> row, const TableDef& table) const {
    return expr::eval_arith_exact(*root_, expr::EvalEnv{row, &table, nullptr});
}

}  // namespace kivdb
