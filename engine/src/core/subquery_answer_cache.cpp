// The statement-wide store of subquery answers.
#include "core/subquery_answer_cache.h"

namespace kivdb {

// Holds answers only between a scope's constructor, which switches the cache on or leaves it off,
// and its destructor, which empties it; while it is off, find returns null and keep stores
// nothing.
const std::string* SubqueryAnswerCache::find(const std::string& key) const {
    if (!active_) return nullptr;
    const auto it = answers_.find(key);
    return it == answers_.end() ? nullptr : &it->second;
}

void SubqueryAnswerCache::keep(const std::string& key, const std::string& answer) {
    const std::size_t bytes = key.size() + answer.size();
    if (!active_ || bytes_ + bytes > kMaxBytes) return;
    // A key already present keeps its first answer and adds no bytes.
    if (answers_.emplace(key, answer).second) bytes_ += bytes;
}

SubqueryAnswerScope::SubqueryAnswerScope(SubqueryAnswerCache& cache, bool active) : cache_(cache) {
    cache_.active_ = active;
}

SubqueryAnswerScope::~SubqueryAnswerScope() {
    cache_.active_ = false;
    cache_.bytes_ = 0;
    cache_.answers_.clear();
}

}  // namespace kivdb
