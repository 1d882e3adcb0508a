// DBMS_MACADM.CREATE_REALM and DELETE_REALM: realms recorded by name, which restrict nothing.
// Both calls are logged and the realms re-logged over checkpoints.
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

// The comparison is exact, so the name passed in must already be folded to lower case, as
// create_realm and delete_realm do. Folding first makes "HR" and "hr" one realm.
bool has_realm(const Engine& engine, std::string_view name) {
    return std::any_of(engine.admin.vault_realms.begin(), engine.admin.vault_realms.end(),
                       [&](const VaultRealm& realm) { return realm.name == name; });
}

// Builds the whole realm and checks it before logging, so a call with an empty or taken name is
// neither logged nor applied.
QueryResult create_realm(Engine& engine, std::string_view text, const ArgumentMap& arguments) {
    VaultRealm realm;
    realm.name = to_lower_ascii(argument(arguments, "realm_name").value_or(""));
    realm.description = argument(arguments, "description").value_or("");
    if (const std::optional<std::string> enabled = argument(arguments, "enabled")) {
        // Any other value turns the realm off; without the argument the default of VaultRealm
        // stands. Ignoring case here also takes the upper-case TRUE that relog_vault_realms
        // writes.
        realm.enabled = *enabled == "DBMS_MACUTL.G_YES" || iequals_ascii(*enabled, "true");
    }
    if (realm.name.empty()) {
        return QueryResult::error("DBMS_MACADM.CREATE_REALM: realm_name required");
    }
    if (has_realm(engine, realm.name)) {
        return QueryResult::error("Vault realm '" + realm.name + "' already exists");
    }
    // Must stay ahead of the push_back: a refusal returns here with the list still unchanged.
    if (auto refused = log_before_change(engine, text)) return std::move(*refused);
    engine.admin.vault_realms.push_back(std::move(realm));
    return QueryResult::command("DBMS_MACADM.CREATE_REALM");
}

QueryResult delete_realm(Engine& engine, std::string_view text, const ArgumentMap& arguments) {
    const std::string name = to_lower_ascii(argument(arguments, "realm_name").value_or(""));
    if (name.empty()) return QueryResult::error("DBMS_MACADM.DELETE_REALM: realm_name required");
    if (!has_realm(engine, name)) {
        return QueryResult::error("Vault realm '" + name + "' does not exist");
    }
    if (auto refused = log_before_change(engine, text)) return std::move(*refused);
    // create_realm admits no second realm of the same name, so this takes out the one has_realm
    // found.
    std::erase_if(engine.admin.vault_realms,
                  [&](const VaultRealm& realm) { return realm.name == name; });
    return QueryResult::command("DBMS_MACADM.DELETE_REALM");
}

}  // namespace

QueryResult exec_dbms_macadm(Engine& engine, std::string_view text) {
    PackageCall call = read_package_call(text, "DBMS_MACADM");
    if (call.refusal) return std::move(*call.refusal);
    return contains(to_upper_ascii(text), "DELETE_REALM")
               ? delete_realm(engine, text, call.arguments)
               : create_realm(engine, text, call.arguments);
}

// Appends one CREATE_REALM call per realm, in list order and in the form create_realm reads. The
// enabled argument is written for both states, so a replayed realm doesn't depend on the default.
void relog_vault_realms(const Engine& engine, std::vector<std::string>& texts) {
    for (const VaultRealm& realm : engine.admin.vault_realms) {
        texts.push_back("DBMS_MACADM.CREATE_REALM(realm_name => " + as_argument(realm.name) +
                        ", description => " + as_argument(realm.description) + ", enabled => " +
                        (realm.enabled ? "'TRUE'" : "'FALSE'") + ")");
    }
}

}  // namespace kivdb
