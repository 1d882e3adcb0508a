// XA branches among the engine's feature records.
#include "compat/xa_branches.h"

#include "state/engine.h"

namespace kivdb {

namespace {

constexpr std::string_view kPrefix = "xa:";

}  // namespace

std::string xa_branch_key(std::string_view xid) { return std::string(kPrefix) + std::string(xid); }

std::vector<std::pair<std::string, std::string>> xa_branches(const Engine& engine) {
    std::vector<std::pair<std::string, std::string>> branches;
    const auto& objects = engine.features.compat_objects;
    // The map is ordered, so keys sharing the prefix lie side by side: the scan starts at the
    // first key not below "xa:" and ends at the first without it. The key "xa:7" yields the id
    // "7".
    for (auto it = objects.lower_bound(std::string(kPrefix));
         it != objects.end() && it->first.starts_with(kPrefix); ++it) {
        branches.emplace_back(it->first.substr(kPrefix.size()), it->second);
    }
    return branches;
}

}  // namespace kivdb
