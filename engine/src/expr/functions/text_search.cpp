// Text search: TO_TSVECTOR, the query builders TO_TSQUERY, PLAINTO_TSQUERY, PHRASETO_TSQUERY
// and WEBSEARCH_TO_TSQUERY, TS_RANK and TS_HEADLINE. Vectors and queries are texts with
// every lexeme quoted; an optional first argument names a configuration and is not used.
#include <algorithm>
#include <cstdio>
#include <string>

#include "expr/functions/function_table.h"
#include "expr/functions/text_search_query.h"
#include "expr/value_text.h"

namespace kivdb {
namespace {

using fn::TsQuery;

constexpr std::uint8_t kStrict = kFnStrict;

// The document or query argument: the last one, after an optional configuration name.
std::string subject(const CallArgs& a) { return a.value(a.count() - 1); }

std::string written(const Result<TsQuery>& q) {
    if (!q) return make_error_text(q.error());
    return fn::write_tsquery(*q);
}

std::string fn_to_tsvector(const CallArgs& a) { return fn::tsvector_text(subject(a)); }
std::string fn_to_tsquery(const CallArgs& a) { return written(fn::parse_tsquery(subject(a))); }
std::string fn_plainto(const CallArgs& a) { return written(fn::plain_query(subject(a))); }
std::string fn_phraseto(const CallArgs& a) { return written(fn::phrase_query(subject(a))); }
std::string fn_websearch(const CallArgs& a) { return written(fn::websearch_query(subject(a))); }

// The share of the query's sought terms found inside the vector's lexemes.
std::string fn_ts_rank(const CallArgs& a) {
    std::vector<std::string> lexemes = fn::document_words(a.value(0));
    std::sort(lexemes.begin(), lexemes.end());
    lexemes.erase(std::unique(lexemes.begin(), lexemes.end()), lexemes.end());
    if (lexemes.empty()) return "0";
    auto query = fn::read_query(a.value(1));
    if (!query) return make_error_text(query.error());
    std::size_t found = 0;
    for (const std::string& term : fn::sought_terms(*query)) {
        const bool present = std::any_of(lexemes.begin(), lexemes.end(), [&](const auto& w) {
            return w.find(term) != std::string::npos;
        });
        if (present) ++found;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6f",
                  static_cast<double>(found) / static_cast<double>(lexemes.size()));
    return buf;
}

bool starts_with_folded(std::string_view text, std::size_t at, std::string_view term) {
    if (text.size() - at < term.size()) return false;
    for (std::size_t i = 0; i < term.size(); ++i) {
        char c = text[at + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != term[i]) return false;
    }
    return true;
}

// One pass over the document: at each position the longest sought term that starts there is
// marked, so no term is ever found inside a marker written before it.
std::string fn_ts_headline(const CallArgs& a) {
    const std::string document = a.value(a.count() - 2);
    auto query = fn::read_query(a.value(a.count() - 1));
    if (!query) return make_error_text(query.error());
    std::vector<std::string> terms = fn::sought_terms(*query);
    std::sort(terms.begin(), terms.end(),
              [](const auto& x, const auto& y) { return x.size() > y.size(); });
    std::string out;
    std::size_t pos = 0;
    while (pos < document.size()) {
        const auto match = std::find_if(terms.begin(), terms.end(), [&](const std::string& t) {
            return !t.empty() && starts_with_folded(document, pos, t);
        });
        if (match == terms.end()) {
            out += document[pos++];
            continue;
        }
        out += "<b>" + document.substr(pos, match->size()) + "</b>";
        pos += match->size();
    }
    return out;
}

constexpr FunctionDef kRows[] = {
    {"TO_TSVECTOR", 1, 2, kStrict, FunctionForm::Call, &fn_to_tsvector,
     returns("text", "tsvector")},
    {"TO_TSQUERY", 1, 2, kStrict, FunctionForm::Call, &fn_to_tsquery, returns("text", "tsquery")},
    {"PLAINTO_TSQUERY", 1, 2, kStrict, FunctionForm::Call, &fn_plainto, returns("text", "tsquery")},
    {"PHRASETO_TSQUERY", 1, 2, kStrict, FunctionForm::Call, &fn_phraseto,
     returns("text", "tsquery")},
    {"WEBSEARCH_TO_TSQUERY", 1, 2, kStrict, FunctionForm::Call, &fn_websearch,
     returns("text", "tsquery")},
    {"TS_RANK", 2, 2, kStrict, FunctionForm::Call, &fn_ts_rank,
     returns("tsvector,tsquery", "real")},
    {"TS_HEADLINE", 2, 3, kStrict, FunctionForm::Call, &fn_ts_headline},
};

}  // namespace

std::span<const FunctionDef> text_search_functions() { return kRows; }

}  // namespace kivdb
