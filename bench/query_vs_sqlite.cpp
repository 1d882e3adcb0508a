// Query execution against SQLite on the same data, in one run: a point SELECT, a filtered
// scan of the orders (100,000 unless the first argument says how many), GROUP BYs to a few
// and to 1,000 groups, and a two-table hash join. Prints the time per statement of each
// engine and their ratio. Run the release build: build/release/bench/query_vs_sqlite [rows].
//
// Our tables are filled through the table store directly, so only the queries are timed;
// SQLite gets the same rows from a generated script and is timed with its own `.timer`.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine_runs.h"

namespace {

using bench::Bench;
using bench::next;

constexpr int kDefaultOrders = 100'000;
constexpr int kCustomers = 1'000;
const char* const kStatuses[] = {"open", "closed", "held", "void"};
const char* const kRegions[] = {"north", "south", "east", "west", "centre"};

struct Order {
    int id, customer;
    std::int64_t cents;
    const char* status;
};

std::vector<Order> make_orders(int count) {
    std::uint64_t seed = 88172645463325252ULL;
    std::vector<Order> orders;
    for (int i = 1; i <= count; ++i) {
        orders.push_back({i, static_cast<int>(next(seed) % kCustomers) + 1,
                          static_cast<std::int64_t>(next(seed) % 100'000),
                          kStatuses[next(seed) % 4]});
    }
    return orders;
}

void load_engine(kivdb::Engine& engine, const std::vector<Order>& orders) {
    using kivdb::ValueType;
    auto& store = engine.store();
    kivdb::create_table_slot(store, "orders", {"id", "customer_id", "amount", "status"},
                             {ValueType::Integer, ValueType::Integer, ValueType::Numeric, ValueType::Text},
                             {kivdb::ConstraintKind::PrimaryKey});
    kivdb::create_table_slot(store, "customers", {"id", "region"}, {ValueType::Integer, ValueType::Text},
                             {kivdb::ConstraintKind::PrimaryKey});
    for (const auto& o : orders) {
        kivdb::insert_row(store, "orders",
                          {kivdb::Value::integer(o.id), kivdb::Value::integer(o.customer),
                           kivdb::Value::numeric_scaled(o.cents, 2), kivdb::Value::text_value(o.status)});
    }
    for (int c = 1; c <= kCustomers; ++c) {
        kivdb::insert_row(store, "customers",
                          {kivdb::Value::integer(c), kivdb::Value::text_value(kRegions[c % 5])});
    }
    for (std::size_t t = 0; t < 2; ++t) {
        kivdb::IndexDef key;
        key.name = t == 0 ? "orders_pkey" : "customers_pkey";
        key.columns = {0};
        key.table = t;
        key.kind = kivdb::IndexKind::PrimaryKey;
        engine.index_defs.push_back(key);
    }
}

bool write_sqlite_db(const std::string& dir, const std::vector<Order>& orders) {
    const std::string script = dir + "/load.sql";
    std::ofstream out(script);
    out << "PRAGMA journal_mode=OFF;\nBEGIN;\n"
        << "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER, amount NUMERIC, status TEXT);\n"
        << "CREATE TABLE customers (id INTEGER PRIMARY KEY, region TEXT);\n";
    for (const auto& o : orders) {
        out << "INSERT INTO orders VALUES(" << o.id << "," << o.customer << "," << o.cents / 100 << "."
            << (o.cents % 100 < 10 ? "0" : "") << o.cents % 100 << ",'" << o.status << "');\n";
    }
    for (int c = 1; c <= kCustomers; ++c) {
        out << "INSERT INTO customers VALUES(" << c << ",'" << kRegions[c % 5] << "');\n";
    }
    out << "COMMIT;\n";
    out.close();
    const std::string cmd = "rm -f " + dir + "/bench.db && sqlite3 " + dir + "/bench.db < " + script + " > /dev/null";
    return std::system(cmd.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : kDefaultOrders;
    if (count <= 0) {
        std::fprintf(stderr, "usage: query_vs_sqlite [orders]\n");
        return 2;
    }
    char dir_template[] = "/tmp/kivdb_bench_XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (!dir) return 1;
    const auto orders = make_orders(count);
    kivdb::Engine engine;
    load_engine(engine, orders);
    // At a million orders the join holds more joined rows than the default working-memory
    // budget allows; the budget is a safety limit, not what is measured here.
    if (!kivdb::execute_sql(engine, "SET max_statement_memory_mb = 0").ok) return 1;
    if (!write_sqlite_db(dir, orders)) {
        std::fprintf(stderr, "sqlite3 could not load the data\n");
        return 1;
    }
    const Bench benches[] = {
        {"point SELECT", "SELECT amount FROM orders WHERE id = 54321", 2000},
        {"filtered scan", "SELECT id, amount FROM orders WHERE status = 'open' AND amount > 990",
         20},
        {"GROUP BY (4 groups)", "SELECT status, COUNT(*), SUM(amount) FROM orders GROUP BY status",
         10},
        {"GROUP BY (1,000 groups)",
         "SELECT customer_id, COUNT(*), SUM(amount) FROM orders GROUP BY customer_id", 10},
        {"hash join (orders x 1,000)",
         "SELECT COUNT(*) FROM orders o JOIN customers c ON o.customer_id = c.id WHERE c.region = "
         "'north'",
         10},
    };
    bench::print_comparison(engine, dir, benches);
    const std::string cleanup = "rm -rf " + std::string(dir);
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
