// Row effects: the record keeps every value field exactly, and the effects of a statement taken
// on one engine make another engine in the same state end equal to it.
#include "dml/row_effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dml/row_effects_record.h"
#include "dml/row_effects_statement.h"
#include "state/engine.h"
#include "statement/execute_sql.h"

namespace kivdb::test {
namespace {

// A Value whose fields are each set to something a careless codec would alter. The text needs its
// explicit length of 4, because building a string from a plain literal would stop at the NUL and
// keep only "a". The byte 0xff can't occur in valid UTF-8, and 65535 needs all sixteen bits of an
// unsigned 16-bit number.
Value with_all_fields() {
    Value v = Value::typed_int(-123456789012345, ValueType::Interval);
    v.float_val = -0.0;
    v.text = std::string("a\0b\xff", 4);  // bytes, not UTF-8
    v.scale = 65535;
    return v;
}

TEST(RowEffects, RecordKeepsEveryValueField) {
    Value typed_null = Value::null();
    typed_null.value_type = ValueType::Uuid;
    RowEffects effects;
    effects.preludes = {"ALTER TABLE t ADD COLUMN c INTEGER", "CREATE INDEX t_c ON t (c)"};
    TableEffects table;
    table.table = "t\xc3\xa9";
    table.columns = 3;
    // The NaN sits in this row because NaN never equals itself. That is why the added row is
    // checked cell by cell below, while the removed and changed rows are compared whole.
    table.added = {{with_all_fields(), typed_null,
                    Value::float_value(std::numeric_limits<double>::quiet_NaN())}};
    table.removed = {{Value::integer(std::numeric_limits<std::int64_t>::min()),
                      Value::text_value(""), Value::numeric_scaled(-1250, 2)}};
    table.changed = {{{Value::boolean(true), Value::null(), Value::null()},
                      {Value::boolean(false), Value::text_value("x"), Value::null()}}};
    table.serials = {{0, 42}};
    effects.tables = {table};
    // The two entries cover a negative number, the largest 64-bit integer and both states of the
    // flag, so neither a lost sign nor a flag fixed at one value would pass.
    effects.sequences = {{"s", -7, true}, {"t", std::numeric_limits<std::int64_t>::max(), false}};

    const std::string record = encode_row_effects(effects);
    ASSERT_TRUE(is_row_effects_record(record));
    Result<RowEffects> back = decode_row_effects(record);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->preludes, effects.preludes);
    ASSERT_EQ(back->tables.size(), 1u);
    const TableEffects& t = back->tables[0];
    EXPECT_EQ(t.table, table.table);
    EXPECT_EQ(t.added[0][0], with_all_fields());
    // As doubles, -0.0 == 0.0 holds, so an equality check can pass even when the sign was lost;
    // only the sign bit tells the two apart.
    EXPECT_TRUE(std::signbit(t.added[0][0].float_val));
    EXPECT_TRUE(t.added[0][1].is_null);
    // A NULL keeps its type through the record: this cell must come back as a Uuid NULL, not as a
    // plain one.
    EXPECT_EQ(t.added[0][1].value_type, ValueType::Uuid);
    EXPECT_TRUE(std::isnan(t.added[0][2].float_val));
    EXPECT_EQ(t.removed, table.removed);
    EXPECT_EQ(t.changed, table.changed);
    EXPECT_EQ(t.serials, table.serials);
    EXPECT_EQ(back->sequences, effects.sequences);

    // A record cut anywhere is refused, never read as a shorter one.
    for (std::size_t cut = 0; cut < record.size(); ++cut) {
        // The cuts run from the empty string up to one byte short of the full record, so even a
        // cut that falls between two complete parts has to be noticed.
        EXPECT_FALSE(decode_row_effects(std::string_view(record).substr(0, cut)).ok()) << cut;
    }
}

// The bytes are put together by hand instead of by encode_row_effects, which pins the version 1
// layout that the decoder has to go on reading. '\x05' is the length of "DROP " with its trailing
// space. It stays a separate character because in "\x05DROP" the D would be taken as another hex
// digit of the escape.
TEST(RowEffects, VersionOneRecordReadsItsOnePrelude) {
    // marker, version 1, one prelude without a count, no table, no sequence
    const std::string with_prelude = std::string(kRowEffectsMarker) + '\1' + '\x05' + "DROP " +
                                     '\0' + '\0';
    Result<RowEffects> back = decode_row_effects(with_prelude);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->preludes, std::vector<std::string>{"DROP "});
    // In version 1 a prelude of length 0 means there is none, so it decodes to an empty list and
    // not to a list holding one empty string.
    const std::string without = std::string(kRowEffectsMarker) + '\1' + '\0' + '\0' + '\0';
    back = decode_row_effects(without);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_TRUE(back->preludes.empty());
    // Apart from the version byte this equals the record accepted just above, so the version alone
    // causes the refusal.
    EXPECT_FALSE(decode_row_effects(std::string(kRowEffectsMarker) + '\3' + '\0' + '\0' + '\0').ok());
}

// Turns a table into one string, so that two engines can be compared with a single equality and a
// mismatch prints both contents. The "|" after each cell keeps the cells "ab", "c" distinct from
// "a", "bc".
std::string rows_of(Engine& engine, std::string_view table) {
    QueryResult result = execute_sql(engine, "SELECT * FROM " + std::string(table) + " ORDER BY 1");
    std::string text;
    for (const auto& row : result.rows) {
        for (const auto& cell : row) text += cell + "|";
        text += "\n";
    }
    return text;
}

