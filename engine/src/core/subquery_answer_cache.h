// Answers of the subqueries a statement that changes nothing has run, by the text each ran
// and the CTE scope it ran in. Such a statement reads the same data from its first row to its
// last, so a text asks the same question wherever in it it stands: an uncorrelated sub-select
// runs once per statement, and a correlated one once per distinct set of outer values, however
// many nested runs of its enclosing subqueries meet it.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

namespace kivdb {

class SubqueryAnswerCache {
  public:
    // Whether answers may be kept and reused: only inside a statement that changes nothing.
    bool active() const { return active_; }
    // The answer kept under `key`; null when there is none.
    const std::string* find(const std::string& key) const;
    // Keeps `answer` under `key`, unless the answers kept already hold kMaxBytes: past that an
    // answer is computed again rather than held for the rest of the statement.
    void keep(const std::string& key, const std::string& answer);

  private:
    friend class SubqueryAnswerScope;
    static constexpr std::size_t kMaxBytes = std::size_t{16} << 20;

    bool active_ = false;
    std::size_t bytes_ = 0;
    std::unordered_map<std::string, std::string> answers_;
};

// Opens the cache for one top-level statement (when `active`) and empties it when the statement
// ends, so that no answer outlives the data it was read from.
class SubqueryAnswerScope {
  public:
    SubqueryAnswerScope(SubqueryAnswerCache& cache, bool active);
    ~SubqueryAnswerScope();
    SubqueryAnswerScope(const SubqueryAnswerScope&) = delete;
    SubqueryAnswerScope& operator=(const SubqueryAnswerScope&) = delete;

  private:
    SubqueryAnswerCache& cache_;
};

}  // namespace kivdb
