// SELECT execution over a small in-memory store: projection, filters, ordering, windows,
// grouping, aggregates, joins and subqueries.
#include "query/select_dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/engine.h"

namespace kivdb::test {
namespace {

// Runs SELECT texts through run_select_statement against three small tables and compares each
// answer, flattened to one string, with the expected text. The fixture fills a new engine before
// each test through fill and add_table, which write to the store directly and not through SQL. run
// then turns columns, rows or an error into the compared string. The expected strings depend on
// the exact rows in fill, so changing a row there means working out the affected cases again.
void add_table(Engine& engine, const std::string& name, const std::vector<std::string>& columns,
               const std::vector<ValueType>& types, const std::vector<std::vector<Value>>& rows) {
    // ASSERT leaves only this helper, so fill goes on to the next table. The failure still counts
    // as fatal in SetUp, and GoogleTest then skips the test body.
    ASSERT_TRUE(create_table_slot(engine.store(), name, columns, types, {}));
    for (const auto& row : rows) ASSERT_TRUE(insert_row(engine.store(), name, row));
}

// The value is given in hundredths to keep it exact: num(10050) is 100.50, and num(9000) prints as
// 90.00 with both decimals.
Value num(std::int64_t hundredths) { return Value::numeric_scaled(hundredths, 2); }
Value txt(const char* s) { return Value::text_value(s); }
Value i(std::int64_t v) { return Value::integer(v); }

// The gaps in the rows are deliberate inputs: ann has no manager, di no department and ed no
// salary. They drive the NULL ordering, the outer joins and the aggregates that skip NULL.
void fill(Engine& engine) {
    add_table(engine, "emp", {"id", "name", "dept", "salary", "mgr"},
              {ValueType::Integer, ValueType::Text, ValueType::Text, ValueType::Numeric,
               ValueType::Integer},
              {{i(1), txt("ann"), txt("eng"), num(10050), Value::null()},
               {i(2), txt("bob"), txt("eng"), num(9000), i(1)},
               {i(3), txt("cy"), txt("ops"), num(7025), i(1)},
               {i(4), txt("di"), Value::null(), num(5000), i(3)},
               {i(5), txt("ed"), txt("ops"), Value::null(), i(3)}});
    // No employee belongs to hr, so it appears in a join only when the dept side is preserved.
    add_table(engine, "dept", {"name", "floor"}, {ValueType::Text, ValueType::Integer},
              {{txt("eng"), i(3)}, {txt("ops"), i(1)}, {txt("hr"), i(2)}});
    // Floor 2 has no site, so an inner join on floor drops hr.
    add_table(engine, "site", {"floor", "city"}, {ValueType::Integer, ValueType::Text},
              {{i(1), txt("oslo")}, {i(3), txt("rome")}});
}

// "col,col|cell,cell|..." or "error: message".
// A cell as the cases write it: SQL NULL as NULL.
std::string shown(const std::string& cell) { return is_null_cell(cell) ? "NULL" : cell; }

// A result without rows gives just the column names, so LIMIT 2 OFFSET 10 over five employees
// reads "id". Commas and bars inside cells are not escaped, so test data should avoid them.
std::string run(Engine& engine, const std::string& sql) {
    QueryResult r = run_select_statement(engine, sql);
    if (!r.ok) return "error: " + r.message;
    std::string out;
    for (std::size_t k = 0; k < r.columns.size(); ++k) {
        out += (k ? "," : "") + r.columns[k].name;
    }
    for (const auto& row : r.rows) {
        // A row of the wrong width is recorded as a failure but still printed at its own length,
        // so the comparison that follows shows what came back.
        EXPECT_EQ(row.size(), r.columns.size()) << sql;
        out += "|";
        for (std::size_t k = 0; k < row.size(); ++k) out += (k ? "," : "") + shown(row[k]);
    }
    return out;
}

struct Case {
    const char* sql;
    const char* expected;
};

// GoogleTest builds a new fixture object for each test, so tests do not share an engine. The cases
// within one test do, which is why they should only read.
class SelectTest : public ::testing::Test {
protected:
    void SetUp() override { fill(engine); }
    Engine engine;
};

TEST_F(SelectTest, SingleTablePaths) {
    // NULL sorts as the largest value: last when ascending, first under DESC, unless NULLS FIRST
    // or NULLS LAST says otherwise. OFFSET is applied before LIMIT, so LIMIT 2 OFFSET 1 over ids 1
    // to 5 gives 2 and 3. The literal 'ord''er by' holds clause words that must not be taken for
    // an ORDER BY. DISTINCT ON keeps the first row per department in sort order, so name DESC
    // picks bob over ann.
    const Case cases[] = {
        {"SELECT * FROM emp WHERE id = 2", "id,name,dept,salary,mgr|2,bob,eng,90.00,1"},
        {"SELECT name AS who, id FROM emp WHERE salary > 80 ORDER BY id DESC",
         "who,id|bob,2|ann,1"},
        {"select e.name from emp e where e.dept = 'ops' order by name", "name|cy|ed"},
        {"SELECT id FROM emp ORDER BY id LIMIT 2 OFFSET 1", "id|2|3"},
        {"SELECT id FROM emp ORDER BY id OFFSET 4", "id|5"},
        {"SELECT id FROM emp ORDER BY id LIMIT 2 OFFSET 10", "id"},
        {"SELECT id FROM emp ORDER BY id FETCH FIRST 1 ROW ONLY", "id|1"},
        {"SELECT id + 1, coalesce(dept, 'none') FROM emp WHERE id > 3 ORDER BY 1 DESC",
         "?column?,coalesce|6,ops|5,none"},
        {"SELECT DISTINCT dept FROM emp ORDER BY dept", "dept|eng|ops|NULL"},
        {"SELECT dept, id FROM emp ORDER BY dept DESC, id", "dept,id|NULL,4|ops,3|ops,5|eng,1|eng,2"},
        {"SELECT id FROM emp ORDER BY dept NULLS FIRST, id DESC", "id|4|2|1|5|3"},
        {"SELECT id FROM emp ORDER BY salary DESC NULLS LAST", "id|1|2|3|4|5"},
        {"SELECT id, id * 10 AS s2 FROM emp WHERE id = 1", "id,s2|1,10"},
        {"SELECT name FROM emp WHERE name LIKE '%d%' ORDER BY CASE WHEN name = 'ed' THEN 0 ELSE 1 END", "name|ed|di"},
        {"SELECT id FROM emp WHERE dept IS NULL OR (id > 4 AND dept = 'ops')", "id|4|5"},
        {"SELECT id FROM emp WHERE note = 1", "error: column \"note\" does not exist"},
        {"SELECT nope FROM emp", "error: column \"nope\" does not exist"},
        {"SELECT id FROM missing", "error: Table 'missing' not found"},
        {"SELECT 1 + 2 AS three", "three|3"},
        {"SELECT id FROM emp WHERE id = 1 LIMIT x", "error: column \"x\" does not exist"},
        {"SELECT id, name FROM emp WHERE name = 'ord''er by' ORDER BY id", "id,name"},
        {"SELECT DISTINCT ON (dept) dept, name FROM emp ORDER BY dept, name DESC",
         "dept,name|eng,bob|ops,ed|NULL,di"},
    };
    // EXPECT lets the remaining cases run after a mismatch, and the streamed SQL tells which one
    // failed.
    for (const auto& c : cases) EXPECT_EQ(run(engine, c.sql), c.expected) << c.sql;
}

TEST_F(SelectTest, GroupingAndAggregates) {
    // Aggregates pass over NULL inputs: the four known salaries add up to 310.75, so AVG is 310.75
    // / 4 = 77.6875, not a fifth. With no input rows SUM is NULL while COUNT is 0. In the ROLLUP
    // case GROUPING separates two rows whose dept is NULL: 0 marks di's group of one, 1 marks the
    // total of five.
    const Case cases[] = {
        {"SELECT COUNT(*) FROM emp", "count|5"},
        {"SELECT count(*) AS n, count(dept), count(DISTINCT dept) FROM emp", "n,count,count|5,4,2"},
        {"SELECT dept, SUM(salary) FROM emp GROUP BY dept ORDER BY dept",
         "dept,sum|eng,190.50|ops,70.25|NULL,50.00"},
        {"SELECT dept, SUM(salary) AS total FROM emp GROUP BY dept HAVING SUM(salary) > 60 "
         "ORDER BY total DESC",
         "dept,total|eng,190.50|ops,70.25"},
        {"SELECT SUM(salary * 2), SUM(id * id), AVG(salary), MIN(name), MAX(id) FROM emp",
         "sum,sum,avg,min,max|621.50,55,77.6875000000000000,ann,5"},
        {"SELECT COUNT(CASE WHEN dept = 'ops' THEN 1 END) AS ops FROM emp", "ops|2"},
        {"SELECT COALESCE(SUM(salary), 0) FROM emp WHERE id > 10", "coalesce|0"},
        {"SELECT SUM(salary), COUNT(*) FROM emp WHERE id > 10", "sum,count|NULL,0"},
        {"SELECT dept FROM emp GROUP BY dept ORDER BY dept", "dept|eng|ops|NULL"},
        {"SELECT dept, COUNT(*) FROM emp GROUP BY 1 HAVING COUNT(*) >= 2 ORDER BY 2 DESC, 1",
         "dept,count|eng,2|ops,2"},
        {"SELECT AVG(id) FROM emp", "avg|3.0000000000000000"},
        {"SELECT AVG(mgr) FROM emp", "avg|2.0000000000000000"},
        {"SELECT STRING_AGG(name, '-' ORDER BY name DESC) FROM emp WHERE dept = 'eng'",
         "string_agg|bob-ann"},
        {"SELECT SUM(id) * 2 + 1 AS x FROM emp", "x|31"},
        {"SELECT SUM(name) FROM emp", "error: function sum(text) does not exist"},
        {"SELECT LISTAGG(name, ',') WITHIN GROUP (ORDER BY name DESC) FROM emp "
         "WHERE dept = 'eng'",
         "listagg|bob,ann"},
        {"SELECT PERCENTILE_CONT(0.5) WITHIN GROUP (ORDER BY id), PERCENTILE_DISC(0.5) WITHIN "
         "GROUP (ORDER BY id), MODE() WITHIN GROUP (ORDER BY mgr) FROM emp",
         "percentile_cont,percentile_disc,mode|3,3,1"},
        {"SELECT dept, GROUPING(dept), COUNT(*) FROM emp GROUP BY ROLLUP(dept) ORDER BY 2, 1",
         "dept,grouping,count|eng,0,2|ops,0,2|NULL,0,1|NULL,1,5"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(engine, c.sql), c.expected) << c.sql;
}

TEST_F(SelectTest, Joins) {
    // Conditions in ON and in WHERE act differently for outer joins. In the RIGHT JOIN, e.id > 1
    // removes ann's match but leaves hr with a NULL id. The FULL JOIN counts 6: four matches, di
    // without a department and hr without employees. The join on e.id < d.floor has no equality to
    // look up, and yields ids 1 and 2 for eng and 1 for hr. USING puts the shared column first and
    // shows it once.
    const Case cases[] = {
        {"SELECT e.name, d.floor FROM emp e JOIN dept d ON e.dept = d.name ORDER BY e.id",
         "name,floor|ann,3|bob,3|cy,1|ed,1"},
        {"SELECT e.name, d.floor FROM emp e LEFT JOIN dept d ON e.dept = d.name WHERE e.id >= 4 "
         "ORDER BY e.id",
         "name,floor|di,NULL|ed,1"},
        {"SELECT d.name, e.id FROM emp e RIGHT JOIN dept d ON e.dept = d.name AND e.id > 1 "
         "ORDER BY d.name, e.id",
         "name,id|eng,2|hr,NULL|ops,3|ops,5"},
        {"SELECT e.name, s.city FROM emp e JOIN dept d ON e.dept = d.name JOIN site s ON "
         "s.floor = d.floor ORDER BY e.name",
         "name,city|ann,rome|bob,rome|cy,oslo|ed,oslo"},
        {"SELECT e.name, m.name AS boss FROM emp e JOIN emp m ON e.mgr = m.id WHERE m.id = 3 "
         "ORDER BY 1",
         "name,boss|di,cy|ed,cy"},
        {"SELECT e.id, d.name FROM emp e JOIN dept d ON e.id < d.floor ORDER BY 1, 2",
         "id,name|1,eng|1,hr|2,eng"},
        {"SELECT COUNT(*) FROM emp, dept", "count|15"},
        {"SELECT e.id FROM emp e, dept d WHERE e.dept = d.name AND d.floor = 1 ORDER BY e.id",
         "id|3|5"},
        {"SELECT d.name, COUNT(e.id) AS n, SUM(e.salary) FROM dept d LEFT JOIN emp e ON e.dept = "
         "d.name GROUP BY d.name ORDER BY d.name",
         "name,n,sum|eng,2,190.50|hr,0,NULL|ops,2,70.25"},
        {"SELECT * FROM dept d JOIN site s USING (floor) ORDER BY d.name",
         "floor,name,city|3,eng,rome|1,ops,oslo"},
        {"SELECT COUNT(*) FROM emp e FULL JOIN dept d ON e.dept = d.name", "count|6"},
        {"SELECT * FROM emp JOIN emp ON emp.id = emp.mgr",
         "error: table name \"emp\" specified more than once"},
        {"SELECT * FROM emp a JOIN dept a ON a.id = a.floor",
         "error: table name \"a\" specified more than once"},
        {"SELECT name FROM emp AS OF TIMESTAMP '2024-01-01' WHERE id = 2", "name|bob"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(engine, c.sql), c.expected) << c.sql;
}

}  // namespace
}  // namespace kivdb::test
