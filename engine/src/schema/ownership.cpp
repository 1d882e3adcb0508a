// ALTER … OWNER TO, ALTER SEQUENCE … OWNED BY and COMMENT ON, as dumps write them. Every door
// signs in as the one principal, which owns every object, so OWNER TO is accepted for objects
// that exist and recorded nowhere. OWNED BY links a sequence to a column (dropping the table
// drops the sequence) and COMMENT ON keeps the description of a relation or column.
#include <array>
#include <optional>
#include <string>

#include "core/keywords.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "schema/object_links.h"
#include "schema/relation_lookup.h"
#include "schema/schema_handlers.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// Recognises and runs the ownership and description statements against the Engine's catalogs. For
// OWNER TO and COMMENT ON, leading_kind finds the target's row in kKinds, object_name cuts out the
// name, and missing_object uses the row's ObjectKind to choose the lookup that may end in an
// error. The is_ tests must have accepted a statement before its ALTER handler runs, because the
// handlers cut the text at fixed offsets. Links and descriptions are stored under lower-case
// names, and the two forget functions rely on that form when a relation goes.
enum class ObjectKind : std::uint8_t { Relation, Schema, Index, Other };

struct OwnedKind {
    std::string_view words;  // as written after ALTER or COMMENT ON
    // Empty for kinds that can only be commented on; alter_owner refuses those rows.
    std::string_view tag;    // ALTER's command tag
    ObjectKind kind;
};

// Longer word runs first: MATERIALIZED VIEW before VIEW, FOREIGN TABLE before TABLE.
constexpr std::array<OwnedKind, 16> kKinds = {{
    {"MATERIALIZED VIEW", "ALTER MATERIALIZED VIEW", ObjectKind::Relation},
    {"FOREIGN TABLE", "ALTER FOREIGN TABLE", ObjectKind::Relation},
    {"TABLE", "ALTER TABLE", ObjectKind::Relation},
    {"SEQUENCE", "ALTER SEQUENCE", ObjectKind::Relation},
    {"VIEW", "ALTER VIEW", ObjectKind::Relation},
    {"INDEX", "ALTER INDEX", ObjectKind::Index},
    {"SCHEMA", "ALTER SCHEMA", ObjectKind::Schema},
    {"COLUMN", "", ObjectKind::Other},
    {"CONSTRAINT", "", ObjectKind::Other},
    {"FUNCTION", "ALTER FUNCTION", ObjectKind::Other},
    {"PROCEDURE", "ALTER PROCEDURE", ObjectKind::Other},
    {"TYPE", "ALTER TYPE", ObjectKind::Other},
    {"DOMAIN", "ALTER DOMAIN", ObjectKind::Other},
    {"DATABASE", "ALTER DATABASE", ObjectKind::Other},
    {"EXTENSION", "ALTER EXTENSION", ObjectKind::Other},
    {"TRIGGER", "ALTER TRIGGER", ObjectKind::Other},
}};

// The kind whose words `text` begins with, and the offset after them.
std::optional<std::pair<const OwnedKind*, std::size_t>> leading_kind(std::string_view text) {
    for (const OwnedKind& kind : kKinds) {
        const std::size_t blank = kind.words.find(' ');
        // A two-word kind is handed over as two separate words: "MATERIALIZED VIEW" has its blank
        // at 12 and becomes "MATERIALIZED" and "VIEW".
        const std::optional<std::size_t> end =
            blank == std::string_view::npos
                ? match_leading_words(text, {kind.words})
                : match_leading_words(text, {kind.words.substr(0, blank), kind.words.substr(blank + 1)});
        // The pointer goes into the constexpr table, so it stays valid after the return.
        if (end) return std::make_pair(&kind, *end);
    }
    return std::nullopt;
}

// Three built-in schemas exist without an entry in engine.schemas. Other names are lowered and
// compared with the stored name as it stands, so an entry has to be kept in lower case to be
// found.
bool schema_exists(const Engine& engine, std::string_view written) {
    const std::string name = to_lower_ascii(read_qualified_name(written).name);
    if (name == "public" || name == "pg_catalog" || name == "information_schema") return true;
    for (const SchemaDef& schema : engine.schemas) {
        if (schema.name == name) return true;
    }
    return false;
}

// Unlike schema_exists, this lowers both sides, so the spelling kept in the index record does not
// matter.
bool index_exists(const Engine& engine, std::string_view written) {
    const std::string name = to_lower_ascii(read_qualified_name(written).name);
    for (const IndexDef& index : engine.index_defs) {
        if (to_lower_ascii(index.name) == name) return true;
    }
    return false;
}

