// The relations and columns a query's text names.
#include "query/query_reads.h"

#include <algorithm>

#include "core/keywords.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "query/expression_words.h"
#include "query/join_parse.h"
#include "query/name_references.h"
#include "query/query_handlers.h"
#include "query/select_parse.h"
#include "query/with_parse.h"

namespace kivdb {

namespace {

struct Collector {
    QueryReads reads;
    std::set<std::string> with_names;
};

void add_query(std::string_view text, Collector& out);

bool opens_query(std::string_view text) {
    const std::string keys = recognition_copy(text);
    return starts_with_words(keys, "SELECT") || starts_with_words(keys, "WITH") ||
           starts_with_words(keys, "VALUES");
}

// The queries inside the parentheses of `text`, at any depth.
void add_nested(std::string_view text, Collector& out) {
    const std::string keys = recognition_copy(text);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] != '(') continue;
        const std::optional<std::size_t> close = find_matching_paren_from(text, i);
        if (!close) return;
        const std::string_view inner = trim(text.substr(i + 1, *close - i - 1));
        if (opens_query(inner)) {
            add_query(inner, out);
        } else {
            add_nested(inner, out);
        }
        i = *close;
    }
}

void add_relation(const JoinSource& source, Collector& out) {
    const std::string name = to_lower_ascii(source.table);
    QueryReads& reads = out.reads;
    if (std::find(reads.relations.begin(), reads.relations.end(), name) == reads.relations.end()) {
        reads.relations.push_back(name);
    }
    reads.names_of[name].insert(name);
    reads.names_of[name].insert(to_lower_ascii(source.alias));
}

void add_from(std::string_view from, Collector& out) {
    const auto list = parse_from_list(from);
    if (!list) return;
    std::vector<const JoinSource*> sources{&list->first};
    for (const JoinItem& join : list->joins) sources.push_back(&join.source);
    for (const JoinSource* source : sources) {
        if (!source->join_group.empty()) {
            add_from(source->join_group, out);
        } else if (source->subquery.empty() && !source->call_arguments && !source->table.empty()) {
            add_relation(*source, out);
        }
    }
}

void add_select(std::string_view text, Collector& out) {
    const auto select = parse_select(text);
    if (!select) return;
    for (const SelectItem& item : select->items) {
        out.reads.bare_star = out.reads.bare_star || item.expression == "*";
    }
    if (!select->from.empty()) add_from(select->from, out);
}

void add_query(std::string_view text, Collector& out) {
    text = strip_trailing_semicolons(trim(text));
    while (is_enclosed_in_parens(text)) text = trim(text.substr(1, text.size() - 2));
    const std::string keys = recognition_copy(text);
    if (starts_with_words(keys, "WITH")) {
        const auto with = parse_with_statement(text);
        if (!with) return;
        for (const CteDefinition& cte : with->ctes) {
            out.with_names.insert(to_lower_ascii(cte.name));
            add_query(cte.body, out);
        }
        add_query(with->main, out);
        return;
    }
    if (const std::vector<std::string_view> branches = set_operation_branches(text);
        branches.size() > 1) {
        for (std::string_view branch : branches) add_query(branch, out);
        return;
    }
    if (starts_with_words(keys, "SELECT")) add_select(text, out);
    add_nested(text, out);
}

}  // namespace

QueryReads query_reads(std::string_view query) {
    Collector out;
    add_query(query, out);
    std::erase_if(out.reads.relations,
                  [&](const std::string& name) { return out.with_names.count(name) != 0; });
    return std::move(out.reads);
}

bool query_reads_column(std::string_view query, std::string_view relation,
                        std::string_view column) {
    const QueryReads reads = query_reads(query);
    const std::string name = to_lower_ascii(relation);
    const auto names = reads.names_of.find(name);
    if (names == reads.names_of.end() ||
        std::find(reads.relations.begin(), reads.relations.end(), name) == reads.relations.end()) {
        return false;
    }
    if (reads.bare_star) return true;
    for (const NameReference& ref : name_references(query)) {
        const bool qualified_here =
            ref.parts.size() == 2 && names->second.count(to_lower_ascii(ref.parts[0])) != 0;
        if (ref.star) {
            if (ref.parts.size() == 1 && names->second.count(to_lower_ascii(ref.parts[0]))) {
                return true;
            }
            continue;
        }
        const bool alone = ref.parts.size() == 1 && !names_no_column(query, ref.start, ref.end);
        if ((alone || qualified_here) && iequals_ascii(ref.parts.back(), column)) return true;
    }
    return false;
}

}  // namespace kivdb
