// DBMS_REDACT.ADD_POLICY and DROP_POLICY: policies recorded per object, policy and column, which
// redact nothing. Both calls are logged and the policies re-logged over checkpoints.
#include <algorithm>
#include <string>

#include "compat/compat_handlers.h"
#include "compat/compat_relog.h"
#include "compat/own_record.h"
#include "compat/package_call.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// The policy arrives with its object and policy names already filled in by exec_dbms_redact; this
// adds the remaining fields. Omitted arguments get defaults: an empty column name,
// DBMS_REDACT.FULL and the expression 1=1.
QueryResult add_policy(Engine& engine, std::string_view text, const ArgumentMap& arguments,
                       RedactionPolicy policy) {
    policy.column_name = to_lower_ascii(argument(arguments, "column_name").value_or(""));
    policy.function_type =
        to_upper_ascii(argument(arguments, "function_type").value_or("DBMS_REDACT.FULL"));
    policy.function_parameters = argument(arguments, "function_parameters").value_or("");
    policy.expression = argument(arguments, "expression").value_or("1=1");
    auto& policies = engine.admin.redaction_policies;
    // Object, policy and column together form the key, so policy p on table t may be recorded for
    // column a and again for column b, but not twice for a.
    const bool exists =
        std::any_of(policies.begin(), policies.end(), [&](const RedactionPolicy& p) {
            return p.object_name == policy.object_name && p.policy_name == policy.policy_name &&
                   p.column_name == policy.column_name;
        });
    if (exists) {
        return QueryResult::error("Redaction policy '" + policy.object_name + "." +
                                  policy.policy_name + "." + policy.column_name +
                                  "' already exists");
    }
    // The duplicate check comes before logging and the list changes after it, so neither a refused
    // duplicate nor a failed log write leaves a policy behind.
    if (auto refused = log_before_change(engine, text)) return std::move(*refused);
    policies.push_back(std::move(policy));
    return QueryResult::command("DBMS_REDACT.ADD_POLICY");
}

// Matches on object and policy only, so one call removes the entries for all columns: dropping p
// on t removes both the a and b records. If nothing matches, the reply is the same.
QueryResult drop_policy(Engine& engine, std::string_view text, const RedactionPolicy& named) {
    if (auto refused = log_before_change(engine, text)) return std::move(*refused);
    std::erase_if(engine.admin.redaction_policies, [&](const RedactionPolicy& p) {
        return p.object_name == named.object_name && p.policy_name == named.policy_name;
    });
    return QueryResult::command("DBMS_REDACT.DROP_POLICY");
}

}  // namespace

QueryResult exec_dbms_redact(Engine& engine, std::string_view text) {
    PackageCall call = read_package_call(text, "DBMS_REDACT");
    // A call that could not be read carries its own error reply, which is passed on before any
    // argument is used.
    if (call.refusal) return std::move(*call.refusal);
    RedactionPolicy named;
    // Names are lower-cased on the way in, so the comparisons in add_policy and drop_policy can be
    // exact. A missing argument becomes an empty string and is refused below with an explicitly
    // empty one.
    named.object_name = to_lower_ascii(argument(call.arguments, "object_name").value_or(""));
    named.policy_name = to_lower_ascii(argument(call.arguments, "policy_name").value_or(""));
    if (named.object_name.empty() || named.policy_name.empty()) {
        return QueryResult::error("DBMS_REDACT: object_name and policy_name are required");
    }
    // Only one branch is evaluated, so moving named into add_policy does not affect the drop,
    // which merely reads it.
    return contains(to_upper_ascii(text), "DROP_POLICY")
               ? drop_policy(engine, text, named)
               : add_policy(engine, text, call.arguments, std::move(named));
}

// Each field is written out, defaults included, under the argument names add_policy reads. A field
// left out here would return from replay as its default: without expression, a policy's own
// condition would turn into 1=1. Any new field has to be added in both places.
void relog_redaction_policies(const Engine& engine, std::vector<std::string>& texts) {
    for (const RedactionPolicy& p : engine.admin.redaction_policies) {
        texts.push_back("DBMS_REDACT.ADD_POLICY(object_name => " + as_argument(p.object_name) +
                        ", policy_name => " + as_argument(p.policy_name) + ", column_name => " +
                        as_argument(p.column_name) + ", function_type => " +
                        as_argument(p.function_type) + ", function_parameters => " +
                        as_argument(p.function_parameters) + ", expression => " +
                        as_argument(p.expression) + ")");
    }
}

}  // namespace kivdb
