// Models by name: CREATE MODEL, the version history of STORE, LOAD and DROP MODEL, and EXPORT
// MODEL's JSON description. Models live in memory only; a restart forgets them.
#include <string>

#include "compat/call_text.h"
#include "compat/compat_handlers.h"
#include "core/json_text.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "persistence/utc_time.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// The third word, lower-cased; empty with fewer than three words.
std::string model_name(std::string_view text) {
    const std::vector<std::string_view> words = plain_words(text);
    return words.size() < 3 ? std::string() : to_lower_ascii(words[2]);
}

// The first word of T after the clause word found in U (" TYPE ", " FROM ", " TARGET "), past
// the name; nullopt when the clause is absent.
std::optional<std::string_view> clause_value(std::string_view text, std::string_view upper,
                                             std::string_view clause, std::size_t from) {
    const std::size_t at = upper.find(clause, from);
    if (at == std::string_view::npos) return std::nullopt;
    return first_word(trim(text.substr(at + clause.size())));
}

std::string lowered_word(std::optional<std::string_view> word, std::string_view fallback) {
    if (!word) return std::string(fallback);
    return to_lower_ascii(strip_trailing_semicolons(*word));
}

void append_version(Engine& engine, const std::string& name, std::uint64_t version) {
    engine.features.models.versions.push_back({name, version, unix_now_seconds()});
}

}  // namespace

QueryResult create_model(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    const std::string name = model_name(text);
    // The clauses are looked for past the name, so a model named like a clause word is no clause.
    const std::size_t past_name = std::min(upper.size(), upper.find("MODEL") + 6 + name.size());
    ModelTable model;
    const auto type = clause_value(text, upper, " TYPE ", past_name);
    model.type = type ? to_lower_ascii(*type) : "linear_regression";
    model.source = lowered_word(clause_value(text, upper, " FROM ", past_name), "");
    model.target = lowered_word(clause_value(text, upper, " TARGET ", past_name), "label");
    engine.features.models.models[name] = std::move(model);
    append_version(engine, name, 0);
    return QueryResult::command("CREATE MODEL");
}

QueryResult store_model(Engine& engine, std::string_view text) {
    const std::string name = model_name(text);
    auto& models = engine.features.models.models;
    if (auto found = models.find(name); found != models.end()) {
        found->second.version += 1;
        append_version(engine, name, found->second.version);
    }
    return QueryResult::command("STORE MODEL");
}

QueryResult load_model(Engine& engine, std::string_view text) {
    const std::string name = model_name(text);
    ModelRecords& records = engine.features.models;
    const auto found = records.models.find(name);
    if (found == records.models.end()) return QueryResult::command("LOAD MODEL");
    for (auto it = records.versions.rbegin(); it != records.versions.rend(); ++it) {
        if (it->model != name) continue;
        found->second.version = it->version;
        break;
    }
    return QueryResult::command("LOAD MODEL");
}

QueryResult drop_model(Engine& engine, std::string_view text) {
    const std::string name =
        to_lower_ascii(tidy_statement(text.substr(std::min<std::size_t>(11, text.size()))));
    ModelRecords& records = engine.features.models;
    records.models.erase(name);
    std::erase_if(records.versions, [&](const ModelEvent& e) { return e.model == name; });
    return QueryResult::command("DROP MODEL");
}

// The description is JSON with its texts escaped, so a name with a quote in it still parses.
QueryResult export_model(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    const std::string name = model_name(text);
    std::string format = "json";
    if (const std::size_t to = upper.find(" TO "); to != std::string::npos) {
        std::string_view written = strip_enclosing(trim(text.substr(to + 4)), '\'');
        format = to_lower_ascii(trim(strip_trailing_semicolons(written)));
        format = std::string(strip_enclosing(format, '\''));
    }
    const auto& models = engine.features.models.models;
    const auto found = models.find(name);
    if (found == models.end()) return QueryResult::error("Model '" + name + "' not found");
    const std::string description = "{\"model\":" + json_quote(name) +
                                    ",\"type\":" + json_quote(found->second.type) +
                                    ",\"version\":" + std::to_string(found->second.version) +
                                    ",\"format\":" + json_quote(format) + ",\"weights\":[]}";
    return QueryResult::single_text("export", description);
}

QueryResult alter_model(Engine& /*engine*/, std::string_view /*text*/) {
    return QueryResult::command("ALTER MODEL");
}

}  // namespace kivdb
