// CREATE, ALTER and DROP PLUGGABLE DATABASE and ALTER SESSION SET CONTAINER. A PDB is a record:
// the container switch changes no data. CREATE and DROP are logged (rebuilt without any password
// the statement carried) and the list is re-logged over checkpoints; open modes and the current
// container live in memory only.
#include <algorithm>
#include <string>

#include "compat/call_text.h"
#include "compat/compat_handlers.h"
#include "compat/compat_relog.h"
#include "compat/own_record.h"
#include "core/calendar.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "crypto/scram_verifier.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// Replay reads a re-logged PDB's id and whether it made its administrator account from the
// words after this marker; in a client's statement it means nothing (CREATE logs a rebuilt text).
constexpr std::string_view kRelogMarker = " RELOGGED ID ";

// The PDB name: the first word after the statement's fixed prefix, lower-cased, without
// double quotes at either end.
std::string pdb_name(std::string_view text, std::size_t prefix) {
    // The prefix is a byte count supplied by the caller. Clamping it to the text's length matters
    // because substr throws when its start lies past the end; a statement that stops at its
    // keywords gives an empty name instead, which each caller refuses.
    const std::string_view rest = trim(text.substr(std::min(prefix, text.size())));
    // Lower-casing here lets every later comparison be a plain ==. From CREATE PLUGGABLE DATABASE
    // "Sales" ADMIN USER bob, prefix 25 leaves "Sales" as the first word, stored as sales.
    return to_lower_ascii(strip_enclosing(first_word(rest), '"'));
}

// The match is exact, so the name must already be lower-cased, as pdb_name returns it. The pointer
// leads into the engine's own list: use it before a PDB is added or erased, not after. Null means
// there is no such PDB.
PluggableDatabase* find_pdb(Engine& engine, std::string_view name) {
    for (PluggableDatabase& pdb : engine.admin.pdbs) {
        if (pdb.name == name) return &pdb;
    }
    return nullptr;
}

bool has_account(const Engine& engine, std::string_view name) {
    return std::any_of(engine.users.begin(), engine.users.end(),
                       [&](const UserAccount& user) { return user.name == name; });
}

// The administrator's login account, its password the configured one kept as a verifier.
std::optional<QueryResult> add_admin_account(Engine& engine, const std::string& name) {
    // The verifier is made before the users list is touched, so a failure here leaves no half-made
    // account. An empty optional means success; a value is the error to return.
    Result<std::string> verifier = make_scram_verifier(engine.admin.pdb_admin_password);
    if (!verifier) return QueryResult::error(verifier.error());
    UserAccount account;
    account.name = name;
    account.password = std::move(*verifier);
    account.login = true;
    engine.users.push_back(std::move(account));
    return std::nullopt;
}

// CREATE logs this text and the re-log extends it, and replay reads both through
// create_pluggable_database. The wording must therefore stay readable by pdb_name and
// admin_user_of.
std::string create_text(const PluggableDatabase& pdb) {
    return "CREATE PLUGGABLE DATABASE " + pdb.name + " ADMIN USER " + pdb.admin_user;
}

// What a replayed re-log line says beyond the statement: the id and the account's owner.
struct RelogFacts {
    std::int32_t id = 0;
    bool owns_admin = false;
};

// Reads the tail written by relog_pluggable_databases. For "... RELOGGED ID 4 OWNS 1" the words
// after the marker are 4, OWNS and 1, giving id 4 and an owned account. A tail that is short or
// has no valid id yields nothing, and CREATE falls back to its own values.
std::optional<RelogFacts> relog_facts(const Engine& engine, std::string_view text) {
    if (!engine.replaying_log) return std::nullopt;
    // ASCII upper-casing keeps the length, so an offset found in the upper-cased copy is also
    // valid in the original text.
    const std::size_t at = to_upper_ascii(text).find(kRelogMarker);
    if (at == std::string::npos) return std::nullopt;
    const std::vector<std::string_view> words = plain_words(text.substr(at + kRelogMarker.size()));
    if (words.size() < 3) return std::nullopt;
    const std::optional<std::uint64_t> id = is_integer_literal(words[0]);
    // 0x7fffffff is the largest 32-bit signed value, so the cast below cannot change the number.
    if (!id || *id > 0x7fffffff) return std::nullopt;
    return RelogFacts{static_cast<std::int32_t>(*id), words[2] == "1"};
}

