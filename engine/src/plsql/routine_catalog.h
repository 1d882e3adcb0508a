// The engine-wide catalogs of stored procedural code: functions and procedures, packages with
// their state, object and collection types and compound triggers. Definitions live in memory
// and come back after a restart from their CREATE texts (the log, then the re-log at each
// checkpoint); package state lives in memory only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plsql/pl_ast.h"
#include "plsql/pl_value.h"

namespace kivdb {

// One function or procedure, stand-alone or a package member. The parsed body is shared and
// never changed, so a call keeps running the version it started with even when its body
// replaces or drops the routine.
struct StoredRoutine {
    std::string name;  // lower case; a member's name without its package
    std::vector<RoutineParam> params;
    std::shared_ptr<const PlBlock> block;
    std::string source;  // the CREATE text as received (stand-alone routines)
    std::string return_type;  // upper case; empty for a procedure
    bool is_function = false;
    // Written as Oracle writes a body (IS/AS BEGIN ... END, no dollar quotes): runs with
    // Oracle's rules (PlRuntime::oracle_rules).
    bool oracle_body = false;
};

using RoutinePtr = std::shared_ptr<const StoredRoutine>;

class PlEnvironment;

// The procedures and functions a running block declared: visible to the block's code, to its
// nested blocks and to the subprograms themselves (recursion), and hiding stored routines of
// the same name. A subprogram also sees the variables of the blocks around its declaration:
// `variables` holds them, its first `visible_scopes` scopes being those blocks'.
struct LocalFrame {
    std::map<std::string, RoutinePtr> routines;  // by lower-case name
    std::shared_ptr<const LocalFrame> parent;    // the frame of the enclosing blocks
    PlEnvironment* variables = nullptr;
    std::size_t visible_scopes = 0;
};

using LocalFramePtr = std::shared_ptr<const LocalFrame>;

// A package: its header's variables, its body's members and the state they share.
struct StoredPackage {
    std::string name;  // lower case
    std::string spec_source;
    std::string body_source;  // empty until CREATE PACKAGE BODY
    std::vector<PlDeclaration> spec_variables;
    std::vector<PlDeclaration> body_variables;
    std::shared_ptr<const PlBlock> initialisation;  // the body's BEGIN section, or null
    std::map<std::string, RoutinePtr> members;      // by lower-case member name
    // Variable state: seeded at first use, kept between calls and sessions.
    bool initialised = false;
    std::vector<std::pair<std::string, PlValue>> state;
};

// An object or collection type, or a compound trigger: recorded with its text, not run.
struct RecordedDefinition {
    std::string name;  // lower case
    std::string source;
    std::string detail;  // types: OBJECT, TABLE, VARRAY; triggers: the table
};

struct PlCatalog {
    std::map<std::string, RoutinePtr> routines;  // by lower-case name
    std::map<std::string, StoredPackage> packages;
    std::map<std::string, RecordedDefinition> types;
    std::map<std::string, RecordedDefinition> compound_triggers;
    // Calls running now: bounds recursion, also through expressions.
    int call_depth = 0;
    // Packages whose members are running, innermost last: where unqualified names resolve.
    std::vector<std::string> running_packages;
    // The local subprograms in sight of the code running now, innermost last; a stored
    // routine's call pushes null, so the caller's locals are out of its sight.
    std::vector<LocalFramePtr> local_frames;
};

}  // namespace kivdb
