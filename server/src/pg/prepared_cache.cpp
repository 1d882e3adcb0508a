// The session's bounded cache of statements prepared with Parse.
#include "pg/prepared_cache.h"

#include <chrono>

namespace qorkiv {

namespace {

// A clock set before 1970 gives a negative count, which the unsigned cast would turn into a huge
// time. Eviction follows the order list, so clock jumps cannot disturb it.
std::uint64_t now_ns() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return ns > 0 ? static_cast<std::uint64_t>(ns) : 0;
}

// A name not yet listed is simply appended. The name must not refer to an element of the list,
// because remove would destroy it before push_back copies it.
void move_to_back(std::list<std::string>& order, const std::string& name) {
    order.remove(name);
    order.push_back(name);
}

}  // namespace

void prepared_cache_insert(PreparedStatementCache& cache, const std::string& name,
                           PreparedStatement statement) {
    const bool replacing = cache.statements.contains(name);
    // With max_entries 0 the size test holds even for an empty cache, so the order check keeps
    // front() off an empty list. With a limit of 2 and a, b cached, adding c drops a.
    if (!replacing && !cache.order.empty() && cache.statements.size() >= cache.max_entries) {
        cache.statements.erase(cache.order.front());
        cache.order.pop_front();
    }
    move_to_back(cache.order, name);
    // Replacing a statement also restarts its use count at 0.
    cache.statements.insert_or_assign(name, CachedStatement{std::move(statement), 0, now_ns()});
}

PreparedStatement* prepared_cache_touch(PreparedStatementCache& cache, const std::string& name) {
    const auto found = cache.statements.find(name);
    if (found == cache.statements.end()) return nullptr;
    move_to_back(cache.order, name);
    ++found->second.use_count;
    found->second.last_used_ns = now_ns();
    return &found->second.statement;
}

const PreparedStatement* prepared_cache_lookup(const PreparedStatementCache& cache,
                                               const std::string& name) {
    const auto found = cache.statements.find(name);
    return found == cache.statements.end() ? nullptr : &found->second.statement;
}

PreparedStatement* prepared_cache_lookup(PreparedStatementCache& cache, const std::string& name) {
    const auto found = cache.statements.find(name);
    return found == cache.statements.end() ? nullptr : &found->second.statement;
}

void prepared_cache_remove(PreparedStatementCache& cache, const std::string& name) {
    // The list is scanned only if the map held the name, keeping both in step.
    if (cache.statements.erase(name) != 0) cache.order.remove(name);
}

}  // namespace qorkiv