// The ADMIN USER word, or "{name}_admin"; cut before a re-log marker.
std::string admin_user_of(std::string_view text, const std::string& name) {
    const std::string upper = to_upper_ascii(text);
    // Without the clause, a PDB named sales gets sales_admin. With it, the 10 bytes of ADMIN USER
    // are skipped and one word is taken, so a password clause or a re-log tail after the name is
    // left out.
    const std::size_t at = upper.find("ADMIN USER");
    if (at == std::string::npos) return name + "_admin";
    const std::string_view word = first_word(trim(text.substr(at + 10)));
    return to_lower_ascii(word);
}

using PdbAction = QueryResult (*)(std::vector<PluggableDatabase*>&, std::string_view upper);

// The caller passes upper-cased text and has already picked the PDBs. The mode string and the
// restricted flag are set together and must agree.
QueryResult open_pdbs(std::vector<PluggableDatabase*>& chosen, std::string_view upper) {
    const bool restricted = contains(upper, "RESTRICTED");
    for (PluggableDatabase* pdb : chosen) {
        pdb->open_mode = restricted ? "READ WRITE RESTRICTED" : "READ WRITE";
        pdb->restricted = restricted;
        // The flag is only ever set here: a later OPEN without SAVE STATE leaves it as it was.
        if (contains(upper, "SAVE STATE")) pdb->saved_state = true;
    }
    return QueryResult::command(
        "ALTER PLUGGABLE DATABASE — " + std::to_string(chosen.size()) + " PDB(s) opened",
        chosen.size());
}

// MOUNTED is the mode that DROP accepts and that the container switch refuses, so its spelling
// must match the comparisons there. IMMEDIATE changes the reply and nothing else.
QueryResult close_pdbs(std::vector<PluggableDatabase*>& chosen, std::string_view upper) {
    for (PluggableDatabase* pdb : chosen) {
        pdb->open_mode = "MOUNTED";
        pdb->restricted = false;
    }
    return QueryResult::command("ALTER PLUGGABLE DATABASE — " + std::to_string(chosen.size()) +
                                    " PDB(s) closed" +
                                    (contains(upper, "IMMEDIATE") ? " (IMMEDIATE)" : ""),
                                chosen.size());
}

QueryResult missing_pdb(std::string_view name) {
    return QueryResult::error("Pluggable database '" + std::string(name) + "' does not exist");
}

}  // namespace

QueryResult create_pluggable_database(Engine& engine, std::string_view text) {
    PluggableDatabase pdb;
    // 25 is the length of CREATE PLUGGABLE DATABASE; ALTER and DROP pass 24 and 23 for their
    // shorter verbs.
    pdb.name = pdb_name(text, 25);
    if (pdb.name.empty()) return QueryResult::error("CREATE PLUGGABLE DATABASE: missing name");
    if (find_pdb(engine, pdb.name) != nullptr) {
        return QueryResult::error("Pluggable database '" + pdb.name + "' already exists");
    }
    pdb.admin_user = admin_user_of(text, pdb.name);
    // The id comes from the list's length, so the first PDB gets 0 + 2 = 2.
    pdb.id = static_cast<std::int32_t>(engine.admin.pdbs.size()) + 2;
    const std::optional<RelogFacts> facts = relog_facts(engine, text);
    // Replay cannot rely on the length. If PDBs 2, 3 and 4 existed and 3 was dropped, the
    // re-logged list has two entries and the second would be numbered 1 + 2 = 3; the marker gives
    // it back its 4.
    if (facts) pdb.id = facts->id;
    // Only an account this PDB makes is its own: DROP must never take another one away.
    const bool add_account = !has_account(engine, pdb.admin_user);
    // If the account already exists when a re-logged line is replayed, add_account is false, and
    // only the OWNS word still tells that this PDB made it.
    pdb.owns_admin = add_account || (facts && facts->owns_admin);
    // Logging comes before the account and the list entry, so a refused log write leaves both
    // unchanged. The name checks come earlier still, so a refused duplicate is not logged.
    if (auto refused = log_before_change(engine, create_text(pdb))) return std::move(*refused);
    if (add_account) {
        if (auto failed = add_admin_account(engine, pdb.admin_user)) return std::move(*failed);
    }
    // The reply is built first because the next statement moves the name and administrator out of
    // pdb.
    const std::string reply = "CREATE PLUGGABLE DATABASE — '" + pdb.name +
                              "' created with admin '" + pdb.admin_user + "'";
    engine.admin.pdbs.push_back(std::move(pdb));
    return QueryResult::command(reply);
}

