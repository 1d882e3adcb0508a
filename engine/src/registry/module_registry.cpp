// The statement-handler registry: longest-prefix lookup and the module call.
#include "registry/module_registry.h"

#include <utility>

namespace kivdb {

// Binds statement prefixes to handler modules: registration stores each prefix with the module's
// position in modules_, lookup picks the longest prefix that ends at a word boundary, and dispatch
// runs the module found. Registering a prefix a second time hands it to the later module.
void ModuleRegistry::register_module(std::unique_ptr<StatementModule> module,
                                     const std::vector<std::string>& prefixes) {
    const std::size_t index = modules_.size();
    modules_.push_back(std::move(module));
    for (const std::string& prefix : prefixes) prefixes_[prefix] = index;
}

std::optional<std::size_t> ModuleRegistry::find_module(std::string_view key) const {
    std::optional<std::size_t> best;
    std::size_t best_length = 0;
    for (const auto& [prefix, index] : prefixes_) {
        if (prefix.size() > key.size() || key.substr(0, prefix.size()) != prefix) continue;
        if (best && prefix.size() <= best_length) continue;
        // A key longer than the prefix must break off right after it: with the prefix SHOW, "SHOW
        // TABLES" matches and "SHOWCASE" does not.
        if (prefix.size() < key.size()) {
            const char next = key[prefix.size()];
            if (next != '\n' && next != ' ' && next != '(') continue;
        }
        best = index;
        best_length = prefix.size();
    }
    return best;
}

std::optional<QueryResult> ModuleRegistry::dispatch_module(std::string_view key,
                                                           std::string_view statement,
                                                           Engine& engine, StatementLog* log) {
    const std::optional<std::size_t> index = find_module(key);
    // nullopt means that no module claimed the statement; an error from a module still comes back
    // as an answer.
    if (!index || *index >= modules_.size()) return std::nullopt;
    return modules_[*index]->execute(engine, statement, log);
}

}  // namespace kivdb
