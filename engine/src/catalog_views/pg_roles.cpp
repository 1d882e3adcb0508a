// pg_catalog relations about accounts: pg_roles, pg_user, pg_auth_members, and the
// row-security relations pg_policy and pg_policies.
#include "catalog_views/catalog_builders.h"
#include "catalog_views/catalog_rows.h"
#include "state/engine.h"

namespace kivdb {

using namespace catalog;

QueryResult pg_roles_rows(Engine& engine, const CatalogObjects&) {
    std::vector<ResultRow> rows;
    for (const CatalogRole& role : catalog_roles(engine)) {
        const UserAccount& a = *role.account;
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
        if (!a.login) continue;
        rows.push_back({a.name, flag(a.superuser), a.name, num(role.oid), flag(a.createdb),
                        flag(a.superuser), "********"});
    }
    return relation({name_col("rolname"), bool_col("rolsuper"), name_col("usename"),
                     oid_col("usesysid"), bool_col("usecreatedb"), bool_col("usesuper"),
                     text_col("passwd")},
                    std::move(rows));
}

// Role memberships: the account records hold none yet, so the relation has no rows.
QueryResult pg_auth_members_rows(Engine&, const CatalogObjects&) {
    return relation({oid_col("roleid"), oid_col("member"), oid_col("grantor"),
                     bool_col("admin_option")});
}

// Policies: the engine keeps only which tables enforce row security, no policy records.
QueryResult pg_policy_rows(Engine&, const CatalogObjects&) {
    return relation({oid_col("oid"), name_col("polname"), oid_col("polrelid"), char_col("polcmd"),
                     bool_col("polpermissive"), array_col("polroles", 1028), text_col("polqual"),
                     text_col("polwithcheck")});
}

QueryResult pg_policies_rows(Engine&, const CatalogObjects&) {
    return relation({text_col("policyname"), text_col("tablename"), text_col("permissive"),
                     text_col("cmd"), text_col("qual"), text_col("roles")});
}

}  // namespace kivdb
