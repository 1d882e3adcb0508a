// CREATE TRIGGER and DROP TRIGGER parsing, and the statement that re-creates a trigger.
#include "schema/trigger_catalog.h"

#include <gtest/gtest.h>

namespace kivdb::test {
namespace {

// Reads triggers in two steps: parse_trigger_head takes name, timing, event and table and leaves
// the remainder in `rest`, from which parse_trigger_body gets the SQL to run. The cases cover what
// each step accepts and the exact message for what it refuses. DROP TRIGGER has a parser of its
// own, and the last test feeds the text from create_trigger_text back through both steps.
TEST(TriggerCatalog, ParsesHeadAndBody) {
    struct Case {
        std::string_view text;
        std::string_view name;
        std::string_view table;
        TriggerTiming timing;
        TriggerEvent event;
        std::string_view body;
    };
    // An unquoted trigger name is lowered, T1 to t1, while the table keeps its case as written and
    // loses only its quotes. One literal around the whole body is opened and its doubled quotes
    // undone; trailing semicolons go.
    const Case cases[] = {
        {"CREATE TRIGGER T1 AFTER INSERT ON orders EXECUTE 'INSERT INTO log VALUES (''new'')'", "t1",
         "orders", TriggerTiming::After, TriggerEvent::Insert, "INSERT INTO log VALUES ('new')"},
        {"CREATE TRIGGER t2 before delete on Orders FOR EACH ROW EXECUTE DELETE FROM x;", "t2", "Orders",
         TriggerTiming::Before, TriggerEvent::Delete, "DELETE FROM x"},
        {"CREATE TRIGGER t3 BEFORE UPDATE ON \"Odd\" execute SET NEW.a = 1;;", "t3", "Odd",
         TriggerTiming::Before, TriggerEvent::Update, "SET NEW.a = 1"},
        // Quotes that do not enclose one literal stay: the body is SQL as written.
        {"CREATE TRIGGER t4 AFTER UPDATE ON t EXECUTE 'a' || 'b'", "t4", "t", TriggerTiming::After,
         TriggerEvent::Update, "'a' || 'b'"},
    };
    for (const Case& c : cases) {
        Result<TriggerHead> head = parse_trigger_head(c.text);
        // The body is read from `head->rest`, so a failed head has to end the test here.
        ASSERT_TRUE(head.ok()) << c.text << ": " << head.error();
        EXPECT_EQ(head->name, c.name) << c.text;
        EXPECT_EQ(head->table, c.table) << c.text;
        EXPECT_EQ(head->timing, c.timing) << c.text;
        EXPECT_EQ(head->event, c.event) << c.text;
        Result<std::string> body = parse_trigger_body(head->rest);
        ASSERT_TRUE(body.ok()) << c.text << ": " << body.error();
        EXPECT_EQ(*body, c.body) << c.text;
    }
}

// The message names the first part that does not fit, reading left to right. "INSERT OR UPDATE"
// fails at OR, where ON is expected, because a trigger takes one event; "ONE" shows that ON must
// be a whole word.
TEST(TriggerCatalog, RefusesInStatementOrder) {
    const struct {
        std::string_view text;
        std::string_view message;
    } cases[] = {
        {"CREATE TRIGGER", "CREATE TRIGGER: expected BEFORE or AFTER"},
        {"CREATE TRIGGER t INSTEAD OF INSERT ON v EXECUTE 'x'", "CREATE TRIGGER: expected BEFORE or AFTER"},
        {"CREATE TRIGGER t BEFORE ON v", "CREATE TRIGGER: expected INSERT, UPDATE, or DELETE"},
        {"CREATE TRIGGER t AFTER TRUNCATE ON v", "CREATE TRIGGER: expected INSERT, UPDATE, or DELETE"},
        {"CREATE TRIGGER t AFTER INSERT OR UPDATE ON v", "CREATE TRIGGER: expected ON table_name"},
        {"CREATE TRIGGER t AFTER INSERT ONE v", "CREATE TRIGGER: expected ON table_name"},
    };
    for (const auto& c : cases) {
        Result<TriggerHead> head = parse_trigger_head(c.text);
        ASSERT_FALSE(head.ok()) << c.text;
        EXPECT_EQ(head.error(), c.message) << c.text;
    }
    // Anything but FOR EACH ROW before EXECUTE is refused, and so is "EXECUTEx", since the keyword
    // must stand alone. An empty literal, a blank one, a lone semicolon and no text at all count
    // as an empty body.
    const struct {
        std::string_view rest;
        std::string_view message;
    } bodies[] = {
        {"FOR EACH STATEMENT EXECUTE 'x'", "CREATE TRIGGER: expected EXECUTE 'sql_body'"},
        {"WHEN (a > 1) EXECUTE 'x'", "CREATE TRIGGER: expected EXECUTE 'sql_body'"},
        {"EXECUTEx", "CREATE TRIGGER: expected EXECUTE 'sql_body'"},
        {"EXECUTE ''", "CREATE TRIGGER: empty trigger body"},
        {"EXECUTE ' '", "CREATE TRIGGER: empty trigger body"},
        {"EXECUTE ;", "CREATE TRIGGER: empty trigger body"},
        {"EXECUTE", "CREATE TRIGGER: empty trigger body"},
    };
    for (const auto& c : bodies) {
        Result<std::string> body = parse_trigger_body(c.rest);
        ASSERT_FALSE(body.ok()) << c.rest;
        EXPECT_EQ(body.error(), c.message) << c.rest;
    }
}

TEST(TriggerCatalog, ParsesDropTrigger) {
    // The trigger name is lowered but the table is returned as written, so ORDERS stays in
    // capitals.
    Result<DropTriggerStatement> drop = parse_drop_trigger("DROP TRIGGER if exists T1 on ORDERS;");
    ASSERT_TRUE(drop.ok()) << drop.error();
    EXPECT_EQ(drop->name, "t1");
    EXPECT_EQ(drop->table, "ORDERS");
    EXPECT_TRUE(drop->if_exists);
    // A missing ON, another word in its place and an ON without a table share one message.
    for (std::string_view text : {"DROP TRIGGER t1", "DROP TRIGGER t1 orders", "DROP TRIGGER t1 ON"}) {
        Result<DropTriggerStatement> bad = parse_drop_trigger(text);
        ASSERT_FALSE(bad.ok()) << text;
        EXPECT_EQ(bad.error(), "DROP TRIGGER: expected ON table_name");
    }
}

// The re-created statement parses back to the same trigger, quotes included.
TEST(TriggerCatalog, CreateTextRoundTrips) {
    // The body holds a doubled quote of its own, so writing it as a literal doubles each quote
    // again: 'it''s' becomes ''it''''s''.
    const TriggerDef trigger{"audit_it", "INSERT INTO log VALUES ('it''s', NEW.id)", 3,
                             TriggerTiming::After, TriggerEvent::Delete};
    const std::string text = create_trigger_text(trigger, "Orders");
    EXPECT_EQ(text,
              "CREATE TRIGGER audit_it AFTER DELETE ON Orders EXECUTE "
              "'INSERT INTO log VALUES (''it''''s'', NEW.id)'");
    Result<TriggerHead> head = parse_trigger_head(text);
    ASSERT_TRUE(head.ok());
    EXPECT_EQ(head->timing, trigger.timing);
    EXPECT_EQ(head->event, trigger.event);
    Result<std::string> body = parse_trigger_body(head->rest);
    ASSERT_TRUE(body.ok());
    // Reading must undo exactly one level of doubling; undoing two would turn it''s into it's and
    // break the stored SQL.
    EXPECT_EQ(*body, trigger.body);
}

}  // namespace
}  // namespace kivdb::test
