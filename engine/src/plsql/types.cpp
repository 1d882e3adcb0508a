// Object and collection types and compound triggers: recorded with their texts (so that they
// survive restarts and can be listed), not run.
#include <string>

#include "core/keywords.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "plsql/plsql_handlers.h"
#include "state/engine.h"

namespace kivdb {
namespace {

// The first white-space separated word of text.
std::string_view first_word(std::string_view text) {
    std::size_t end = 0;
    while (end < text.size() && text[end] != '(' && whitespace_length_at(text, end) == 0) ++end;
    return text.substr(0, end);
}

// OBJECT, TABLE or VARRAY: what the text after the type's AS or IS declares.
std::string type_kind(std::string_view upper_rest) {
    if (upper_rest.find(" AS TABLE OF ") != std::string_view::npos) return "TABLE";
    if (upper_rest.find(" AS VARRAY") != std::string_view::npos) return "VARRAY";
    return "OBJECT";
}

}  // namespace

QueryResult create_type(Engine& engine, std::string_view text) {
    const bool replacing = istarts_with_ascii(text, "CREATE OR REPLACE TYPE");
    const std::string_view rest = trim(text.substr(replacing ? 22 : 11));
    const std::string upper = to_upper_ascii(rest);
    const std::size_t as = upper.find(" AS ");
    const std::size_t at = as != std::string::npos ? as : upper.find(" IS ");
    if (at == std::string::npos) {
        return QueryResult::error("CREATE TYPE: missing AS or IS keyword", "42601");
    }
    // An enum would have to be a column type with its own order and catalog rows: refused
    // rather than recorded as a type no column can use.
    if (starts_with_words(std::string_view(upper).substr(at), "AS", "ENUM")) {
        return QueryResult::error("CREATE TYPE ... AS ENUM is not supported", "0A000");
    }
    const std::string name = to_lower_ascii(trim(rest.substr(0, at)));
    auto& types = engine.plsql.types;
    const std::string kind = type_kind(upper);
    if (!replacing && kind == "OBJECT" && types.count(name) != 0) {
        return QueryResult::error("Type '" + name + "' already exists", "42710");
    }
    types[name] = RecordedDefinition{name, std::string(text), kind};
    return QueryResult::command("CREATE TYPE");
}

QueryResult drop_type(Engine& engine, std::string_view text) {
    std::string_view rest = trim(strip_trailing_semicolons(trim(text.substr(9))));
    const bool if_exists = istarts_with_ascii(rest, "IF EXISTS ");
    if (if_exists) rest = trim(rest.substr(10));
    const std::string name = to_lower_ascii(first_word(rest));
    if (engine.plsql.types.erase(name) == 0 && !if_exists) {
        return QueryResult::error("Type '" + name + "' does not exist", "42704");
    }
    return QueryResult::command("DROP TYPE");
}

QueryResult create_compound_trigger(Engine& engine, std::string_view text) {
    const std::string_view rest = trim(text.substr(23));
    const std::string upper = to_upper_ascii(rest);
    const std::size_t for_at = upper.find(" FOR ");
    if (for_at == std::string::npos) {
        return QueryResult::error("COMPOUND TRIGGER: missing FOR clause", "42601");
    }
    const std::size_t on_at = upper.find(" ON ", for_at);
    if (on_at == std::string::npos) {
        return QueryResult::error("COMPOUND TRIGGER: missing ON clause", "42601");
    }
    const std::string name = to_lower_ascii(trim(rest.substr(0, for_at)));
    const std::string table = to_lower_ascii(first_word(trim(rest.substr(on_at + 4))));
    engine.plsql.compound_triggers[name] = RecordedDefinition{name, std::string(text), table};
    return QueryResult::command("CREATE COMPOUND TRIGGER");
}

}  // namespace kivdb
