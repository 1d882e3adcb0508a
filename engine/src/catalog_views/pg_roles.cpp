// pg_catalog relations about accounts: pg_roles, pg_user, pg_auth_members, and the
// row-security relations pg_policy and pg_policies.
#include <algorithm>

#include "catalog_views/catalog_builders.h"
#include "catalog_views/catalog_rows.h"
#include "schema/access_catalog.h"
#include "state/engine.h"

namespace kivdb {

using namespace catalog;

// Writes one row per account. The superuser flag fills three columns: rolsuper, rolreplication and
// rolbypassrls. role.account is dereferenced unchecked, so each catalog role must point to an
// account.
QueryResult pg_roles_rows(Engine& engine, const CatalogObjects&) {
    std::vector<ResultRow> rows;
    for (const CatalogRole& role : catalog_roles(engine)) {
        const UserAccount& a = *role.account;
        // rolpassword is the same fixed mask for every account and tells nothing about the
        // password, not even whether one is set. An account without an expiry has a null
        // rolvaliduntil.
        rows.push_back({a.name, flag(a.superuser), num(role.oid), "t", flag(a.createrole),
                        flag(a.createdb), flag(a.login), flag(a.superuser), "-1",
                        a.valid_until ? *a.valid_until : null_cell(), flag(a.superuser),
                        "********", null_cell()});
    }
    return relation({name_col("rolname"), bool_col("rolsuper"), oid_col("oid"),
                     bool_col("rolinherit"), bool_col("rolcreaterole"), bool_col("rolcreatedb"),
                     bool_col("rolcanlogin"), bool_col("rolreplication"), int4_col("rolconnlimit"),
                     {"rolvaliduntil", 1184, ValueType::Text}, bool_col("rolbypassrls"),
                     text_col("rolpassword"), array_col("rolconfig", 1009)},
                    std::move(rows));
}

QueryResult pg_user_rows(Engine& engine, const CatalogObjects&) {
    std::vector<ResultRow> rows;
    for (const CatalogRole& role : catalog_roles(engine)) {
        const UserAccount& a = *role.account;
        // Only accounts that may log in count as users; the others appear in pg_roles alone.
        if (!a.login) continue;
        // The name and the superuser flag are each written twice, under their pg_roles column
        // names and under their pg_user ones.
        rows.push_back({a.name, flag(a.superuser), a.name, num(role.oid), flag(a.createdb),
                        flag(a.superuser), "********"});
    }
    return relation({name_col("rolname"), bool_col("rolsuper"), name_col("usename"),
                     oid_col("usesysid"), bool_col("usecreatedb"), bool_col("usesuper"),
                     text_col("passwd")},
                    std::move(rows));
}

// Role memberships, granted by the administrator, member by member in account order.
QueryResult pg_auth_members_rows(Engine& engine, const CatalogObjects&) {
    const std::vector<CatalogRole> roles = catalog_roles(engine);
    // Memberships store the role by name, so it is resolved to an OID here, or to 0 if no account
    // has that name. Both returns need the same type for the lambda's result to be deduced, hence
    // the explicit std::int64_t{0}.
    auto oid_of = [&](std::string_view name) {
        for (const CatalogRole& role : roles) {
            if (role.account->name == name) return role.oid;
        }
        return std::int64_t{0};
    };
    std::vector<ResultRow> rows;
    for (const CatalogRole& member : roles) {
        // A member of two roles gives two rows, each with its own admin option.
        for (const RoleMembership& m : member.account->member_of) {
            rows.push_back({num(oid_of(m.role)), num(member.oid), num(kAdminRoleOid),
                            flag(m.admin_option)});
        }
    }
    return relation({oid_col("roleid"), oid_col("member"), oid_col("grantor"),
                     bool_col("admin_option")},
                    std::move(rows));
}

namespace {

// One row-security policy with the OIDs the catalog gives it and its table.
struct CatalogPolicy {
    // The OIDs are values, while the pointers below lead to a table name and a policy owned by the
    // access records. An entry is meant for building rows at once, not for keeping.
    std::int64_t oid = 0;
    std::int64_t table_oid = 0;
    const std::string* table = nullptr;
    const RlsPolicy* policy = nullptr;
};

// Policies are numbered after every other object of the catalog, in table then creation order.
std::vector<CatalogPolicy> catalog_policies(const Engine& engine, const CatalogObjects& objects) {
    std::int64_t next = objects.next_oid();
    std::vector<CatalogPolicy> list;
    // The bindings are references, so the addresses stored below are those of the key and the
    // policy in the records, not of copies. This relies on access_records handing out the engine's
    // own records.
    for (const auto& [table, policies] : access_records(engine).rls_policies) {
        const CatalogRelation* rel = objects.relation_by_name(table);
        // Policies of a table that the catalog does not list are left out and use up no number, so
        // the OIDs stay consecutive.
        if (!rel) continue;
        for (const RlsPolicy& p : policies) list.push_back({next++, rel->oid, &table, &p});
    }
    return list;
}

// polroles: PostgreSQL writes 0 for PUBLIC, else the role's OID.
std::string policy_role_oids(const std::vector<CatalogRole>& roles, const RlsPolicy& policy) {
    // Any role name without an account ends as "{0}", PUBLIC among them. A policy for an account
    // with OID 16400 gives "{16400}".
    for (const CatalogRole& role : roles) {
        if (role.account->name == policy.role) return "{" + num(role.oid) + "}";
    }
    return "{0}";
}

// polcmd: PostgreSQL's letter for the command a policy applies to.
std::string policy_command_letter(std::string_view command) {
    // The command must be in upper case to match. Whatever is not in the table, such as ALL,
    // becomes "*", PostgreSQL's sign for every command.
    static constexpr std::pair<std::string_view, std::string_view> kLetters[] = {
        {"SELECT", "r"}, {"INSERT", "a"}, {"UPDATE", "w"}, {"DELETE", "d"}};
    for (const auto& [name, letter] : kLetters) {
        if (command == name) return std::string(letter);
    }
    return "*";
}

}  // namespace

// Policies permit; their expression is kept as written.
QueryResult pg_policy_rows(Engine& engine, const CatalogObjects& objects) {
    // Fetched once before the loop, as every policy looks its role up in the same list.
    const std::vector<CatalogRole> roles = catalog_roles(engine);
    std::vector<ResultRow> rows;
    for (const CatalogPolicy& p : catalog_policies(engine, objects)) {
        // The expression goes into polqual for every command, and polwithcheck is null.
        rows.push_back({num(p.oid), p.policy->name, num(p.table_oid),
                        policy_command_letter(p.policy->command), "t",
                        policy_role_oids(roles, *p.policy), p.policy->expression, null_cell()});
    }
    return relation({oid_col("oid"), name_col("polname"), oid_col("polrelid"), char_col("polcmd"),
                     bool_col("polpermissive"), array_col("polroles", 1028), text_col("polqual"),
                     text_col("polwithcheck")},
                    std::move(rows));
}

// The readable form of pg_policy: it takes the same policies in the same order, but shows the
// table, the command and the role by name where pg_policy has OIDs and a letter. The role is put
// in braces to read as an array of one, so a policy for alice shows "{alice}".
QueryResult pg_policies_rows(Engine& engine, const CatalogObjects& objects) {
    std::vector<ResultRow> rows;
    for (const CatalogPolicy& p : catalog_policies(engine, objects)) {
        rows.push_back({p.policy->name, *p.table, "PERMISSIVE", p.policy->command,
                        p.policy->expression,
                        "{" + p.policy->role + "}"});
    }
    return relation({text_col("policyname"), text_col("tablename"), text_col("permissive"),
                     text_col("cmd"), text_col("qual"), text_col("roles")},
                    std::move(rows));
}

}  // namespace kivdb
