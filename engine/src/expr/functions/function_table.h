// The built-in function table: one FunctionDef row per function name, grouped by family.
//
// Adding a family is adding a file that exports its rows and listing it in function_table.cpp.
// The evaluator checks arity, NULL arguments and error arguments once, centrally, before an
// implementation runs, so implementations only compute.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "expr/expr_node.h"
#include "expr/functions/call_type.h"

namespace kivdb {

// How a function is written in an expression.
enum class FunctionForm : std::uint8_t {
    Call,    // NAME(args) spanning the whole expression
    Bare,    // the whole expression equals NAME (CURRENT_DATE)
    Prefix,  // the expression begins with NAME; the implementation reads the whole text
};

enum FunctionFlag : std::uint8_t {
    kFnStrict = 1,          // a NULL argument makes the result NULL without a call
    kFnLazy = 2,            // arguments are evaluated on demand by the implementation
    kFnRawArgs = 4,         // arguments are not evaluated at all: the implementation reads text
    kFnAfterOperators = 8,  // tried only after the operators found nothing to split at
    kFnVolatile = 16,       // reads the clock or other changing state
    kFnNeedsEngine = 32,    // reads or changes engine state through CallArgs::env().engine
    kFnAggregate = 64,      // an aggregate or window function: the query layer computes it
    kFnCostly = 128,        // one call may run for milliseconds (key generation, password
                            // hashing): the statement's budget reads the clock after it
};

class CallArgs;
using FunctionImpl = std::string (*)(const CallArgs& args);

struct FunctionDef {
    std::string_view name;  // upper case, without "("
    std::uint8_t min_args = 0;
    std::uint8_t max_args = 0;  // kVariadic for no limit
    std::uint8_t flags = 0;
    FunctionForm form = FunctionForm::Call;
    FunctionImpl impl = nullptr;  // null for aggregate and window functions
    CallType type{};              // the one source of a call's type
};

inline constexpr std::uint8_t kVariadic = 255;

// The arguments of one call as an implementation sees them.
class CallArgs {
  public:
    CallArgs(const expr::Node& call, const expr::EvalEnv& env, std::span<const std::string> values)
        : call_(call), env_(env), values_(values) {}

    std::size_t count() const { return call_.texts.size(); }
    // The argument's value: pre-evaluated, or evaluated now for lazy functions.
    std::string value(std::size_t i) const;
    // The trimmed source text of the argument.
    std::string_view text(std::size_t i) const { return call_.texts[i]; }
    // The whole expression text (Prefix and Bare forms) or the argument text (Call form).
    std::string_view source() const { return call_.text; }
    const expr::EvalEnv& env() const { return env_; }
    // The argument's compiled form (null for raw-argument functions), for functions whose
    // result depends on how an argument is written (a quoted literal, a column, a cast).
    const expr::Node* argument_node(std::size_t i) const {
        return i < call_.kids.size() ? call_.kids[i].get() : nullptr;
    }

  private:
    const expr::Node& call_;
    const expr::EvalEnv& env_;
    std::span<const std::string> values_;
};

// Looks a name up among the rows of every family. For Call, `name` is the upper-cased text
// before "("; for Bare, the whole upper-cased expression; Prefix rows match when the
// upper-cased expression begins with their name.
const FunctionDef* find_function(std::string_view upper_text, std::string_view call_name,
                                 bool after_operators);

// The first row named `upper_name` (without "(" or "pg_catalog.") of any family, aggregate and
// window functions included, whatever its form, whose type is stated: the row a call's type is
// read from. Null when no such row exists.
const FunctionDef* typed_function(std::string_view upper_name);

// Calls `visit` with every row of every family, in lookup order (pg_proc lists them); the
// aggregate and window functions are not among them.
void for_each_builtin_function(const std::function<void(const FunctionDef&)>& visit);

// Family row sets.
std::span<const FunctionDef> aggregate_functions();  // typed rows only; see kFnAggregate
std::span<const FunctionDef> conditional_functions();
std::span<const FunctionDef> type_functions();
std::span<const FunctionDef> interval_functions();
std::span<const FunctionDef> string_functions();
std::span<const FunctionDef> math_functions();
std::span<const FunctionDef> rounding_functions();
std::span<const FunctionDef> datetime_functions();
std::span<const FunctionDef> zone_functions();
std::span<const FunctionDef> to_char_functions();
std::span<const FunctionDef> array_functions();
std::span<const FunctionDef> regex_functions();
std::span<const FunctionDef> vector_functions();
std::span<const FunctionDef> random_functions();
std::span<const FunctionDef> analytic_functions();
std::span<const FunctionDef> sequence_functions();
std::span<const FunctionDef> signature_functions();
std::span<const FunctionDef> digest_functions();
std::span<const FunctionDef> cipher_functions();
std::span<const FunctionDef> json_functions();
std::span<const FunctionDef> json_containment_functions();
std::span<const FunctionDef> text_search_functions();
std::span<const FunctionDef> matrix_functions();
std::span<const FunctionDef> cluster_functions();
std::span<const FunctionDef> model_functions();
std::span<const FunctionDef> catalog_functions();  // catalog_views/catalog_functions.cpp
std::span<const FunctionDef> server_value_functions();
std::span<const FunctionDef> session_signal_functions();

// The cast to a catalog reference type (REGCLASS, REGTYPE, REGPROC, REGNAMESPACE) as a one-argument
// function, or null for any other type name (upper case, schema prefix removed).
const FunctionDef* catalog_cast_function(std::string_view upper_type);
// The function giving the OID a value of that cast stands for ('integer'::regtype::oid is 23),
// or null when the cast's values are no names of OIDs.
const FunctionDef* catalog_cast_oid_function(const FunctionDef& cast);
std::span<const FunctionDef> session_info_functions();

// The vector distance operators "<->", "<=>" and "<#>" as two-argument rows named by their
// symbol; they are not looked up by name, the compiler picks them by the operator it finds.
std::span<const FunctionDef> vector_operators();

}  // namespace kivdb