// PostgreSQL's answer for an object of that kind that does not exist; nothing when it exists
// or its kind is not looked up.
std::optional<QueryResult> missing_object(const Engine& engine, ObjectKind kind,
                                          std::string_view name) {
    switch (kind) {
        case ObjectKind::Relation:
        case ObjectKind::Index:
            // Tables and indexes share one lookup, so either kind of name satisfies ALTER TABLE,
            // ALTER INDEX and the matching COMMENT ON forms.
            if (relation_exists(engine, name) || index_exists(engine, name)) return std::nullopt;
            return QueryResult::error("relation \"" + std::string(name) + "\" does not exist",
                                      "42P01");
        case ObjectKind::Schema:
            if (schema_exists(engine, name)) return std::nullopt;
            return QueryResult::error("schema \"" + std::string(name) + "\" does not exist",
                                      "3F000");
        case ObjectKind::Other:
            return std::nullopt;
    }
    // Reached only by a value outside the enumerators; it counts as not looked up.
    return std::nullopt;
}

// The object name that starts `text`: a possibly qualified, possibly quoted name.
std::string_view object_name(std::string_view text) {
    text = trim(text);
    // Only the length of the result is used, so the returned view points into the caller's text.
    // Stopping at "(" drops an argument list: "f(int)" gives "f".
    return text.substr(0, name_until(text, 0, "(").size());
}

}  // namespace

// Expects the statement already in upper case. The literal " OWNER TO " needs exactly one blank at
// each of its gaps.
bool is_alter_owner(std::string_view upper) {
    return starts_with(upper, "ALTER ") && find_word(upper, "OWNER").has_value() &&
           contains(upper, " OWNER TO ");
}

QueryResult alter_owner(Engine& engine, std::string_view text) {
    // Skips the five letters of ALTER, which is_alter_owner has already matched.
    const std::string_view rest = trim(text.substr(5));
    const auto kind = leading_kind(rest);
    if (!kind || kind->first->tag.empty()) {
        return QueryResult::error("Unsupported: " + std::string(text));
    }
    std::string_view after = trim(rest.substr(kind->second));
    if (const auto words = match_leading_words(after, {"IF", "EXISTS"})) after = trim(after.substr(*words));
    if (const auto words = match_leading_words(after, {"ONLY"})) after = trim(after.substr(*words));
    // Kinds without a lookup pass here, so ALTER FUNCTION succeeds for a name that was never
    // checked.
    if (auto missing = missing_object(engine, kind->first->kind, object_name(after))) {
        return std::move(*missing);
    }
    return QueryResult::command(std::string(kind->first->tag));
}

// The single blank after SEQUENCE is part of the test because alter_sequence_owned_by starts
// reading the name at offset 15, the length of "ALTER SEQUENCE ".
bool is_sequence_owned_by(std::string_view upper) {
    return starts_with(upper, "ALTER SEQUENCE ") && contains(upper, " OWNED BY ");
}

QueryResult alter_sequence_owned_by(Engine& engine, std::string_view text) {
    // Positions found in the masked copy are used to cut the original text, so mask_upper has to
    // keep every character at its offset.
    const std::string upper = mask_upper(text);
    const std::size_t owned = upper.find(" OWNED BY ");
    // In "ALTER SEQUENCE s OWNED BY t.c" the marker is at 16, so one character, "s", is the
    // sequence; the owner starts ten characters further, at 26.
    std::string_view sequence = trim(text.substr(15, owned - 15));
    if (const auto words = match_leading_words(sequence, {"IF", "EXISTS"})) {
        sequence = trim(sequence.substr(*words));
    }
    if (!sequence_exists(engine, sequence)) {
        return QueryResult::error("relation \"" + std::string(sequence) + "\" does not exist",
                                  "42P01");
    }
    // A SERIAL column's own sequence is the column's already.
    SequenceDef* kept = find_named_sequence(engine, sequence);
    const std::string_view owner = trim(text.substr(owned + 10));
    if (iequals_ascii(owner, "NONE")) {
        // Clearing the table name is what detaches the sequence: forget_table_links compares it
        // with the dropped table's name and no longer finds a match.
        if (kept != nullptr) {
            kept->owner_table.clear();
            kept->owner_column.clear();
        }
        return QueryResult::command("ALTER SEQUENCE");
    }
    // table.column, the table possibly schema-qualified.
    const QualifiedName column = read_qualified_name(owner);
    // The part before the column is read a second time to separate the table from its schema.
    const QualifiedName table = read_qualified_name(column.schema);
    const std::optional<std::size_t> at = find_table_named(engine.store(), table.name);
    // An owner written without a dot has no table part and ends here too.
    if (column.schema.empty() || !at) {
        return QueryResult::error("relation \"" + column.schema + "\" does not exist", "42P01");
    }
    const TableDef& def = engine.store().tables[*at];
    for (const ColumnDef& c : def.columns) {
        if (!iequals_ascii(c.name, column.name)) continue;
        // With no record to update, the statement still succeeds, but only after the table and
        // column were found. A record that already had an owner gets the new one in its place.
        if (kept != nullptr) {
            // Stored in lower case because forget_table_links compares with plain equality.
            kept->owner_table = to_lower_ascii(def.name);
            kept->owner_column = to_lower_ascii(c.name);
        }
        return QueryResult::command("ALTER SEQUENCE");
    }
    return QueryResult::error("column \"" + column.name + "\" of relation \"" + table.name +
                                  "\" does not exist",
                              "42703");
}

