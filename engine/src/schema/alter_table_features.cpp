// The feature clauses of ALTER TABLE. The marks are kept by lower-cased table name; the other
// clauses are accepted and change nothing (no history kept, no partition changed, nothing
// encrypted or verified).
#include "schema/alter_table_features.h"

#include <array>
#include <string>

#include "core/quoting.h"
#include "core/scanners.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "crypto/field_dna.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// What a clause does to the table's marks; `masked` is mask_upper of `clause`.
using Mark = void (*)(AlterTarget& target, const std::string& table, std::string_view clause,
                      std::string_view masked);

void no_effect(AlterTarget&, const std::string&, std::string_view, std::string_view) {}

void dna_protect_table(AlterTarget& target, const std::string& table, std::string_view clause,
                       std::string_view masked) {
    std::string column;
    if (const std::size_t at = masked.find("ALTER COLUMN "); at != std::string_view::npos) {
        const std::vector<std::string_view> words = split_words(clause.substr(at + 13));
        if (!words.empty()) column = to_lower_ascii(unquote_name(words.front()));
    }
    if (contains(masked, "DROP DNA")) {
        std::erase_if(target.engine.dna_columns, [&](const auto& mark) {
            return mark.first == table && mark.second == column;
        });
        return;
    }
    protect_dna_column(target.engine, table, column);
}

void in_memory(AlterTarget& target, const std::string& table, std::string_view, std::string_view) {
    target.engine.access.inmemory_tables.insert(table);
}

void encrypt(AlterTarget& target, const std::string& table, std::string_view, std::string_view) {
    target.engine.immutable_tables.insert("__tde__" + table);
}

void decrypt(AlterTarget& target, const std::string& table, std::string_view, std::string_view) {
    target.engine.immutable_tables.erase("__tde__" + table);
}

struct FeatureClause {
    std::string_view word;  // the clause matches when the upper-cased clause contains it
    Mark mark;
};

// Tested in order; the first word the clause contains decides.
constexpr std::array<FeatureClause, 12> kTableClauses{{
    {"FLASHBACK ARCHIVE", no_effect},
    {"DNA PROTECTED", dna_protect_table},
    {"WATCHES", no_effect},
    {"LISTENS", no_effect},
    {"TRUST CHAIN", no_effect},
    {"RESONATES WITH", no_effect},
    {"SPLIT PARTITION", no_effect},
    {"MERGE PARTITION", no_effect},  // also MERGE PARTITIONS
    {"EXCHANGE PARTITION", no_effect},
    {"INMEMORY", in_memory},
    {"ENCRYPT", encrypt},
    {"DECRYPT", decrypt},
}};

constexpr std::array<std::string_view, 6> kColumnClausesWithoutEffect{
    "WATCHES", "LISTENS", "TRUST CHAIN", "RESONATES WITH", "SET DECRYPTED", "DROP ENCRYPTED",
};

}  // namespace

std::optional<QueryResult> alter_table_feature(AlterTarget& target, std::string_view clause) {
    const std::string masked = mask_upper(clause);
    for (const FeatureClause& feature : kTableClauses) {
        if (!contains(masked, feature.word)) continue;
        feature.mark(target, to_lower_ascii(target.name), clause, masked);
        return altered();
    }
    return std::nullopt;
}

std::optional<QueryResult> alter_column_feature(AlterTarget& target, std::string_view column,
                                                std::string_view rest) {
    const std::string masked = mask_upper(rest);
    if (contains(masked, "DNA PROTECTED")) {
        protect_dna_column(target.engine, to_lower_ascii(target.name), to_lower_ascii(column));
        return altered();
    }
    for (std::string_view word : kColumnClausesWithoutEffect) {
        if (contains(masked, word)) return altered();
    }
    return std::nullopt;
}

}  // namespace kivdb
