// The vector distance operators a <-> b, a <=> b and a <#> b: calls of the vector family's
// operator rows over the two compiled operands.
#include "expr/compiler.h"
#include "core/text_util.h"
#include "expr/functions/function_table.h"

namespace kivdb::expr {

// Binds like PostgreSQL's other operators: looser than arithmetic and casts, tighter than the
// comparisons (a <-> b < 2 compares the distance), left to right (the last one splits).
NodePtr compile_vector_operator(Compiler& c, const Subject& s) {
    const FunctionDef* found = nullptr;
    std::size_t at = 0;
    for (const FunctionDef& def : vector_operators()) {
        for (auto p = s.top.find(s.text, def.name); p; p = s.top.find(s.text, def.name, *p + 1)) {
            if (found == nullptr || *p > at) {
                found = &def;
                at = *p;
            }
        }
    }
    if (found == nullptr) return nullptr;
    const std::string_view left = trim(s.text.substr(0, at));
    const std::string_view right = trim(s.text.substr(at + found->name.size()));
    if (left.empty() || right.empty()) return nullptr;
    auto node = std::make_shared<Node>();
    node->kind = NodeKind::Call;
    node->fn = found;
    node->text = std::string(s.text);
    node->texts = {std::string(left), std::string(right)};
    node->kids = {c.compile(left, s.depth + 1), c.compile(right, s.depth + 1)};
    return node;
}

}  // namespace kivdb::expr
