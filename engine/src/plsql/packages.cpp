// Packages: CREATE PACKAGE [BODY], DROP PACKAGE [BODY], member calls as statements and the
// package state that members share between calls.
#include <cstdio>
#include <string>

#include "core/statement_text.h"
#include "core/text_util.h"
#include "plsql/package_state.h"
#include "plsql/pl_interpreter.h"
#include "plsql/pl_parser.h"
#include "plsql/pl_tokens.h"
#include "plsql/plsql_handlers.h"
#include "plsql/routine_calls.h"
#include "plsql/routine_definition.h"
#include "state/engine.h"

namespace kivdb {
namespace {

// An index past the end gives false, so callers may look ahead without a bounds check; i - 1 at i
// = 0 wraps to a huge index and gives false too. `w` must be upper case, since it is compared with
// the token's upper-cased text.
bool word_at(const std::vector<PlToken>& t, std::size_t i, std::string_view w) {
    return i < t.size() && t[i].kind == PlTokenKind::Word && t[i].upper == w;
}

// As with word_at, an index past the end is simply not a semicolon, so loops must test the size
// themselves to stop there.
bool semicolon_at(const std::vector<PlToken>& t, std::size_t i) {
    return i < t.size() && t[i].kind == PlTokenKind::Semicolon;
}

// Whether the PROCEDURE or FUNCTION at i has a body (IS or AS before its ";").
bool has_body(const std::vector<PlToken>& t, std::size_t i) {
    // The scan starts after the keyword and stops at the first ";": "PROCEDURE q(a INT);" gives
    // false, "PROCEDURE q(a INT) IS" gives true.
    for (++i; i < t.size() && !semicolon_at(t, i); ++i) {
        if (word_at(t, i, "IS") || word_at(t, i, "AS")) return true;
    }
    return false;
}

// The token after the member that starts at i (PROCEDURE or FUNCTION with a body): the END
// that closes its outermost BEGIN, an optional name and ";". Subprograms declared inside the
// member close their own BEGIN ... END first.
std::size_t member_end(const std::vector<PlToken>& t, std::size_t i) {
    // Depth counts the open BEGIN and CASE words, the ones closed by a counted END. IF and LOOP
    // are left out, and so are their END IF and END LOOP.
    int depth = 0;
    int nested = 0;  // bodies of subprograms declared inside, still to close
    bool opened = false;
    for (const std::size_t start = i; i < t.size(); ++i) {
        if (t[i].kind != PlTokenKind::Word) continue;
        const std::string& w = t[i].upper;
        // Only a subprogram met outside any BEGIN, and with a body, owes an END of its own; a
        // forward declaration such as "PROCEDURE q;" would otherwise make the scan run past the
        // member's real end. The check i > start keeps the member's own keyword from being
        // counted.
        if (i > start && depth == 0 && (w == "PROCEDURE" || w == "FUNCTION") && has_body(t, i)) {
            ++nested;
        } else if (w == "BEGIN" || (w == "CASE" && !word_at(t, i - 1, "END"))) {
            // CASE shares the counter because it also closes with END, either the bare END of an
            // expression or END CASE. Without it, the END of a CASE inside the body would be taken
            // for the member's last.
            ++depth;
            opened = true;
        } else if (w == "END") {
            // These close an IF or a LOOP, which never raised the depth. The IF or LOOP word that
            // follows is then read by the next pass and matches no branch.
            if (word_at(t, i + 1, "IF") || word_at(t, i + 1, "LOOP")) continue;
            --depth;
            if (word_at(t, i + 1, "CASE")) ++i;
            // Back at depth 0 while a declared subprogram is open, this END closes that
            // subprogram. For "PROCEDURE p IS PROCEDURE q IS BEGIN NULL; END; BEGIN NULL; END p;"
            // nested goes to 1 at q, the first END takes it back to 0, and the second END, with
            // nothing nested, ends p.
            if (opened && depth == 0 && nested > 0) {
                --nested;
            } else if (opened && depth == 0) {
                // The index returned is past "END", the optional name and the ";", so a slice up
                // to it takes in the whole member. If the ";" is absent, the member ends right
                // after END or the name.
                std::size_t end = i + 1;
                if (end < t.size() && t[end].kind == PlTokenKind::Word) ++end;
                return semicolon_at(t, end) ? end + 1 : end;
            }
        }
    }
    // No closing END was found, so the rest of the text belongs to the member and the routine
    // reader judges it.
    return t.size();
}

// The next ";" at or after i (or the end).
std::size_t statement_end(const std::vector<PlToken>& t, std::size_t i) {
    while (i < t.size() && !semicolon_at(t, i)) ++i;
    // This is the index of the ";" itself, unlike member_end, which goes past it; cut_items then
    // skips the ";" on its next pass.
    return i;
}

// A body member the routine reader refused: its name and the reader's message.
struct UnparsedMember {
    std::string name;
    std::string message;
};

// What a package header (CREATE PACKAGE) or body holds, cut from the text after its AS or IS.
struct PackageItems {
    // Each declaration ends with ";" and a newline, so that parse_declarations can place the text
    // between DECLARE and BEGIN.
    std::string declarations;  // variable declarations, as written
    // Filled for a body only; the member declarations of a header are passed over.
    std::vector<StoredRoutine> members;
    std::vector<UnparsedMember> unparsed;  // kept in `members` as routines without statements
    std::string initialisation;            // BEGIN ... END of a body, or empty
};

// A member that does not parse still answers calls by its name and parameters, and runs no
// statements: the rest of the body stays usable.
StoredRoutine member_without_statements(std::string_view text, bool is_function) {
    // The name is what stands before the first blank or "(", so `text` must start after the
    // PROCEDURE or FUNCTION keyword, as the slice in cut_items does.
    StoredRoutine routine;
    text = trim(text);
    const std::size_t name_end = text.find_first_of(" \t\r\n(");
    routine.name = to_lower_ascii(text.substr(0, name_end));
    if (const std::size_t open = text.find('('); open != std::string_view::npos) {
        const std::size_t close = text.find(')', open);
        routine.params = parse_routine_params(
            text.substr(open + 1, close == std::string_view::npos ? close : close - open - 1));
    }
    routine.is_function = is_function;
    // The declared return type is not read here, so TEXT takes its place.
    if (is_function) routine.return_type = "TEXT";
    // An empty block rather than a null pointer, so the routine has a tree like any other, with
    // nothing in it to run.
    routine.block = std::make_shared<const PlBlock>();
    return routine;
}

// Walks the tokens once and sorts each item into members, declarations or the initialisation
// section. With `with_bodies` false a PROCEDURE or FUNCTION runs only to its ";" and is dropped;
// with it true it runs to its closing END and is parsed.
Result<PackageItems> cut_items(std::string_view text, bool with_bodies) {
    const std::vector<PlToken> t = tokenize_plsql(text);
    PackageItems items;
    // Cuts the original text between two tokens, so literals, case and spacing stay as written.
    // The end is the start of token `to`, which is therefore left out; when `to` is past the last
    // token the slice runs to the end of the text.
    auto slice = [&](std::size_t from, std::size_t to) {
        const std::size_t end = to < t.size() ? t[to].begin : text.size();
        return text.substr(t[from].begin, end - t[from].begin);
    };
    for (std::size_t i = 0; i < t.size();) {
        if (semicolon_at(t, i)) {
            ++i;
            continue;
        }
        const bool is_function = word_at(t, i, "FUNCTION");
        if (is_function || word_at(t, i, "PROCEDURE")) {
            const std::size_t end = with_bodies ? member_end(t, i) : statement_end(t, i);
            if (with_bodies) {
                // Starts one token later, because the routine reader gets the text without
                // PROCEDURE or FUNCTION and learns which it was from `is_function`.
                const std::string_view written = slice(i + 1, end);
                Result<StoredRoutine> member = parse_member_routine(written, is_function);
                if (!member) {
                    // The message is copied before `member` is assigned the substitute routine,
                    // which overwrites the error.
                    std::string message = member.error();
                    member = member_without_statements(written, is_function);
                    items.unparsed.push_back({member->name, std::move(message)});
                }
                items.members.push_back(std::move(*member));
            }
            i = end;
            continue;
        }
        // An END met between items closes the package itself; the ENDs of members were consumed by
        // member_end.
        if (word_at(t, i, "END")) break;
        if (word_at(t, i, "BEGIN")) {
            // The initialisation section has the shape of a member's body, so member_end finds its
            // END as well. It is the last item of a package, hence the break.
            const std::size_t end = member_end(t, i);
            items.initialisation = std::string(slice(i, end));
            break;
        }
        const std::size_t end = statement_end(t, i);
        // The slice stops before the ";", so it is put back: "n INT := 1;" is added as "n INT :=
        // 1;" and a newline.
        items.declarations += std::string(slice(i, end)) + ";\n";
        i = end;
    }
    return items;
}

// "name [AUTHID ...] AS|IS rest": the lower-case name and the rest.
Result<std::pair<std::string, std::string_view>> split_header(std::string_view text,
                                                              std::string_view missing) {
    const std::vector<PlToken> t = tokenize_plsql(text);
    // Starts at token 1 because token 0 is the name, which also makes t[0] valid inside the loop.
    // Words such as AUTHID DEFINER before the first AS or IS are passed over. The returned rest is
    // a view into `text`, so the caller's text must outlive it.
    for (std::size_t i = 1; i < t.size(); ++i) {
        if (word_at(t, i, "AS") || word_at(t, i, "IS")) {
            std::string name = to_lower_ascii(text.substr(t[0].begin, t[0].end - t[0].begin));
            return std::make_pair(std::move(name), text.substr(t[i].end));
        }
    }
    return Error{std::string(missing)};
}

Result<std::vector<PlDeclaration>> parse_declarations(const std::string& text) {
    // No declarations is a normal case, for instance a package that holds only procedures, and
    // gives an empty list.
    if (trim(text).empty()) return std::vector<PlDeclaration>{};
    // The declarations are wrapped in a block that does nothing, so the ordinary block parser
    // reads them and only its declaration list is kept.
    Result<PlBlock> block = parse_plsql_block("DECLARE " + text + " BEGIN NULL; END");
    if (!block) return Error{"KivPL parse error: " + block.error()};
    return std::move(block->decls);
}

// Forgets the values, so the next enter_package_state runs the initialisation again. It must
// follow each change to the header's or body's variables, or old values would stay beside new
// declarations.
void reset_state(StoredPackage& package) {
    package.initialised = false;
    package.state.clear();
}

// The text must begin with one of the two forms. Only `replacing` is tested; otherwise
// plain.size() characters are cut without a look, and substr throws if the text is shorter than
// that.
std::string_view after_prefix(std::string_view text, std::string_view plain,
                              std::string_view replacing) {
    if (istarts_with_ascii(text, replacing)) return trim(text.substr(replacing.size()));
    return trim(text.substr(plain.size()));
}

// Runs the package's declarations and initialisation section once, keeping the values.
std::optional<PlRaised> initialise(Engine& engine, StoredPackage& package) {
    // One block is assembled from both parts, header variables first, so that defaults in the body
    // can use them and the initialisation section sees both.
    PlBlock seed;
    seed.decls = package.spec_variables;
    seed.decls.insert(seed.decls.end(), package.body_variables.begin(),
                      package.body_variables.end());
    if (package.initialisation) seed.body = package.initialisation->body;
    const std::vector<PlDeclaration> decls = seed.decls;
    // Copied because the block about to run can erase the map entry that `package` refers to; the
    // lookup afterwards must not read the name through that reference.
    const std::string name = package.name;
    PlRuntime runtime(engine);
    const PlFlow flow = PlInterpreter(runtime).run_block(seed, true);
    // Returning here leaves `initialised` unset, so the next use of the package tries again. Any
    // flow other than an exception counts as a finished initialisation.
    if (flow.kind == PlFlow::Kind::Exception) return flow.raised;
    // The package may have been replaced or dropped by its own initialisation.
    const auto it = engine.plsql.packages.find(name);
    if (it == engine.plsql.packages.end()) return std::nullopt;
    StoredPackage& current = it->second;
    // Values stored while the block ran are discarded first, or the same names would be appended a
    // second time.
    current.state.clear();
    for (const PlDeclaration& d : decls) {
        // Exceptions, cursors and other declarations hold no value to carry between calls.
        if (d.kind != PlDeclaration::Kind::Variable) continue;
        const PlValue* value = runtime.variables().find(d.name);
        // A variable the runtime cannot find is still recorded, as NULL, because
        // leave_package_state writes back only names that are already in the state.
        current.state.emplace_back(d.name, value ? *value : PlValue::null());
    }
    current.initialised = true;
    return std::nullopt;
}

}  // namespace

// An unknown package is not an error here: nothing is declared and the caller goes on. The
// variables declared are working values in the runtime; changes reach the package only through
// leave_package_state.
std::optional<PlRaised> enter_package_state(Engine& engine, const std::string& package,
                                            PlRuntime& runtime) {
    auto it = engine.plsql.packages.find(package);
    if (it == engine.plsql.packages.end()) return std::nullopt;
    if (!it->second.initialised) {
        if (auto failed = initialise(engine, it->second)) return failed;
        // The initialisation may have dropped or replaced the package, so the earlier iterator
        // cannot be relied on and the name is looked up again.
        it = engine.plsql.packages.find(package);
        if (it == engine.plsql.packages.end()) return std::nullopt;
    }
    for (const auto& [name, value] : it->second.state) runtime.variables().declare(name, value);
    return std::nullopt;
}

// The package is found by name again because the member may have dropped it, in which case there
// is nothing to keep. Only names recorded at initialisation are updated, and one that is not
// visible in `runtime` keeps its earlier value.
void leave_package_state(Engine& engine, const std::string& package, const PlRuntime& runtime) {
    const auto it = engine.plsql.packages.find(package);
    if (it == engine.plsql.packages.end()) return;
    for (auto& [name, value] : it->second.state) {
        if (const PlValue* now = runtime.variables().find(name)) value = *now;
    }
}

// All parsing is done before the map is touched, so a failing statement leaves an existing package
// and its state as they were.
QueryResult create_package(Engine& engine, std::string_view text) {
    const bool replacing = istarts_with_ascii(text, "CREATE OR REPLACE PACKAGE");
    const std::string_view rest = after_prefix(text, "CREATE PACKAGE", "CREATE OR REPLACE PACKAGE");
    if (istarts_with_ascii(rest, "BODY ")) return create_package_body(engine, text);
    auto header = split_header(rest, "CREATE PACKAGE: missing AS or IS keyword");
    if (!header) return QueryResult::error(header.error(), "42601");
    const std::string& name = header->first;
    if (!replacing && engine.plsql.packages.count(name) != 0) {
        return QueryResult::error("Package '" + name + "' already exists", "42723");
    }
    Result<PackageItems> items = cut_items(header->second, false);
    if (!items) return QueryResult::error(items.error(), "42601");
    Result<std::vector<PlDeclaration>> variables = parse_declarations(items->declarations);
    if (!variables) return QueryResult::error(variables.error(), "42601");
    // Creates the entry or reuses the present one. On a replace only the header's fields are
    // assigned; the body's source, variables and members stay.
    StoredPackage& package = engine.plsql.packages[name];
    package.name = name;
    package.spec_source = std::string(text);
    package.spec_variables = std::move(*variables);
    reset_state(package);
    return QueryResult::command("CREATE PACKAGE");
}

// The header must exist first, since the body is stored in the same entry. An earlier body is
// replaced, whether or not the text says OR REPLACE.
QueryResult create_package_body(Engine& engine, std::string_view text) {
    std::string_view rest =
        after_prefix(text, "CREATE PACKAGE BODY", "CREATE OR REPLACE PACKAGE BODY");
    // Extra spaces before BODY miss the prefix above, so the name is cut again: 15 is the length
    // of "CREATE PACKAGE " and 5 that of "BODY ". "CREATE PACKAGE   BODY p AS" leaves "p AS".
    if (istarts_with_ascii(text, "CREATE PACKAGE ") &&
        !istarts_with_ascii(text, "CREATE PACKAGE BODY")) {
        rest = trim(trim(text.substr(15)).substr(5));  // CREATE OR REPLACE PACKAGE ... BODY
    }
    auto header = split_header(rest, "CREATE PACKAGE BODY: missing AS or IS keyword");
    if (!header) return QueryResult::error(header.error(), "42601");
    const std::string& name = header->first;
    const auto it = engine.plsql.packages.find(name);
    if (it == engine.plsql.packages.end()) {
        return QueryResult::error(
            "Package specification '" + name + "' does not exist — create it first", "42704");
    }
    Result<PackageItems> items = cut_items(header->second, true);
    if (!items) return QueryResult::error(items.error(), "42601");
    // A member that cannot be parsed costs only a warning, and the statement still succeeds; a
    // failure in the declarations or the initialisation section below refuses the whole body.
    for (const UnparsedMember& member : items->unparsed) {
        std::fprintf(stderr, "[PACKAGE BODY] Warning: failed to parse %s.%s: %s\n", name.c_str(),
                     member.name.c_str(), member.message.c_str());
    }
    Result<std::vector<PlDeclaration>> variables = parse_declarations(items->declarations);
    if (!variables) return QueryResult::error(variables.error(), "42601");
    std::shared_ptr<const PlBlock> initialisation;
    if (!items->initialisation.empty()) {
        Result<PlBlock> block = parse_plsql_block(items->initialisation);
        if (!block) return QueryResult::error("KivPL parse error: " + block.error(), "42601");
        initialisation = std::make_shared<const PlBlock>(std::move(*block));
    }
    // From here on nothing is refused, so the old body is overwritten only by one that was read
    // completely.
    StoredPackage& package = it->second;
    package.body_source = std::string(text);
    package.body_variables = std::move(*variables);
    package.initialisation = std::move(initialisation);
    package.members.clear();
    for (StoredRoutine& member : items->members) {
        // The name is copied first because `member` is moved from in the same call that needs it
        // as the key.
        const std::string member_name = member.name;
        package.members.emplace(member_name,
                                std::make_shared<const StoredRoutine>(std::move(member)));
    }
    reset_state(package);
    return QueryResult::command("CREATE PACKAGE BODY");
}

QueryResult drop_package(Engine& engine, std::string_view text) {
    auto& packages = engine.plsql.packages;
    // The name is cut by position from the rest of the text, so a trailing ";" would become part
    // of it.
    const std::string_view stripped = trim(strip_trailing_semicolons(trim(text)));
    // Tested before the shorter "DROP PACKAGE ", which matches this text too and would take "body
    // p" for the package name.
    if (istarts_with_ascii(stripped, "DROP PACKAGE BODY ")) {
        const std::string name = to_lower_ascii(trim(stripped.substr(18)));
        // A package that is not there is passed over, and the command still reports success.
        if (const auto it = packages.find(name); it != packages.end()) {
            // The empty source is the mark resolve_package_member reads as "no body"; the header's
            // source and variables stay.
            it->second.body_source.clear();
            it->second.body_variables.clear();
            it->second.initialisation.reset();
            it->second.members.clear();
            reset_state(it->second);
        }
        return QueryResult::command("DROP PACKAGE BODY");
    }
    if (!istarts_with_ascii(stripped, "DROP PACKAGE ")) {
        return QueryResult::error("Invalid DROP PACKAGE syntax", "42601");
    }
    std::string_view rest = trim(stripped.substr(13));
    const bool if_exists = istarts_with_ascii(rest, "IF EXISTS ");
    if (if_exists) rest = trim(rest.substr(10));
    const std::string name = to_lower_ascii(rest);
    // The erase runs first in either form; IF EXISTS only silences the error when nothing was
    // removed.
    if (packages.erase(name) == 0 && !if_exists) {
        return QueryResult::error("Package '" + name + "' does not exist", "42704");
    }
    return QueryResult::command("DROP PACKAGE");
}

// Map keys are lower case, so the caller must pass the name already lowered.
bool is_package_name(const Engine& engine, std::string_view lower_name) {
    return engine.plsql.packages.count(std::string(lower_name)) != 0;
}

// Splits at the first dot after lowering, so " Pkg.Add " looks for member "add" in package "pkg".
// The order of the checks decides the message: package, then body, then member.
Result<RoutineRef> resolve_package_member(const Engine& engine, std::string_view dotted) {
    const std::string lower = to_lower_ascii(trim(dotted));
    const std::size_t dot = lower.find('.');
    if (dot == std::string::npos) return Error{"Invalid package call syntax"};
    // trim gives a view into the temporary that substr returns, so the std::string must be built
    // within the same statement.
    const std::string package = std::string(trim(lower.substr(0, dot)));
    const std::string member = std::string(trim(lower.substr(dot + 1)));
    const auto it = engine.plsql.packages.find(package);
    if (it == engine.plsql.packages.end()) {
        return Error{"procedure '" + lower + "' does not exist"};
    }
    if (it->second.body_source.empty()) {
        return Error{"Package body '" + package + "' does not exist"};
    }
    const auto found = it->second.members.find(member);
    if (found == it->second.members.end()) {
        return Error{package + "." + member + ": procedure/function not found"};
    }
    return RoutineRef{found->second, package, nullptr};
}

// Text that is not a well-formed call is a syntax error (42601), whereas a package, body or member
// that cannot be found is reported as an undefined function (42883).
QueryResult call_package_member(Engine& engine, std::string_view text) {
    const std::optional<CallText> call = parse_call_text(text);
    if (!call || call->unmatched) return QueryResult::error("Invalid package call syntax", "42601");
    Result<RoutineRef> ref = resolve_package_member(engine, call->name);
    if (!ref) return QueryResult::error(ref.error(), "42883");
    return run_call_statement(engine, *ref, call->args);
}

}  // namespace kivdb
