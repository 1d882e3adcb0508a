// Access control: the table privilege check for a current user other than admin, and the
// survival of accounts, grants, policies and marks over checkpoints with no password in clear.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../persistence/attached_engine.h"
#include "../persistence/temp_dir.h"
#include "crypto/scram_verifier.h"
#include "persistence/engine_persistence.h"
#include "persistence/relog_registry.h"
#include "run_statements.h"
#include "schema/access_catalog.h"
#include "schema/privileges.h"
#include "state/engine.h"
#include "statement/execute_sql.h"

namespace kivdb::test {
namespace {

// "" when allowed, else the refusal's message.
std::string check(const Engine& engine, const char* table, const char* privilege) {
    // The user is not an argument: it is taken from engine.current_user, which a caller sets
    // beforehand.
    const auto refused = check_table_privilege(engine, table, privilege);
    return refused ? refused->message : "";
}

// Runs the account listing and joins the cells of each row with one blank, as in "bob f t f" for a
// name and three flags. The rows keep the order of the result, so comparisons also check the
// order. A failed listing is reported but does not stop the test.
std::vector<std::string> listed_users(Engine& engine) {
    const QueryResult r = execute_sql(engine, "\\du");
    EXPECT_TRUE(r.ok) << r.message;
    std::vector<std::string> lines;
    for (const ResultRow& row : r.rows) {
        std::string line;
        // The blank depends on the line being non-empty so far, so an empty first cell would leave
        // no leading blank.
        for (const std::string& cell : row) line += (line.empty() ? "" : " ") + cell;
        lines.push_back(line);
    }
    return lines;
}

TEST(AccessControl, ListsAccountsWithTheirFlags) {
    Engine engine;
    // Names are stored in lower case, and a user is created with login allowed unless NOLOGIN is
    // given. Dave starts without login and gains it with CREATEDB, ending as f t t.
    run_all(engine, {"CREATE USER Bob WITH PASSWORD 'x'", "CREATE USER frank",
                     "CREATE USER dave NOSUPERUSER NOLOGIN", "CREATE ROLE erin SUPERUSER",
                     "ALTER USER dave LOGIN CREATEDB", "ALTER USER frank RENAME TO fred"});
    const QueryResult r = execute_sql(engine, "\\DU");
    ASSERT_EQ(r.columns.size(), 4u);
    EXPECT_EQ(r.columns[0].name, "username");
    EXPECT_EQ(r.columns[3].name, "can_create_db");
    EXPECT_EQ(r.columns[1].oid, 16);
    // Five rows come from four created accounts, since a new engine already holds admin.
    EXPECT_EQ(r.message, "SELECT 5");
    // The order is that of creation, and a rename keeps the place: frank was made second, so fred
    // stands before dave.
    EXPECT_EQ(listed_users(engine),
              (std::vector<std::string>{"admin t t t", "bob f t f", "fred f t f", "dave f t t",
                                        "erin t t f"}));
}

TEST(AccessControl, TablePrivilegeCheck) {
    Engine engine;
    // The REVOKE takes one privilege out of GRANT ALL, so frank must keep DELETE on t while losing
    // INSERT.
    run_all(engine, {"CREATE TABLE orders (id INTEGER)", "CREATE TABLE items (id INTEGER)",
                     "CREATE TABLE t (id INTEGER)", "CREATE USER bob", "CREATE USER root SUPERUSER",
                     "CREATE USER frank", "GRANT SELECT ON orders TO bob",
                     "GRANT SELECT, UPDATE ON items TO bob", "GRANT ALL ON t TO frank",
                     "REVOKE INSERT ON t FROM frank"});
    struct Case {
        const char* user;
        const char* table;
        const char* privilege;
        const char* refusal;  // "" when allowed
    };
    // The tables named anything and other are never created. A superuser passes without the table
    // having to exist, and bob is told about the missing privilege, not about a missing table. For
    // ghost the unknown user is reported instead of a privilege.
    const Case cases[] = {
        {"admin", "anything", "DELETE", ""},
        {"root", "anything", "DELETE", ""},
        {"bob", "orders", "SELECT", ""},
        {"bob", "Orders", "SELECT", ""},  // names compare case-insensitively
        {"bob", "items", "UPDATE", ""},
        {"bob", "orders", "INSERT",
         "permission denied for table orders: user 'bob' lacks INSERT privilege"},
        {"bob", "other", "SELECT",
         "permission denied for table other: user 'bob' lacks SELECT privilege"},
        {"frank", "t", "DELETE", ""},
        {"frank", "t", "INSERT",
         "permission denied for table t: user 'frank' lacks INSERT privilege"},
        {"ghost", "t", "SELECT", "permission denied: unknown user 'ghost'"},
    };
    for (const Case& c : cases) {
        // The name is simply assigned, with no login or lookup, which is how ghost can become the
        // current user.
        engine.current_user = c.user;
        EXPECT_EQ(check(engine, c.table, c.privilege), c.refusal) << c.user << " " << c.table;
    }
}

TEST(AccessControl, ExecutorsAskForThePrivilege) {
    Engine engine;
    run_all(engine, {"CREATE TABLE orders (id INTEGER)", "INSERT INTO orders VALUES (1)",
                     "CREATE USER bob", "GRANT SELECT ON orders TO bob"});
    // The switch comes after the setup, because bob holds SELECT only and could not create the
    // table or fill it.
    engine.current_user = "bob";
    EXPECT_TRUE(execute_sql(engine, "SELECT id FROM orders").ok);
    // Bob may read orders, so the MERGE statements, which use it as source and target, are refused
    // for their action and not for their source. The single row matches itself, so the NOT MATCHED
    // branch would insert nothing; the privilege is asked for whatever the rows turn out to be.
    const struct {
        const char* sql;
        const char* word;
    } refused[] = {
        {"INSERT INTO orders VALUES (2)", "INSERT"},
        {"UPDATE orders SET id = 3", "UPDATE"},
        {"DELETE FROM orders", "DELETE"},
        {"MERGE INTO orders o USING orders s ON o.id = s.id WHEN MATCHED THEN DELETE", "DELETE"},
        {"MERGE INTO orders o USING orders s ON o.id = s.id WHEN NOT MATCHED THEN INSERT "
         "VALUES (s.id)",
         "INSERT"},
    };
    for (const auto& c : refused) {
        const QueryResult r = execute_sql(engine, c.sql);
        EXPECT_FALSE(r.ok) << c.sql;
        EXPECT_EQ(r.message, std::string("permission denied for table orders: user 'bob' lacks ") +
                                 c.word + " privilege");
    }
    engine.current_user = "admin";
    // Dropping a table takes its grants along. The new table has the same name, and without this
    // bob's old SELECT would open it to him.
    run_all(engine, {"DROP TABLE orders", "CREATE TABLE orders (id INTEGER)"});
    engine.current_user = "bob";
    EXPECT_FALSE(execute_sql(engine, "SELECT id FROM orders").ok);
}

TEST(AccessControl, VerifierKeptAndPasswordNeverInClear) {
    TempDir dir;
    const std::string password = "Plain-Pass-4711";
    {
        auto engine = attached(dir);
        // Bob's password is written in quotes and carol's bare, so the file scan at the end covers
        // both spellings.
        run_all(*engine,
                {"CREATE TABLE orders (id INTEGER)",
                 "CREATE USER bob WITH PASSWORD '" + password + "'", "CREATE USER carol",
                 "ALTER USER carol PASSWORD " + password, "GRANT SELECT ON orders TO bob"});
        // The statements must be on disk before this engine goes out of scope, since the next
        // block starts from the same directory.
        ASSERT_TRUE(flush_log(*engine).ok());
    }
    // Kept outside the block as a copy, to compare with the account found after the next attach.
    std::string verifier;
    {
        auto engine = attached(dir);
        const UserAccount* bob = find_user_account(*engine, "bob");
        ASSERT_NE(bob, nullptr);
        ASSERT_TRUE(bob->password.has_value());
        EXPECT_TRUE(is_scram_verifier(*bob->password)) << *bob->password;
        verifier = *bob->password;
        // With the checkpoint taken, the third attach shows whether the account, verifier and
        // grant survive being written out that way and not just a replay of the log.
        ASSERT_TRUE(checkpoint_now(*engine).ok());
    }
    auto engine = attached(dir);
    const UserAccount* bob = find_user_account(*engine, "bob");
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->password, verifier);  // the same salt and keys, not a new derivation
    EXPECT_EQ(bob->grants.at("orders"), std::vector<std::string>{"SELECT"});
    ASSERT_NE(find_user_account(*engine, "carol"), nullptr);
    // Walks the directory and its subdirectories and searches the raw bytes of each regular file.
    // Both accounts were given the same password, so one search serves for the two.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        if (!entry.is_regular_file()) continue;
        EXPECT_EQ(slurp(entry.path()).find(password), std::string::npos) << entry.path();
    }
}