QueryResult alter_pluggable_database(Engine& engine, std::string_view text) {
    const std::string name = pdb_name(text, 24);
    if (name.empty()) return QueryResult::error("ALTER PLUGGABLE DATABASE: missing name");
    const std::string upper = to_upper_ascii(text);
    // Name "all" picks every PDB; any other name picks at most one, since CREATE refuses
    // duplicates. The pointers stay valid because neither action adds or removes a PDB.
    std::vector<PluggableDatabase*> chosen;
    for (PluggableDatabase& pdb : engine.admin.pdbs) {
        if (name == "all" || pdb.name == name) chosen.push_back(&pdb);
    }
    PdbAction action = nullptr;
    if (contains(upper, " OPEN")) {
        action = open_pdbs;
    } else if (contains(upper, " CLOSE")) {
        action = close_pdbs;
    } else if (contains(upper, "UNPLUG")) {
        // UNPLUG changes one PDB found by name and ignores the chosen list, so "all" is just a
        // name here.
        PluggableDatabase* pdb = find_pdb(engine, name);
        if (pdb == nullptr) return missing_pdb(name);
        pdb->open_mode = "UNPLUGGED";
        return QueryResult::command("ALTER PLUGGABLE DATABASE — '" + name + "' unplugged");
    } else {
        return QueryResult::error(
            "ALTER PLUGGABLE DATABASE: supported actions are OPEN, CLOSE, UNPLUG");
    }
    // OPEN or CLOSE of ALL with no PDBs is no error and reports 0 PDB(s). The action is set by
    // this point, as the other branches have returned.
    if (chosen.empty() && name != "all") return missing_pdb(name);
    return action(chosen, upper);
}

QueryResult drop_pluggable_database(Engine& engine, std::string_view text) {
    const std::string name = pdb_name(text, 23);
    if (name.empty()) return QueryResult::error("DROP PLUGGABLE DATABASE: missing name");
    PluggableDatabase* pdb = find_pdb(engine, name);
    if (pdb == nullptr) return missing_pdb(name);
    // An open PDB has to be closed or unplugged first, and this is checked before logging so that
    // a refused DROP leaves no record.
    if (pdb->open_mode != "MOUNTED" && pdb->open_mode != "UNPLUGGED") {
        return QueryResult::error(
            "PDB '" + name + "' must be closed before dropping (current: " + pdb->open_mode + ")");
    }
    if (auto refused = log_before_change(engine, "DROP PLUGGABLE DATABASE " + name)) {
        return std::move(*refused);
    }
    // The account goes before the PDB because the comparison reads admin_user through pdb, which
    // points into the list erased from below. An account that existed before the PDB is kept.
    if (pdb->owns_admin) {
        std::erase_if(engine.users,
                      [&](const UserAccount& user) { return user.name == pdb->admin_user; });
    }
    std::erase_if(engine.admin.pdbs, [&](const PluggableDatabase& p) { return p.name == name; });
    return QueryResult::command("DROP PLUGGABLE DATABASE — '" + name + "' dropped");
}

QueryResult alter_session_set_container(Engine& engine, std::string_view text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return QueryResult::error("ALTER SESSION SET CONTAINER = container_name");
    }
    // Trimming on both sides of the semicolon step exposes the quotes: 'Sales' ; loses its
    // semicolon, then the space left behind, then its quotes, and is looked up as sales.
    const std::string_view value = trim(strip_trailing_semicolons(trim(text.substr(equals + 1))));
    const std::string name = to_lower_ascii(strip_enclosing(strip_enclosing(value, '\''), '"'));
    if (name == "cdb" || name == "cdb$root") {
        engine.current_container = "CDB$ROOT";
        return QueryResult::command("Container set to CDB$ROOT");
    }
    const PluggableDatabase* pdb = find_pdb(engine, name);
    if (pdb == nullptr) return QueryResult::error("Container '" + name + "' does not exist");
    if (pdb->open_mode == "MOUNTED") {
        return QueryResult::error("PDB '" + name +
                                  "' is not open — cannot switch to closed container");
    }
    // PDB names are stored in lower case but the container is shown in upper case, like CDB$ROOT:
    // sales becomes SALES.
    engine.current_container = to_upper_ascii(name);
    return QueryResult::command("Container set to " + engine.current_container);
}

// A line reads CREATE PLUGGABLE DATABASE sales ADMIN USER bob RELOGGED ID 4 OWNS 1. relog_facts
// picks the id and the flag by word position, so their order must not change.
void relog_pluggable_databases(const Engine& engine, std::vector<std::string>& texts) {
    for (const PluggableDatabase& pdb : engine.admin.pdbs) {
        texts.push_back(create_text(pdb) + std::string(kRelogMarker) + std::to_string(pdb.id) +
                        " OWNS " + (pdb.owns_admin ? "1" : "0"));
    }
}

}  // namespace kivdb
