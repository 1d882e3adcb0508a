// pg_proc: the built-in functions, each type's input function (drivers join pg_type.typinput
// with pg_proc to learn how to read a type) and the evaluator's functions, all in pg_catalog;
// then the stored functions and procedures, in public.
#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_views/builtin_types.h"
#include "catalog_views/catalog_builders.h"
#include "catalog_views/catalog_rows.h"
#include "core/text_util.h"
#include "expr/functions/function_table.h"
#include "expr/functions/function_types.h"
#include "expr/type_input_calls.h"
#include "query/result_typing.h"

namespace kivdb {

using namespace catalog;

namespace {

// The evaluator's functions are numbered from here, below the OIDs of user objects.
constexpr std::int64_t kFirstBuiltinOid = 8000;

// PostgreSQL's void, the result type of a procedure.
constexpr std::int64_t kVoidTypeOid = 2278;

// The languages pg_language lists: the evaluator's own functions are internal, stored routines
// are written in the procedural language.
constexpr std::int64_t kInternalLanguageOid = 12;
constexpr std::int64_t kSqlLanguageOid = 14;
constexpr std::int64_t kPlpgsqlLanguageOid = 13576;

ResultRow proc_row(std::int64_t oid, std::string name, std::string_view kind, std::size_t nargs,
                   std::int64_t namespace_oid, std::int64_t result_type, std::string arg_types,
                   bool is_volatile) {
    const bool builtin = namespace_oid == kCatalogNamespaceOid;
    return {num(oid),
            std::move(name),
            std::string(kind),
            num(static_cast<std::int64_t>(nargs)),
            num(namespace_oid),
            num(result_type),
            std::move(arg_types),
            "f",
            is_volatile ? "v" : "i",
            null_cell(),
            num(kAdminRoleOid),
            num(builtin ? kInternalLanguageOid : kPlpgsqlLanguageOid),
            "f",
            builtin ? "s" : "u",
            null_cell()};
}

ResultRow builtin_row(std::int64_t oid, std::string name, std::size_t nargs,
                      std::int64_t result_type, bool is_volatile, std::string arg_types = "") {
    return proc_row(oid, std::move(name), "f", nargs, kCatalogNamespaceOid, result_type,
                    std::move(arg_types), is_volatile);
}

// A stored function or procedure in public: functions may change data, so volatile.
ResultRow user_routine_row(const CatalogRoutine& r) {
    const RoutineListing& routine = r.routine;
    const std::int64_t result =
        routine.is_function ? routine_type_oid(routine.return_type) : kVoidTypeOid;
    std::string arg_types;
    for (const std::string& type : routine.arg_types) {
        if (!arg_types.empty()) arg_types += ' ';
        arg_types += std::to_string(routine_type_oid(to_upper_ascii(type)));
    }
    return proc_row(r.oid, routine.name, routine.is_function ? "f" : "p", routine.arg_types.size(),
                    kPublicNamespaceOid, result, std::move(arg_types), true);
}

// "23 25": the argument types as an oidvector prints them.
std::string listed_arg_oids(std::string_view args, std::size_t& count) {
    std::string out;
    count = 0;
    for (std::size_t at = 0; at < args.size();) {
        const std::size_t end = std::min(args.find(',', at), args.size());
        if (!out.empty()) out += ' ';
        out += std::to_string(type_name_oid(args.substr(at, end - at)));
        ++count;
        at = end + 1;
    }
    return out;
}

// The argument lists of a row's forms: "numeric;numeric,integer" has two, "" one of none.
std::vector<std::string_view> argument_forms(std::string_view args) {
    std::vector<std::string_view> forms;
    for (std::size_t at = 0;;) {
        const std::size_t end = std::min(args.find(';', at), args.size());
        forms.push_back(args.substr(at, end - at));
        if (end == args.size()) return forms;
        at = end + 1;
    }
}

// One row per argument list the function's row states; a function whose type is not stated
// reads its arguments as texts and answers a text.
void add_builtin_rows(const FunctionDef& def, std::string name, std::int64_t& oid,
                      std::vector<ResultRow>& rows) {
    const bool is_volatile = (def.flags & kFnVolatile) != 0;
    if (def.type.stated()) {
        for (const std::string_view form : argument_forms(def.type.args)) {
            std::size_t count = 0;
            std::string args = listed_arg_oids(form, count);
            rows.push_back(builtin_row(oid++, name, count, type_name_oid(def.type.result),
                                       is_volatile, std::move(args)));
        }
        return;
    }
    std::string args;
    for (std::size_t i = 0; i < def.min_args; ++i) args += i == 0 ? "25" : " 25";
    rows.push_back(builtin_row(oid++, std::move(name), def.min_args, 25, is_volatile,
                               std::move(args)));
}

}  // namespace

QueryResult pg_proc_rows(Engine&, const CatalogObjects& objects) {
    std::vector<ResultRow> rows;
    for (const TypeInputFunction& t : type_input_functions()) {
        rows.push_back(builtin_row(t.proc_oid, std::string(t.name), t.takes_modifier ? 3 : 1,
                                   t.type_oid, false, t.takes_modifier ? "2275 26 23" : "2275"));
    }
    rows.push_back(builtin_row(kArrayInputOid, std::string(kArrayInputName), 3, 2277, false, "2275 26 23"));
    std::set<std::string> seen;
    std::int64_t oid = kFirstBuiltinOid;
    for_each_builtin_function([&](const FunctionDef& def) {
        if (def.form != FunctionForm::Call) return;
        std::string name = to_lower_ascii(def.name);
        if (!seen.insert(name).second) return;
        add_builtin_rows(def, std::move(name), oid, rows);
    });
    for (const CatalogRoutine& routine : objects.routines) {
        rows.push_back(user_routine_row(routine));
    }
    return relation(
        {oid_col("oid"), name_col("proname"), char_col("prokind"), int2_col("pronargs"),
         oid_col("pronamespace"), oid_col("prorettype"), text_col("proargtypes"),
         bool_col("proretset"), char_col("provolatile"), text_col("prosrc"), oid_col("proowner"),
         oid_col("prolang"), bool_col("prosecdef"), char_col("proparallel"),
         array_col("proacl", 1034)},
        std::move(rows));
}

QueryResult pg_functions_rows(Engine&, const CatalogObjects& objects) {
    std::vector<ResultRow> rows;
    for (const CatalogRoutine& r : objects.routines) {
        rows.push_back({r.routine.name, r.routine.is_function ? "f" : "p",
                        num(static_cast<std::int64_t>(r.routine.arg_types.size()))});
    }
    return relation({name_col("proname"), char_col("prokind"), int2_col("pronargs")},
                    std::move(rows));
}

QueryResult pg_language_rows(Engine&, const CatalogObjects&) {
    // The languages are built in: no handler functions of their own to dump.
    return relation({oid_col("oid"), name_col("lanname"), oid_col("lanowner"), bool_col("lanispl"),
                     bool_col("lanpltrusted"), oid_col("lanplcallfoid"), oid_col("laninline"),
                     oid_col("lanvalidator"), array_col("lanacl", 1034)},
                    {{num(kInternalLanguageOid), "internal", num(kAdminRoleOid), "f", "f", "0",
                      "0", "0", null_cell()},
                     {num(kSqlLanguageOid), "sql", num(kAdminRoleOid), "f", "t", "0", "0", "0",
                      null_cell()},
                     {num(kPlpgsqlLanguageOid), "plpgsql", num(kAdminRoleOid), "t", "t", "0",
                      "0", "0", null_cell()}});
}

}  // namespace kivdb
