// The parsed form of procedural code: blocks, declarations, handlers and statements. Made once
// by the parser (plsql/pl_parser.h) and run by the interpreter; expressions and conditions are
// compiled with the tree.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plsql/pl_expression.h"

namespace kivdb {

enum class PlKind : std::uint8_t {
    Assign,          // name := expr
    Sql,             // text: any other statement, run through the statement entry
    SelectInto,      // text: the query without INTO; targets
    If,              // branches, else_body
    While,           // expr: condition; body
    ForRange,        // name: variable; expr, expr2: bounds; reverse; body
    ForQuery,        // name: record; text: query; body
    ForCursor,       // name: record; cursor: a declared cursor (else a range 1..expr); args;
                     // body
    Loop,            // body
    Exit,            // label: loop label or empty; expr: WHEN condition or empty
    Continue,        // as Exit
    Return,          // expr, empty for a bare RETURN
    RaiseNotice,     // label: level (NOTICE, INFO, ...); text: format; args
    RaiseException,  // text: format; args; name: condition name or code when raised by it;
                     // options: USING clauses
    Null,
    Case,           // expr: selector (empty for a searched CASE); branches; else_body
    Goto,           // label
    Label,          // label
    Block,          // block
    Raise,          // name: upper-case exception name, empty for a re-raise
    RaiseAppError,  // expr: code; expr2: message
    Open,           // cursor; text: query of OPEN ... FOR, else empty; args: cursor arguments
    Fetch,          // cursor; targets
    Close,          // cursor
    Commit,
    Rollback,
    GetDiagnostics,  // reverse: STACKED; targets, each given options[i].name (the item)
};

enum class ParamMode : std::uint8_t { In, Out, InOut };

// A parameter of a routine or of a cursor.
struct RoutineParam {
    std::string name;  // lower case
    std::string type;  // upper case
    ParamMode mode = ParamMode::In;
    std::optional<std::string> default_text;  // the DEFAULT expression as written
};

struct StoredRoutine;

struct PlStatement;
using PlStatements = std::vector<PlStatement>;

struct PlBranch {
    PlExpr cond;  // IF / ELSIF / searched WHEN condition, or the simple CASE's WHEN value
    PlStatements body;
};

struct PlDeclaration {
    enum class Kind : std::uint8_t { Variable, Exception, ExceptionInit, Cursor, Routine };
    Kind kind = Kind::Variable;
    std::string name;       // lower case; upper case for Exception and ExceptionInit
    std::string type;       // the declared type, upper-cased (Variable)
    PlExpr init;            // default (Variable), empty when none
    std::int32_t code = 0;  // ExceptionInit
    std::string query;      // Cursor: the query as written
    std::vector<RoutineParam> params;  // Cursor: its parameters
    // Routine: a procedure or function declared in the block, visible to the block's code.
    std::shared_ptr<const StoredRoutine> routine;
};

struct PlHandler {
    std::vector<std::string> names;  // upper case, in written order
    PlStatements body;
};

struct PlBlock {
    std::vector<PlDeclaration> decls;
    PlStatements body;
    std::vector<PlHandler> handlers;
};

// A `name = expr` clause of RAISE ... USING (name upper case), or an item of GET DIAGNOSTICS.
struct PlOption {
    std::string name;
    PlExpr value;
};

struct PlStatement {
    PlKind kind = PlKind::Null;
    std::string name;
    std::string label;
    std::string cursor;
    std::string text;
    std::vector<std::string> targets;  // lower case
    PlExpr expr;
    PlExpr expr2;
    bool reverse = false;
    std::vector<PlExpr> args;
    std::vector<PlBranch> branches;
    PlStatements body;
    PlStatements else_body;
    std::shared_ptr<const PlBlock> block;
    std::vector<PlOption> options;
    bool strict = false;  // SelectInto: INTO STRICT
};

}  // namespace kivdb