QueryResult comment_on(Engine& engine, std::string_view text) {
    const std::string upper = mask_upper(text);
    const std::optional<std::size_t> on = match_leading_words(upper, {"COMMENT", "ON"});
    const std::optional<std::size_t> is = find_word(upper, "IS");
    if (!on || !is) return QueryResult::error("syntax error at or near \"COMMENT\"", "42601");
    // For "COMMENT ON TABLE t IS 'x'" this is the text between ON and IS, trimmed to "TABLE t";
    // the value starts two characters after the start of IS.
    const std::string_view target = trim(text.substr(*on, *is - *on));
    const auto kind = leading_kind(target);
    if (!kind) return QueryResult::error("Unsupported: " + std::string(text));
    std::string_view value = trim(text.substr(*is + 2));
    while (!value.empty() && value.back() == ';') value = trim(value.substr(0, value.size() - 1));
    // Stays unset for NULL, which means removal. A value that is neither NULL nor a readable
    // literal is a syntax error, and nothing has been changed by then.
    std::optional<std::string> description;
    if (!iequals_ascii(value, "NULL")) {
        description = read_quoted_literal(value);
        if (!description) return QueryResult::error("syntax error at or near \"IS\"", "42601");
    }
    const std::string_view name = object_name(target.substr(kind->second));
    CommentKey key;
    // COLUMN has kind Other, which missing_object lets through unchecked, so it is handled apart
    // with a lookup of the table part.
    if (kind->first->words == "COLUMN") {
        // [schema.]table.column: the table and its column must exist.
        const QualifiedName column = read_qualified_name(name);
        if (auto missing = missing_object(engine, ObjectKind::Relation, column.schema)) {
            return std::move(*missing);
        }
        // Filed under its table, so forget_comments, which matches on the relation alone, removes
        // it together with the table's own description.
        key = {to_lower_ascii(read_qualified_name(column.schema).name), to_lower_ascii(column.name)};
    } else {
        // The lookup comes before the kind is filtered, so a comment on an unknown schema is an
        // error even though schema comments are not kept.
        if (auto missing = missing_object(engine, kind->first->kind, name)) return std::move(*missing);
        // Only relations are described; other objects' comments are accepted and not kept.
        if (kind->first->kind != ObjectKind::Relation && kind->first->kind != ObjectKind::Index) {
            return QueryResult::command("COMMENT");
        }
        // An empty column part marks the description of the relation itself. The schema qualifier
        // is not part of the key.
        key = {to_lower_ascii(read_qualified_name(name).name), {}};
    }
    // An empty description removes the comment, as NULL does.
    if (description && !description->empty()) {
        // Replaces an earlier description under the same key.
        engine.comments[key] = std::move(*description);
    } else {
        engine.comments.erase(key);
    }
    return QueryResult::command("COMMENT");
}

// Expects a bare name: the keys hold no schema, so a qualified one would match nothing.
void forget_comments(Engine& engine, std::string_view relation) {
    const std::string name = to_lower_ascii(relation);
    std::erase_if(engine.comments, [&](const auto& entry) { return entry.first.relation == name; });
}

void forget_table_links(Engine& engine, std::string_view table) {
    const std::string name = to_lower_ascii(table);
    forget_comments(engine, name);
    // The predicate also removes the descriptions of each sequence it drops. That changes
    // engine.comments, not the container being erased from. Sequences without an owner have an
    // empty owner_table and stay.
    std::erase_if(engine.sequences, [&](const SequenceDef& sequence) {
        if (sequence.owner_table != name) return false;
        forget_comments(engine, read_qualified_name(sequence.name).name);
        return true;
    });
}

}  // namespace kivdb
