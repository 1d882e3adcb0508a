// Trigger bodies: the literals that row values become, NEW./OLD. substitution and the cutting
// of a body into statements.
#include "dml/trigger_firing.h"

#include <gtest/gtest.h>

#include <limits>

#include "dml/value_input.h"

namespace kivdb::test {
namespace {

TEST(TriggerFiring, ValuesBecomeLiteralsThatCannotChangeTheStatement) {
    const struct {
        Value value;
        std::string_view literal;
    } cases[] = {
        {Value::null(), "NULL"},
        {Value::text_value("NULL"), "'NULL'"},
        {Value::text_value("O'Brien"), "'O''Brien'"},
        {Value::text_value(""), "''"},
        {Value::text_value("42"), "'42'"},  // a text stays a text
        {Value::integer(42), "42"},
        {Value::integer(-5), "(-5)"},  // "0-" before it must not make "--"
        {Value::numeric_scaled(1250, 2), "12.50"},
        {Value::boolean(true), "TRUE"},
        {Value::float_value(std::numeric_limits<double>::infinity()), "'Infinity'"},
        {parse_value("2024-01-05", ValueType::Date), "'2024-01-05'"},
    };
    for (const auto& c : cases) EXPECT_EQ(sql_literal(c.value), c.literal) << c.literal;
}

TEST(TriggerFiring, SubstitutesReferencesOutsideLiteralsOnly) {
    const RowImage new_image{{"id", "7"}, {"id2", "8"}, {"name", "'a''b'"}};
    const RowImage old_image{{"id", "6"}};
    const struct {
        std::string_view body;
        std::string_view expected;
    } cases[] = {
        {"INSERT INTO a VALUES (NEW.id, 'x')", "INSERT INTO a VALUES (7, 'x')"},
        {"INSERT INTO a VALUES (new.id, New.id, OLD.id, old.id)", "INSERT INTO a VALUES (7, 7, 6, 6)"},
        // The whole name is matched: id2 is not id followed by "2".
        {"SELECT NEW.id2, NEW.id", "SELECT 8, 7"},
        // Names are matched as stored (lower case); unknown names stay as written.
        {"SELECT NEW.ID, NEW.nosuch, OLD.name", "SELECT NEW.ID, NEW.nosuch, OLD.name"},
        // Inside literals, quoted names and comments nothing is replaced.
        {"SELECT 'NEW.id', \"NEW.id\", NEW.name -- NEW.id", "SELECT 'NEW.id', \"NEW.id\", 'a''b' -- NEW.id"},
        {"SELECT 'it''s NEW.id' || NEW.id /* OLD.id */", "SELECT 'it''s NEW.id' || 7 /* OLD.id */"},
        // A reference starts a word.
        {"SELECT RENEW.id, t.new.id", "SELECT RENEW.id, t.new.id"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(substitute_row_references(c.body, new_image, old_image), c.expected) << c.body;
    }
}

TEST(TriggerFiring, CutsBodiesAtSemicolonsOutsideLiterals) {
    const struct {
        std::string_view body;
        std::vector<std::string> statements;
    } cases[] = {
        {"INSERT INTO a VALUES (1); DELETE FROM b", {"INSERT INTO a VALUES (1)", "DELETE FROM b"}},
        {"INSERT INTO a VALUES ('x;y'); ;  ", {"INSERT INTO a VALUES ('x;y')"}},
        {"SELECT 'it''s;' ; SELECT \";\"", {"SELECT 'it''s;'", "SELECT \";\""}},
        {";;", {}},
        {"SELECT 'never closed; still one", {"SELECT 'never closed; still one"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_trigger_statements(c.body), c.statements) << c.body;
}

}  // namespace
}  // namespace kivdb::test