// Both engines start from the same statements, then only the live one runs each write and the copy
// receives its encoded effects. Most writes use random(), so running the SQL again on the copy
// would give other values; equal tables show that the values themselves were carried over. The
// copy is never reset, so each step also relies on the earlier ones having left it equal.
TEST(RowEffects, EffectsTakenOnOneEngineRepeatOnAnother) {
    Engine live;
    Engine copy;
    for (Engine* engine : {&live, &copy}) {
        for (const char* sql :
             {"CREATE TABLE k (id INTEGER PRIMARY KEY, v DOUBLE PRECISION)",
              "CREATE TABLE n (a INTEGER, b TEXT)", "INSERT INTO k VALUES (1, 0), (2, 0), (3, 0)",
              "INSERT INTO n VALUES (1, 'x'), (1, 'x'), (2, 'y')"}) {
            ASSERT_TRUE(execute_sql(*engine, sql).ok) << sql;
        }
    }
    // Table n goes from (1,x), (1,x), (2,y) to just (2,y) after the delete, which has to remove
    // both identical rows. The insert then adds a row with a = 12, and the last update makes the
    // two rows 3 and 13.
    const char* writes[] = {
        "UPDATE k SET v = random()",
        "DELETE FROM n WHERE a = 1 AND random() < 2",  // identical rows, no key
        "INSERT INTO n SELECT a + 10, md5(random()::text) FROM n",
        "DELETE FROM k WHERE id = 2",
        "UPDATE n SET a = a + 1",  // each row found by its values before the statement
    };
    for (const char* sql : writes) {
        ASSERT_TRUE(execute_sql(live, "BEGIN").ok);
        // The order matters: the baseline is taken inside the transaction before the write, and
        // the effects are captured against it after the write but before COMMIT.
        const EffectsBaseline baseline = effects_baseline(live);
        ASSERT_TRUE(execute_sql(live, sql).ok) << sql;
        std::optional<RowEffects> effects = capture_row_effects(live, baseline);
        ASSERT_TRUE(execute_sql(live, "COMMIT").ok);
        ASSERT_TRUE(effects) << sql;
        QueryResult applied = run_row_effects(copy, encode_row_effects(*effects));
        ASSERT_TRUE(applied.ok) << sql << ": " << applied.message;
        // Both tables are compared after each write, so a change that lands in the wrong table
        // shows up too.
        EXPECT_EQ(rows_of(copy, "k"), rows_of(live, "k")) << sql;
        EXPECT_EQ(rows_of(copy, "n"), rows_of(live, "n")) << sql;
    }
    // Schema statements that rewrote a table, with row changes elsewhere: the statements run
    // again, the rewritten table takes the live rows, and the other table its changes.
    ASSERT_TRUE(execute_sql(live, "BEGIN").ok);
    const EffectsBaseline schema_baseline = effects_baseline(live);
    // The random() default is what makes the ALTER hard to repeat: run again on the copy it draws
    // other numbers for column c, so the live rows of n have to replace them.
    const std::vector<std::string> schema = {
        "ALTER TABLE n ADD COLUMN c DOUBLE PRECISION DEFAULT random()",
        "CREATE TABLE fresh (id INTEGER, r DOUBLE PRECISION)", "CREATE INDEX n_a ON n (a)"};
    for (const std::string& sql : schema) ASSERT_TRUE(execute_sql(live, sql).ok) << sql;
    // One write goes to the table just created and one to a table that no schema statement
    // touched.
    for (const char* sql : {"INSERT INTO fresh VALUES (1, random())", "UPDATE k SET v = random()"}) {
        ASSERT_TRUE(execute_sql(live, sql).ok) << sql;
    }
    const std::optional<std::size_t> altered = find_table_index(live.store(), "n");
    ASSERT_TRUE(altered);
    // Only n is passed as rewritten. The rows of fresh and k must therefore reach the copy as
    // changes measured against the baseline.
    const RowEffects rewritten = schema_effects(live, schema_baseline, schema, {*altered});
    ASSERT_TRUE(execute_sql(live, "COMMIT").ok);
    QueryResult replayed = run_row_effects(copy, encode_row_effects(rewritten));
    ASSERT_TRUE(replayed.ok) << replayed.message;
    for (const char* table : {"k", "n", "fresh"}) {
        EXPECT_EQ(rows_of(copy, table), rows_of(live, table)) << table;
    }
    // An engine not in the state the effect was taken in refuses it whole.
    ASSERT_TRUE(execute_sql(live, "BEGIN").ok);
    const EffectsBaseline baseline = effects_baseline(live);
    ASSERT_TRUE(execute_sql(live, "UPDATE k SET v = random()").ok);
    std::optional<RowEffects> effects = capture_row_effects(live, baseline);
    ASSERT_TRUE(execute_sql(live, "COMMIT").ok);
    // The captured update expects row 3 as it was on both engines. Since random() gives no
    // negative number, -1 is sure to differ from that old value, and the row can't be found.
    ASSERT_TRUE(execute_sql(copy, "UPDATE k SET v = -1 WHERE id = 3").ok);
    const std::string before = rows_of(copy, "k");
    QueryResult refused = run_row_effects(copy, encode_row_effects(*effects));
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.message.find("no row of \"k\" holds"), std::string::npos) << refused.message;
    // By now k holds ids 1 and 3, and row 1 still matches the effect. An unchanged table shows
    // that row 1 was not updated on its own before the refusal.
    EXPECT_EQ(rows_of(copy, "k"), before);
}

}  // namespace
}  // namespace kivdb::test
