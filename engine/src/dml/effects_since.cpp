// The effect of what ran since a baseline, for a record that replaces a statement's text.
#include "dml/effects_since.h"

#include <initializer_list>
#include <set>
#include <string_view>
#include <utility>

#include "core/keywords.h"
#include "core/scanners.h"
#include "core/table_store.h"
#include "core/text_util.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// The table an ALTER TABLE or a TRUNCATE names (its first, for a list), as written (quotes and
// a schema part kept for the lookup): its rows are logged whole.
std::optional<std::string> altered_table(std::string_view text) {
    std::optional<std::size_t> at = match_leading_words(text, {"ALTER", "TABLE"});
    if (!at) {
        at = match_leading_words(text, {"TRUNCATE"});
        if (!at) return std::nullopt;
        if (auto past = match_leading_words(text.substr(*at), {"TABLE"})) *at += *past;
    }
    for (const auto& skipped : {std::initializer_list<std::string_view>{"IF", "EXISTS"},
                                std::initializer_list<std::string_view>{"ONLY"}}) {
        if (auto past = match_leading_words(text.substr(*at), skipped)) *at += *past;
    }
    const std::vector<std::string_view> words = split_words(text.substr(*at));
    if (words.empty()) return std::nullopt;
    std::string_view name = words.front();
    while (!name.empty() && (name.back() == ',' || name.back() == ';')) name.remove_suffix(1);
    return std::string(name);
}

}  // namespace

std::optional<RowEffects> effects_since(const Engine& engine, const EffectsBaseline& baseline,
                                        std::vector<std::string> preludes) {
    if (preludes.empty()) return capture_row_effects(engine, baseline);
    std::set<std::size_t> named;
    for (const std::string& prelude : preludes) {
        std::optional<std::string> table = altered_table(prelude);
        std::optional<std::size_t> at;
        if (table) at = find_table_index(engine.store(), *table);
        if (at) named.insert(*at);
    }
    return schema_effects(engine, baseline, std::move(preludes), named);
}

bool changes_nothing(const RowEffects& effects) {
    return effects.preludes.empty() && effects.tables.empty() && effects.sequences.empty();
}

}  // namespace kivdb
