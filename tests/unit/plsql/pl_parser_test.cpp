// The block parser: one-line and multi-line texts give the same tree, arms and handlers are
// found at their own level, and malformed blocks fail with the parser's messages.
#include "plsql/pl_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "plsql/dynamic_sql.h"
#include "plsql/routine_catalog.h"

namespace kivdb::test {
namespace {

// Checks the block parser by writing its tree as a compact string and comparing strings. The two
// shape overloads call each other, one for a statement and one for a list, which is why the list
// form is declared before it is defined. shape_of parses a text and adds the declaration count and
// the handlers, or gives the parser's error instead. Call arguments and parameters are not in the
// string, so a separate test reads them field by field. Further tests cover refused texts, dynamic
// EXECUTE and dollar-quoted bodies.
std::string shape(const PlStatements& list);

// The kind is printed as its enum number, so the expected strings in the tests depend on the
// values of the enumerators. A loop labelled outer that holds EXIT outer WHEN done gives
// 17:outer;8:outer(9:outer{done};); where 17 is the label, 8 the loop and 9 the exit.
std::string shape(const PlStatement& s) {
    std::string out = std::to_string(static_cast<int>(s.kind));
    // Empty fields print nothing, so a name looks the same whichever of the four fields holds it.
    for (const std::string* field : {&s.name, &s.label, &s.cursor, &s.text}) {
        if (!field->empty()) out += ":" + *field;
    }
    if (!s.expr.empty()) out += "{" + s.expr.text() + "}";
    if (!s.expr2.empty()) out += "{" + s.expr2.text() + "}";
    for (const std::string& t : s.targets) out += "<" + t + ">";
    for (const PlBranch& b : s.branches) out += "[" + b.cond.text() + "?" + shape(b.body) + "]";
    if (!s.body.empty()) out += "(" + shape(s.body) + ")";
    if (!s.else_body.empty()) out += "else(" + shape(s.else_body) + ")";
    // A nested block shows its declaration count and body without a separator, so one with no
    // declarations and a lone NULL reads block(014;). Its handlers are not printed.
    if (s.block)
        out += "block(" + std::to_string(s.block->decls.size()) + shape(s.block->body) + ")";
    return out;
}

std::string shape(const PlStatements& list) {
    std::string out;
    for (const PlStatement& s : list) out += shape(s) + ";";
    return out;
}

std::string shape_of(std::string_view text) {
    auto block = parse_plsql_block(text);
    // The prefix lets a caller tell a failure from a tree, since a tree starts with a number.
    if (!block) return "error: " + block.error();
    std::string out = std::to_string(block->decls.size()) + " decls|" + shape(block->body);
    for (const PlHandler& h : block->handlers) {
        out += "|when";
        for (const std::string& n : h.names) out += " " + n;
        out += ":" + shape(h.body);
    }
    return out;
}

TEST(PlParser, OneLineAndManyLinesGiveTheSameTree) {
    const struct {
        const char* one_line;
        const char* multi_line;
    } cases[] = {
        {"DECLARE i INT := 0; BEGIN LOOP i := i + 1; EXIT WHEN i > 3; END LOOP; x := i; END",
         "DECLARE\n  i INT := 0;\nBEGIN\n  LOOP\n    i := i + 1;\n    EXIT WHEN i > 3;\n"
         "  END LOOP;\n  x := i;\nEND;"},
        {"BEGIN IF a > 0 THEN b := 1; ELSIF a < 0 THEN b := 2; IF c THEN d := 1; END IF; ELSE "
         "b := 3; END IF; WHILE x LOOP NULL; END LOOP; END",
         "BEGIN\n if a > 0 then\n  b := 1;\n elsif a < 0 then b := 2;\n  if c then d := 1;\n"
         "  end if;\n else\n  b := 3;\n end if;\n while x\n loop null; end loop;\nend"},
        {"BEGIN CASE x WHEN 1 THEN CASE WHEN y THEN z := 1; END CASE; ELSE w := 'END CASE'; "
         "END CASE; FOR i IN REVERSE 1..3 LOOP NULL; END LOOP; END",
         "BEGIN\nCASE x\n WHEN 1 THEN\n  CASE WHEN y THEN z := 1; END CASE;\n ELSE w := 'END "
         "CASE';\nEND CASE;\nFOR i IN REVERSE 1 .. 3\nLOOP\n NULL;\nEND LOOP;\nEND;"},
        {"BEGIN BEGIN x := 1/0; EXCEPTION WHEN zero_divide THEN NULL; END; RAISE EXCEPTION "
         "'x'; EXCEPTION WHEN no_data_found OR too_many_rows THEN RAISE; WHEN OTHERS THEN NULL; "
         "END",
         "BEGIN\n BEGIN\n  x := 1/0;\n EXCEPTION\n  WHEN zero_divide THEN NULL;\n END;\n RAISE "
         "EXCEPTION 'x';\nEXCEPTION\n WHEN no_data_found\n   OR too_many_rows THEN\n  RAISE;\n"
         " WHEN OTHERS THEN NULL;\nEND;"},
    };
    for (const auto& c : cases) {
        const std::string one = shape_of(c.one_line);
        // Without this check two texts failing with the same message would count as equal. rfind
        // with position 0 looks for the prefix only.
        EXPECT_EQ(one.rfind("error", 0), std::string::npos) << one;
        EXPECT_EQ(one, shape_of(c.multi_line)) << c.one_line;
    }
}

TEST(PlParser, RecognisesStatementForms) {
    const struct {
        const char* text;
        const char* shape;
    } cases[] = {
        {"BEGIN SELECT a, b INTO x, Y FROM t WHERE k = 1; END",
         "0 decls|2:SELECT a, b FROM t WHERE k = 1<x><y>;"},
        {"BEGIN FOR r IN (SELECT id FROM t) LOOP NULL; END LOOP; END",
         "0 decls|6:r:SELECT id FROM t(14;);"},
        {"BEGIN FOR r IN c LOOP NULL; END LOOP; END", "0 decls|7:r:c{1}{c}(14;);"},
        {"BEGIN <<outer>> LOOP EXIT outer WHEN done; END LOOP; END",
         "0 decls|17:outer;8:outer(9:outer{done};);"},
        {"BEGIN OPEN c FOR SELECT 1; FETCH c INTO a, b; CLOSE c; END",
         "0 decls|21:c:SELECT 1;22:c<a><b>;23:c;"},
        {"BEGIN RAISE my_error; RAISE NOTICE 'v=%', v; RAISE_APPLICATION_ERROR(-20001); END",
         "0 decls|19:MY_ERROR;12:NOTICE:v=%;20{-20000}{'User-defined error'};"},
        {"DECLARE e EXCEPTION; PRAGMA EXCEPTION_INIT(e, -1476); CURSOR c IS SELECT 'a'; "
         "d CURSOR FOR SELECT 2; BEGIN NULL; END",
         "4 decls|14;"},
        {"INSERT INTO t VALUES (1); COMMIT; PERFORM f(1)",
         "0 decls|1:INSERT INTO t VALUES (1);24;1:SELECT f(1);"},
        {"BEGIN x := 'a := b;' || 'END'; END", "0 decls|0:x{'a := b;' || 'END'};"},
        // FOR and OPEN ... FOR EXECUTE keep the EXECUTE text, read when they run.
        {"BEGIN FOR r IN EXECUTE 'SELECT ' || c USING 2 LOOP NULL; END LOOP; OPEN c SCROLL FOR "
         "EXECUTE q USING 1; END",
         "0 decls|6:r:EXECUTE 'SELECT ' || c USING 2(14;);21:c:EXECUTE q USING 1;"},
        // FETCH and MOVE (a FETCH without targets) in their directions.
        {"BEGIN FETCH PRIOR FROM c INTO a; FETCH ABSOLUTE -2 IN c INTO a; MOVE c; MOVE "
         "BACKWARD ALL FROM c; MOVE 3 FROM c; END",
         "0 decls|22:PRIOR:c<a>;22:ABSOLUTE:c{-2}<a>;22:c;22:BACKWARD:c{ALL};22:FORWARD:c{3};"},
    };
    for (const auto& c : cases) EXPECT_EQ(shape_of(c.text), c.shape) << c.text;
}

TEST(PlParser, ReadsLocalSubprogramsAndCursorParameters) {
    const auto block = parse_plsql_block(
        "DECLARE x INT; PROCEDURE p(a IN INT, b OUT INT); "
        "CURSOR c(lo INT, hi INT DEFAULT 9) IS SELECT lo; "
        "FUNCTION f(n INT) RETURN INT IS y INT := 1; PROCEDURE q IS BEGIN NULL; END q; "
        "BEGIN RETURN n; END f; "
        "PROCEDURE p(a IN INT, b OUT INT) IS BEGIN b := a; END; "
        "BEGIN p(1, x); OPEN c(1, 2); FOR r IN c(3) LOOP NULL; END LOOP; END");
    ASSERT_TRUE(block.ok()) << block.error();
    const std::vector<PlDeclaration>& d = block->decls;
    ASSERT_EQ(d.size(), 4u);  // the forward declaration of p declares nothing
    EXPECT_EQ(d[1].kind, PlDeclaration::Kind::Cursor);
    ASSERT_EQ(d[1].params.size(), 2u);
    EXPECT_EQ(d[1].params[1].default_text.value_or(""), "9");
    // The kind is asserted before routine is followed, so a wrong entry ends the test rather than
    // being read as a routine.
    ASSERT_EQ(d[2].kind, PlDeclaration::Kind::Routine);
    EXPECT_TRUE(d[2].routine->is_function);
    EXPECT_EQ(d[2].routine->return_type, "INT");
    EXPECT_EQ(d[2].routine->block->decls.size(), 2u);  // y and q
    // p comes after f because its place is that of the body, not of the forward declaration.
    ASSERT_EQ(d[3].kind, PlDeclaration::Kind::Routine);
    ASSERT_EQ(d[3].routine->params.size(), 2u);
    EXPECT_EQ(d[3].routine->params[1].mode, ParamMode::Out);
    ASSERT_EQ(block->body.size(), 3u);
    EXPECT_EQ(block->body[1].kind, PlKind::Open);
    EXPECT_EQ(block->body[1].args.size(), 2u);
    EXPECT_EQ(block->body[2].kind, PlKind::ForCursor);
    EXPECT_EQ(block->body[2].args.size(), 1u);

    // Subprograms nested in subprograms count against the nesting limit.
    std::string deep = "DECLARE ";
    // Counting from 0 up to and including the limit plus one gives limit + 2 openings; a limit of
    // 10 would give 12.
    for (int i = 0; i <= kMaxPlNesting + 1; ++i) deep += "PROCEDURE p IS ";
    EXPECT_FALSE(parse_plsql_block(deep + "BEGIN NULL; END").ok());
}

TEST(PlParser, FailsWithTheParsersMessages) {
    // The error is a fragment that has to occur in the message. THEN and BEGIN inside quotes are
    // text, not keywords, so IF x 'THEN' still lacks its THEN.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"DECLARE x NUMBER", "DECLARE without BEGIN"},
        {"DECLARE x TEXT := 'BEGIN'", "DECLARE without BEGIN"},
        {"BEGIN IF x 'THEN'; END IF; END", "IF without THEN"},
        {"BEGIN WHILE x; END", "WHILE without LOOP"},
        {"BEGIN FOR i 1..3 LOOP NULL; END LOOP; END", "FOR without IN"},
        {"BEGIN FOR i IN 1..3; END", "FOR without LOOP"},
        {"BEGIN DECLARE y INT; END", "nested block parse error: DECLARE without BEGIN"},
        {"BEGIN LOOP NULL; END; END", "missing END LOOP"},
        {"BEGIN NULL; END; x", "syntax error at or near \"x\""},
        {"BEGIN EXECUTE INTO a; END", "missing expression"},
        {"BEGIN EXECUTE q USING 1 USING 2; END", "syntax error at or near \"USING\""},
    };
    for (const auto& c : cases) {
        auto block = parse_plsql_block(c.text);
        ASSERT_FALSE(block.ok()) << c.text;
        EXPECT_NE(block.error().find(c.error), std::string::npos) << block.error();
        // The SQLSTATE is derived from the message text alone, so rewording a parser message can
        // change its code. 42601 is PostgreSQL's syntax_error; the refused texts below must map to
        // 0A000, feature_not_supported, instead.
        EXPECT_EQ(plsql_parse_sqlstate(block.error()), "42601") << block.error();
    }
    // What the language cannot do here is refused as a missing feature.
    for (const char* refused : {"BEGIN FETCH FORWARD 2 FROM c INTO a; END",
                                "BEGIN UPDATE t SET a = 1 WHERE CURRENT OF c; END"}) {
        auto block = parse_plsql_block(refused);
        ASSERT_FALSE(block.ok()) << refused;
        EXPECT_EQ(plsql_parse_sqlstate(block.error()), "0A000") << block.error();
    }
    std::string deep;
    for (int i = 0; i <= kMaxPlNesting + 1; ++i) deep += "LOOP ";
    EXPECT_FALSE(parse_plsql_block(deep).ok());
}

TEST(PlParser, ReadsDynamicExecute) {
    // Commas split USING values only outside parentheses, brackets and quotes: f(1, 2), ARRAY[1,
    // 2] and the E literal make three values. INTO and USING may come in either order, and the
    // same words inside a literal are left alone.
    const struct {
        const char* text;
        const char* shape;  // sql{...} [strict] <targets> {values}
    } cases[] = {
        {"EXECUTE q", "{q}"},
        {"EXECUTE q INTO STRICT a, B USING f(1, 2), ARRAY[1, 2], E'p\\'s, x'",
         "{q}strict<a><b>{f(1, 2)}{ARRAY[1, 2]}{E'p\\'s, x'}"},
        {"EXECUTE format('%I INTO', t) USING 1 INTO r", "{format('%I INTO', t)}<r>{1}"},
        {"EXECUTE 'SELECT ' || c || ' USING' USING a", "{'SELECT ' || c || ' USING'}{a}"},
    };
    for (const auto& c : cases) {
        const Result<PlDynamic> d = read_dynamic_execute(c.text, true);
        ASSERT_TRUE(d.ok()) << c.text << ": " << d.error();
        std::string shape = "{" + d->sql.text() + "}" + (d->strict ? "strict" : "");
        for (const std::string& t : d->targets) shape += "<" + t + ">";
        for (const PlExpr& v : d->values) shape += "{" + v.text() + "}";
        EXPECT_EQ(shape, c.shape) << c.text;
    }
    // FOR ... IN EXECUTE and OPEN ... FOR EXECUTE take no INTO.
    EXPECT_FALSE(read_dynamic_execute("EXECUTE q INTO a", false).ok());
    // USING has to be followed by at least one value.
    EXPECT_FALSE(read_dynamic_execute("EXECUTE q USING", true).ok());
}

TEST(PlParser, ExtractsDollarBodies) {
    // The body keeps its outer blanks, and the clause after the closing delimiter is dropped.
    EXPECT_EQ(extract_dollar_body("$$ BEGIN NULL; END; $$ LANGUAGE plpgsql"),
              std::optional<std::string_view>(" BEGIN NULL; END; "));
    // Only the same tag closes the body, so $$ inside $fn$ is ordinary text.
    EXPECT_EQ(extract_dollar_body("$fn$ x $$ y $fn$"), std::optional<std::string_view>(" x $$ y "));
    EXPECT_EQ(extract_dollar_body("$$ never closed"), std::nullopt);
    // The text must start with the delimiter; a body further on is not searched for.
    EXPECT_EQ(extract_dollar_body("LANGUAGE plpgsql $$ x $$"), std::nullopt);
}

}  // namespace
}  // namespace kivdb::test
