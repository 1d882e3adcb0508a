// Statement-local relations: lookup by name, innermost first.
#include "core/statement_relations.h"

#include "core/text_util.h"

namespace kivdb {

// Keeps relations as a stack searched from its newest end, so an inner scope's relation shadows an
// outer namesake.
StatementRelation* StatementRelations::find(std::string_view name) {
    for (auto it = relations_.rbegin(); it != relations_.rend(); ++it) {
        if (iequals_ascii((*it)->name, name)) return it->get();
    }
    return nullptr;
}

StatementRelation& StatementRelations::push(StatementRelation relation) {
    relation.serial = ++pushed_;
    relations_.push_back(std::make_unique<StatementRelation>(std::move(relation)));
    return *relations_.back();
}

void StatementRelations::pop_to(std::size_t count) {
    // Without this test a larger count would grow the stack with null pointers, which find
    // dereferences.
    if (count < relations_.size()) relations_.resize(count);
}

}  // namespace kivdb
