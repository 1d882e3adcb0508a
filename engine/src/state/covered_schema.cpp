// The schema statements run under an enclosing record, per thread.
#include "state/covered_schema.h"

#include <algorithm>

#include "core/keywords.h"

namespace kivdb {

namespace {

struct CoveredText {
    std::size_t depth = 0;
    std::string text;
};

// Per thread, as a statement and everything nested in it run on one thread; constant-
// initialised, and empty again whenever an outermost statement has ended.
thread_local constinit std::vector<CoveredText> t_covered{};

// Where the texts of the statements at `depth` or deeper begin: they close the list, as each
// statement's texts are settled when it ends.
std::vector<CoveredText>::iterator inside_from(std::size_t depth) {
    return std::find_if(t_covered.begin(), t_covered.end(),
                        [depth](const CoveredText& c) { return c.depth >= depth; });
}

}  // namespace

void note_covered_schema(std::size_t depth, std::string_view text) {
    t_covered.push_back({depth, std::string(text)});
}

void settle_covered_schema(std::size_t depth, bool ok) {
    if (t_covered.empty()) return;
    const auto first = inside_from(depth);
    if (!ok || depth <= 1) {
        t_covered.erase(first, t_covered.end());
        return;
    }
    for (auto it = first; it != t_covered.end(); ++it) it->depth = depth - 1;
}

std::vector<std::string> covered_schema_inside(std::size_t depth) {
    std::vector<std::string> texts;
    for (auto it = inside_from(depth); it != t_covered.end(); ++it) texts.push_back(it->text);
    return texts;
}

std::vector<std::string> take_covered_schema_inside(std::size_t depth) {
    std::vector<std::string> texts = covered_schema_inside(depth);
    t_covered.erase(inside_from(depth), t_covered.end());
    return texts;
}

bool is_row_write_text(std::string_view text) {
    static constexpr std::string_view kRowWriteVerbs[] = {"INSERT", "UPDATE", "DELETE",
                                                          "MERGE",  "WITH",   "CALL"};
    return std::any_of(std::begin(kRowWriteVerbs), std::end(kRowWriteVerbs),
                       [text](std::string_view verb) { return starts_with_words(text, verb); });
}

}  // namespace kivdb
