// The statement-handler registry: longest-prefix lookup and the offer made by execute_sql.
#include "registry/module_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "state/engine.h"
#include "statement/execute_sql.h"

namespace kivdb::test {

namespace {

// Checks which module a statement goes to, first by asking the registry directly and then through
// execute_sql. The module used here answers with its tag, the statement text it was handed and the
// message of a nested statement, so one string shows the routing, the trimming and the re-entry
// rule together. If the nested statement reached the module again, the calls would never end.
class TagModule : public StatementModule {
  public:
    explicit TagModule(std::string tag) : tag_(std::move(tag)) {}
    std::string name() const override { return tag_; }
    std::string version() const override { return "1.0"; }
    QueryResult execute(Engine& engine, std::string_view statement,
                        StatementLog* /*log*/) override {
        // A module running a statement of its own sees no registry: no re-entry.
        const QueryResult inner = execute_sql(engine, "WIDGET 2");
        return QueryResult::command(tag_ + ":" + std::string(statement) + ":" + inner.message);
    }

  private:
    std::string tag_;
};

}  // namespace

TEST(ModuleRegistry, LongestPrefixFollowedByASeparatorWins) {
    ModuleRegistry registry;
    registry.register_module(std::make_unique<TagModule>("create"), {"CREATE"});
    registry.register_module(std::make_unique<TagModule>("widget"), {"CREATE WIDGET"});
    // The numbers are registration positions: 0 for CREATE, 1 for CREATE WIDGET. CREATE WIDGETS
    // falls back to 0 because an S follows the longer prefix. A blank, a newline, an opening
    // bracket or the end of the text closes a prefix, but a tab does not.
    const struct {
        std::string_view key;
        std::optional<std::size_t> module;
    } cases[] = {
        {"CREATE WIDGET W", 1},        {"CREATE WIDGETS", 0},           {"CREATE(X)", 0},
        {"CREATE WIDGET", 1},          {"CREATE\tTHING", std::nullopt}, {"CREATE\nTHING", 0},
        {"DROP WIDGET", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(registry.find_module(c.key), c.module) << c.key;
}

TEST(ModuleRegistry, ClaimedStatementsBypassTheDispatch) {
    Engine engine;
    engine.module_registry.register_module(std::make_unique<TagModule>("w"), {"WIDGET"});
    // Outer blanks and semicolons are gone when the module sees the text, and the prefix matches
    // in lower case while the text keeps its own case.
    const QueryResult claimed = execute_sql(engine, "  widget 1;; ");
    EXPECT_TRUE(claimed.ok);
    EXPECT_EQ(claimed.message, "w:widget 1:syntax error at or near \"WIDGET\"");
    EXPECT_FALSE(engine.module_registry.empty());
    EXPECT_EQ(execute_sql(engine, "GADGET 1").message, "syntax error at or near \"GADGET\"");
}

}  // namespace kivdb::test