// "role | expression" per policy of the table.
std::vector<std::string> policies_of(const Engine& engine, const std::string& table) {
    // The name is looked up as given, and the catalog keys are in lower case, so callers pass
    // accounts and not Accounts. A table with no entry gives an empty list.
    std::vector<std::string> out;
    const auto& all = access_records(engine).rls_policies;
    if (const auto found = all.find(table); found != all.end()) {
        for (const RlsPolicy& p : found->second) out.push_back(p.role + " | " + p.expression);
    }
    return out;
}

TEST(AccessControl, PolicyCatalog) {
    Engine engine;
    // The statements run in order on one catalog, each building on those before it. The policies p
    // and s have role alice, q and r default to public, and a missing USING becomes true. For
    // ADD_POLICY the policy name is stored as the role and the function as f(). The name
    // drop_policy_x contains the words of the other call and must still be read as an addition.
    const struct {
        const char* sql;
        const char* tag;
    } cases[] = {
        {"CREATE POLICY p ON accounts FOR SELECT TO Alice USING (owner = current_user)",
         "CREATE POLICY p on accounts"},
        {"CREATE POLICY q ON Accounts USING ((a) = (b))", "CREATE POLICY q on accounts"},
        {"CREATE POLICY r ON accounts", "CREATE POLICY r on accounts"},
        {"DROP POLICY q ON ACCOUNTS", "DROP POLICY"},
        {"BEGIN DBMS_RLS.ADD_POLICY(object_name => 'Accounts', policy_name => 'drop_policy_x', "
         "policy_function => 'f'); END;",
         "DBMS_RLS.ADD_POLICY"},
        {"CREATE POLICY s ON accounts TO alice", "CREATE POLICY s on accounts"},
        {"BEGIN DBMS_RLS.DROP_POLICY(object_name => 'accounts', policy_name => 'alice'); END;",
         "DBMS_RLS.DROP_POLICY"},
    };
    for (const auto& c : cases) {
        const QueryResult r = execute_sql(engine, c.sql);
        EXPECT_TRUE(r.ok) << c.sql << ": " << r.message;
        EXPECT_EQ(r.message, c.tag);
    }
    // q went alone; DBMS_RLS.DROP_POLICY took every entry whose role is alice.
    EXPECT_EQ(policies_of(engine, "accounts"),
              (std::vector<std::string>{"public | true", "drop_policy_x | f()"}));
    // No statement here enables row security by name; adding policies is enough to list the table.
    EXPECT_TRUE(rls_enabled_tables(engine).contains("accounts"));
    // The entry drop_policy_x still stands in rls_policies, so an empty map here shows that the
    // two stores are filled separately.
    EXPECT_TRUE(access_records(engine).dbms_rls_policies.empty());
}

