// The console's users, roles and privileges.
#include "studio/user_routes.h"

#include <vector>

#include "studio/route_helpers.h"
#include "studio/sql_sanitizers.h"
#include "studio/studio_json.h"
#include "studio/studio_replies.h"

namespace qorkiv {

namespace {

// The slash at the end belongs to the prefix, and the suffixes the handlers pass bring their own
// leading slash, so the name is exactly what lies between the two.
constexpr std::string_view kUsersPrefix = "/api/users/";

// The columns are named, not taken by position: pg_roles keeps PostgreSQL's layout, whose
// positions differ from the order the console reads them in.
constexpr std::string_view kRolesQuery =
    "SELECT rolname, rolsuper, rolcreaterole, rolcreatedb, rolcanlogin, rolvaliduntil "
    "FROM pg_roles";
// Ends right after "= ": studio_user_detail appends the value that sanitize_sql_value made of the
// user's name.
constexpr std::string_view kPrivilegesQuery = "SELECT * FROM DBA_TAB_PRIVS WHERE GRANTEE = ";
constexpr std::string_view kInvalidPrivilege = "invalid privilege, table or user name";
// Cell positions in a row of kRolesQuery. The order must stay that of the query's column list: a
// column added or moved there has to move here too, or the flags are read from the wrong cells.
// The enum is unscoped so that a cell converts to an index by itself.
enum RoleCell : std::size_t { kName, kSuper, kCreateRole, kCreateDb, kCanLogin, kValidUntil };

bool role_flag(const kivdb::ResultRow& row, RoleCell cell) {
    return parse_bool_literal(row_cell(row, cell));
}

std::string roles_array(const kivdb::QueryResult& result, RoleShape shape) {
    std::string out = "[";
    for (const kivdb::ResultRow& row : result.rows) {
        // The opening bracket is the one character there before the first object, so a longer text
        // means an object has been written and needs a comma.
        if (out.size() > 1) out += ',';
        out += role_json(row, shape);
    }
    return out + "]";
}

kivdb::QueryResult roles(StudioContext& context) {
    return run_console_statement(context, kRolesQuery);
}

// The role of exactly that name, byte for byte: a name is never matched by a look-alike.
const kivdb::ResultRow* find_role(const kivdb::QueryResult& all, std::string_view name) {
    for (const kivdb::ResultRow& row : all.rows) {
        // The pointer leads into `all`, so the caller must keep that result alive for as long as
        // it uses the row.
        if (row_cell(row, kName) == name) return &row;
    }
    return nullptr;
}

std::string user_not_found_reply(std::string_view name) {
    return json_reply(404, R"({"ok":false,"error":)" +
                               studio_json_quote("User '" + std::string(name) + "' not found") +
                               "}");
}

// Gives the objects without the enclosing brackets, which studio_user_detail writes around them.
std::string privileges_json(const kivdb::QueryResult& privileges) {
    return named_rows_json(privileges, {{"table", {"TABLE_NAME"}}, {"privilege", {"PRIVILEGE"}}});
}

// Shared by the grant pass and the revoke pass of one request, so the counts and the details run
// on from one to the other. `details` holds comma-separated JSON objects without brackets; a
// skipped object appears in none of the three.
struct PrivilegeTally {
    int applied = 0;
    int errors = 0;
    std::string details;
};

// One {"table","priv"} object's statement and, when a value could change what it does, why it
// is refused instead of run.
struct PrivilegeStatement {
    std::string sql;
    std::optional<std::string> refusal;
};

// The stored table the typed text names exactly (its name, or its schema, a full stop and its
// name), written quoted; nothing when it names none. `tables` holds rows of schema and name.
std::optional<std::string> stored_table(const kivdb::QueryResult& tables, std::string_view typed) {
    for (const kivdb::ResultRow& row : tables.rows) {
        // Both cells are indexed below, so a shorter row must be passed over first.
        if (row.size() < 2) continue;
        const kivdb::Result<std::string> name = quoted_sql_name(row[1]);
        const kivdb::Result<std::string> schema = quoted_sql_name(row[0]);
        // A row is usable only when both its names can be quoted, even if the typed text would
        // need just one of them.
        if (!name || !schema) continue;
        // For a row of schema "sales" and table "orders", the text "orders" gives the quoted table
        // name alone, and "sales.orders" gives both names quoted around a full stop. The
        // comparison is exact, so "Orders" matches neither.
        if (typed == row[1]) return *name;
        if (typed == row[0] + "." + row[1]) return *schema + "." + *name;
    }
    return std::nullopt;
}

// Nothing when either field is empty: such an object is skipped.
std::optional<PrivilegeStatement> privilege_statement(std::string_view object,
                                                      const kivdb::QueryResult& tables,
                                                      std::string_view verb, std::string_view link,
                                                      std::string_view user) {
    // A missing field is read as empty, so it is skipped just as an empty one is.
    const std::string table = json_body_field(object, "table").value_or("");
    const std::string priv = json_body_field(object, "priv").value_or("");
    if (table.empty() || priv.empty()) return std::nullopt;
    const std::optional<std::string> named = stored_table(tables, table);
    // The text is built even for a refused statement, because the reply's details show it. The
    // table as typed gets in only when no stored table matched, and then the refusal below keeps
    // it from running.
    PrivilegeStatement statement{std::string(verb) + " " + priv + " ON " + named.value_or(table) +
                                     " " + std::string(link) + " " + std::string(user),
                                 std::nullopt};
    // The privilege stands in the statement as typed, not quoted, so this check decides whether
    // the text may run.
    if (!is_table_privilege(priv)) statement.refusal = std::string(kInvalidPrivilege);
    // Comes second on purpose of order: when the privilege and the table both fail, the message
    // about the table replaces the other.
    if (!named) statement.refusal = "No table is named " + table + ": nothing changed";
    return statement;
}

// Runs the objects under one key of the body in order and adds each outcome to the tally. A
// refused or failed statement does not stop those after it, and nothing here undoes the ones
// already applied.
void apply_privileges(StudioContext& context, std::string_view body, std::string_view key,
                      std::string_view verb, std::string_view link, std::string_view user,
                      PrivilegeTally& tally) {
    const auto objects = json_body_object_array(body, key);
    // A body without this array adds nothing to the tally, so a request may carry only grants or
    // only revokes.
    if (!objects) return;
    // Read once for the whole array; every object is matched against this same list.
    const kivdb::QueryResult tables =
        run_console_statement(context, "SELECT schemaname, tablename FROM pg_tables");
    for (const std::string& object : *objects) {
        const auto statement = privilege_statement(object, tables, verb, link, user);
        if (!statement) continue;
        // A refusal becomes an error result, so it is counted and detailed like a statement the
        // engine turned down.
        const kivdb::QueryResult result = statement->refusal
                                              ? kivdb::QueryResult::error(*statement->refusal)
                                              : run_console_statement(context, statement->sql);
        (result.ok ? tally.applied : tally.errors) += 1;
        if (!tally.details.empty()) tally.details += ',';
        tally.details += R"({"sql":)" + studio_json_quote(statement->sql) + R"(,"ok":)" +
                         json_bool(result.ok) + R"(,"msg":)" + studio_json_quote(result.message) +
                         "}";
    }
}

}  // namespace

std::optional<std::string> user_name_from_target(std::string_view target, std::string_view suffix) {
    // The length test stops the two ends from sharing a slash: "/api/users/detail" matches both
    // prefix and suffix but has 17 characters where 18 are needed. Without it the length computed
    // below would wrap around.
    if (!target.starts_with(kUsersPrefix) || !target.ends_with(suffix) ||
        target.size() < kUsersPrefix.size() + suffix.size()) {
        return std::nullopt;
    }
    // For "/api/users/anna/detail" this takes 22 - 11 - 7 = 4 characters from position 11: "anna".
    return percent_decoded(
        target.substr(kUsersPrefix.size(), target.size() - kUsersPrefix.size() - suffix.size()));
}

// The shapes build on each other: Short has the name, superuser and login flags, Detail adds the
// creation rights and the expiry, WithoutStatus adds the type, and Full adds the status. Each
// return closes the object at its shape's last field.
std::string role_json(const kivdb::ResultRow& row, RoleShape shape) {
    const bool can_login = role_flag(row, kCanLogin);
    std::string out = R"({"name":)" + studio_json_quote(row_cell(row, kName)) + R"(,"superuser":)" +
                      json_bool(role_flag(row, kSuper));
    if (shape == RoleShape::Short) return out + R"(,"can_login":)" + json_bool(can_login) + "}";
    out += R"(,"can_login":)" + json_bool(can_login) + R"(,"can_create_db":)" +
           json_bool(role_flag(row, kCreateDb)) + R"(,"can_create_role":)" +
           json_bool(role_flag(row, kCreateRole)) + R"(,"valid_until":)" +
           studio_json_quote(row_cell(row, kValidUntil));
    if (shape == RoleShape::Detail) return out + "}";
    // The type is derived from the login right alone: a role that can log in is a "User", any
    // other a "Role".
    out += R"(,"type":)" + std::string(can_login ? R"("User")" : R"("Role")");
    // A fixed text: no column of the role query stands behind it.
    if (shape == RoleShape::Full) out += R"(,"status":"OPEN")";
    return out + "}";
}

std::string studio_users_list(const StudioRequest&, StudioContext& context) {
    const kivdb::QueryResult all = roles(context);
    if (!all.ok) return failed_read_reply(all.message);
    return json_reply(200, R"({"ok":true,"users":)" + roles_array(all, RoleShape::Full) + "}");
}

std::string studio_users(const StudioRequest&, StudioContext& context) {
    const kivdb::QueryResult all = roles(context);
    if (!all.ok) return failed_read_reply(all.message);
    return json_reply(200, roles_array(all, RoleShape::WithoutStatus));
}

// Lists the same rows as the user lists, login roles included; only the shape is shorter.
std::string studio_roles(const StudioRequest&, StudioContext& context) {
    const kivdb::QueryResult all = roles(context);
    if (!all.ok) return failed_read_reply(all.message);
    return json_reply(200, roles_array(all, RoleShape::Short));
}

std::string studio_user_detail(const StudioRequest& request, StudioContext& context) {
    const std::optional<std::string> name = user_name_from_target(request.target, "/detail");
    if (!name) return not_found_reply();
    const kivdb::QueryResult all = roles(context);
    if (!all.ok) return failed_read_reply(all.message);
    const kivdb::ResultRow* found = find_role(all, *name);
    if (found == nullptr) return user_not_found_reply(*name);
    // Here the name is compared with a column, so it is prepared as a value;
    // studio_user_privileges needs it as an identifier and uses quoted_sql_name instead.
    kivdb::Result<std::string> grantee = sanitize_sql_value(*name);
    // When the name cannot be made a value, no query runs and an error result takes its place; the
    // role's own fields are still answered.
    const kivdb::QueryResult privileges =
        grantee ? run_console_statement(context, std::string(kPrivilegesQuery) + *grantee)
                : kivdb::QueryResult::error(grantee.error());
    return json_reply(200, R"({"ok":true,"user":)" + role_json(*found, RoleShape::Detail) +
                               R"(,"privileges":[)" + privileges_json(privileges) + "]}");
}

std::string studio_user_privileges(const StudioRequest& request, StudioContext& context) {
    const std::optional<std::string> name = user_name_from_target(request.target, "/privileges");
    if (!name) return not_found_reply();
    const kivdb::QueryResult all = roles(context);
    if (!all.ok) return failed_read_reply(all.message);
    // The user must exist before any statement is built, so an unknown name gets 404 and changes
    // nothing.
    if (find_role(all, *name) == nullptr) return user_not_found_reply(*name);
    // The user is written into every statement as a quoted name, so whatever it holds names
    // this user and nothing else.
    const kivdb::Result<std::string> grantee = quoted_sql_name(*name);
    if (!grantee) {
        return json_reply(400,
                          R"({"ok":false,"error":)" + studio_json_quote(grantee.error()) + "}");
    }
    PrivilegeTally tally;
    // Grants run before revokes, so a privilege listed in both ends up revoked when both
    // statements succeed.
    apply_privileges(context, request.body, "grants", "GRANT", "TO", *grantee, tally);
    apply_privileges(context, request.body, "revokes", "REVOKE", "FROM", *grantee, tally);
    // "ok" says that the batch was worked through; whether single statements failed shows in
    // "errors" and in each detail's own "ok".
    return json_reply(200, R"({"ok":true,"applied":)" + std::to_string(tally.applied) +
                               R"(,"errors":)" + std::to_string(tally.errors) + R"(,"details":[)" +
                               tally.details + "]}");
}

}  // namespace qorkiv
