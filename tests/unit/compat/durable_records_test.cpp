// Tickets and schemas last: replay and the re-log over a checkpoint give back every ticket with
// its id, fields and times, and every schema with its owner and tables.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "answer_steps.h"
#include "compat/ticket_text.h"
#include "persistence/engine_persistence.h"

namespace kivdb::test {
namespace {

class DurableRecords : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kivdb_compat_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        reopen();
    }
    void TearDown() override {
        engine_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    void reopen() {
        engine_.reset();
        engine_ = std::make_unique<Engine>();
        ASSERT_TRUE(attach_persistence(*engine_, dir_));
    }
    void checkpoint() { ASSERT_TRUE(engine_->statement_log->checkpoint(*engine_)); }
    std::vector<std::string> ticket_texts() const {
        std::vector<std::string> texts;
        for (const Ticket& t : engine_->tickets.tickets)
            texts.push_back(ticket_record_statement(t));
        return texts;
    }

    std::filesystem::path dir_;
    std::unique_ptr<Engine> engine_;
};

TEST_F(DurableRecords, TicketsKeepIdsFieldsAndTimes) {
    run_steps_ok(*engine_,
                 {"CREATE TICKET customer='Neil & Co' subject='a  b' site=HQ",
                  "CREATE TICKET customer=B subject=S", "UPDATE TICKET 1 status=resolved"});
    checkpoint();
    run_steps_ok(*engine_, {"CLOSE TICKET 2 visit_notes='it''s done' hours_spent=1.25",
                            "CREATE TICKET customer=C subject=T"});
    // Times written before the restart must come back as they were, not as replay time.
    engine_->tickets.tickets[0].created_at = "2001-02-03 04:05:06";
    run_steps_ok(*engine_, {"UPDATE TICKET 1 SET description=kept"});
    const std::vector<std::string> before = ticket_texts();
    reopen();
    EXPECT_EQ(ticket_texts(), before);
    EXPECT_EQ(engine_->tickets.tickets[0].created_at, "2001-02-03 04:05:06");
    checkpoint();
    reopen();
    EXPECT_EQ(ticket_texts(), before);
    EXPECT_EQ(execute_sql(*engine_, "CREATE TICKET customer=D subject=U").message,
              "TICKET 4 CREATED");
}

TEST_F(DurableRecords, SchemasAndTheirTablesLast) {
    run_steps_ok(*engine_, {"CREATE SCHEMA sales AUTHORIZATION Alice",
                            "CREATE TABLE sales.t (id INTEGER)", "CREATE SCHEMA gone",
                            "CREATE TABLE gone.g (id INTEGER)", "INSERT INTO gone.g VALUES (1)"});
    checkpoint();
    run_steps_ok(*engine_, {"DROP SCHEMA gone CASCADE", "CREATE SCHEMA authorization bob", "BEGIN",
                            "CREATE SCHEMA undone", "ROLLBACK"});
    reopen();
    ASSERT_EQ(engine_->schemas.size(), 3U);
    EXPECT_EQ(engine_->schemas[1].name, "sales");
    EXPECT_EQ(engine_->schemas[1].owner, "alice");
    EXPECT_EQ(engine_->schemas[1].tables, std::vector<std::string>{"t"});
    EXPECT_EQ(engine_->schemas[2].owner, "bob");
    EXPECT_FALSE(find_table_index(engine_->store(), "g"));
    checkpoint();
    reopen();
    ASSERT_EQ(engine_->schemas.size(), 3U);
    EXPECT_EQ(engine_->schemas[1].tables, std::vector<std::string>{"t"});
    EXPECT_EQ(execute_sql(*engine_, "DROP SCHEMA sales").message,
              "Schema 'sales' has tables — use CASCADE");
    EXPECT_FALSE(find_table_index(engine_->store(), "g"));
}

}  // namespace
}  // namespace kivdb::test