TEST(AccessControl, FeatureMarks) {
    Engine engine;
    run_all(engine,
            {"CREATE TABLE Orders (id INTEGER, card TEXT)", "ALTER TABLE Orders DNA PROTECTED",
             "ALTER TABLE orders ALTER COLUMN Card DNA PROTECTED", "ALTER TABLE ORDERS ENCRYPT",
             "ALTER TABLE orders SPLIT PARTITION p1 AT (100)"});
    using Mark = std::pair<std::string, std::string>;
    // A mark on the whole table is a pair with an empty column name. Names are in lower case
    // whatever the statement wrote, and the pairs keep statement order.
    EXPECT_EQ(engine.dna_columns, (std::vector<Mark>{{"orders", ""}, {"orders", "card"}}));
    // Encryption has no field of its own: it is an entry in immutable_tables under the table name
    // with a prefix, and DECRYPT removes that entry.
    EXPECT_TRUE(engine.immutable_tables.contains("__tde__orders"));
    run_all(engine, {"ALTER TABLE orders DECRYPT"});
    EXPECT_FALSE(engine.immutable_tables.contains("__tde__orders"));
}

TEST(AccessControl, RelogRecreatesEveryRecord) {
    Engine engine;
    run_all(engine,
            {"CREATE TABLE accounts (id INTEGER, owner TEXT)", "CREATE USER dave NOLOGIN CREATEDB",
             "ALTER USER dave VALID UNTIL '2030-01-01'", "GRANT SELECT ON accounts TO dave",
             "CREATE POLICY p ON accounts FOR SELECT TO Alice USING ((a) = (b))",
             "BEGIN DBMS_RLS.ADD_POLICY(object_name => 'T', policy_name => 'P', "
             "policy_function => 'f', sec_relevant_cols => 'a, B,'); END;",
             "ALTER TABLE t DISABLE ROW LEVEL SECURITY",
             "ALTER TABLE accounts ENABLE ROW LEVEL SECURITY", "ALTER TABLE accounts ENCRYPT",
             "ALTER TABLE accounts ALTER COLUMN owner DNA PROTECTED"});
    Engine replayed;  // as after loading the checkpoint, which holds the tables
    run_all(replayed, {"CREATE TABLE accounts (id INTEGER, owner TEXT)"});
    // The records travel as SQL text: one engine writes the statements that would recreate them,
    // and the other runs them.
    run_all(replayed, relog_schema_objects(engine));
    // Writing the statements out again from the copy must give the same list in the same order, so
    // a record lost or changed by the replay shows up here.
    EXPECT_EQ(relog_schema_objects(replayed), relog_schema_objects(engine));
    const AccessRecords& records = access_records(replayed);
    // Only the outer brackets of USING are removed. The first and last bracket of what is left do
    // not belong together, and stripping once more would break the expression.
    EXPECT_EQ(records.rls_policies.at("accounts").front().expression, "(a) = (b)");
    EXPECT_EQ(records.dbms_rls_policies.at("t.p").size(), 3u);
    // Table t was disabled after its policy was added, so the replay must end with the same set
    // and not leave t enabled by adding the policy again.
    EXPECT_EQ(rls_enabled_tables(replayed), rls_enabled_tables(engine));
    EXPECT_EQ(replayed.dna_columns, engine.dna_columns);
    EXPECT_TRUE(replayed.immutable_tables.contains("__tde__accounts"));
}

}  // namespace
}  // namespace kivdb::test
