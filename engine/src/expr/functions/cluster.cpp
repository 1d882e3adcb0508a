// Cluster, replication, ledger and field-fingerprint functions. The engine is one node that is
// always the primary, so the cluster functions describe exactly that; VERIFY_LEDGER and
// LEDGER_CHAIN_HASH read the ledger tables' audit entries; DNA_CHECKSUM, FIELD_DNA and
// DNA(*) compute a 64-bit polynomial hash (h = h * 31 + byte) of a value or of the current row.
#include <cstdio>
#include <string>

#include "core/value.h"
#include "dml/ledger_entries.h"
#include "expr/functions/arg_readers.h"
#include "expr/functions/function_table.h"
#include "expr/value_text.h"

namespace kivdb {
namespace {

// These functions answer SQL calls through the table that cluster_functions gives out. Several
// return a fixed text and ignore their arguments, and one such function may serve several names.
// The others compute: slot creation works on the unevaluated source of its arguments, the ledger
// pair reads audit entries through the engine in the call's environment, and the fingerprints pass
// a text to polynomial_hash_hex. No state is kept here between calls.
constexpr std::uint8_t kAnyArgs = kFnRawArgs;
// The ledger functions dereference the environment's engine without a check, so their rows must
// carry kFnNeedsEngine. They are volatile because the entries can change while the call's text
// stays the same.
constexpr std::uint8_t kLedgerArgs = kFnRawArgs | kFnNeedsEngine | kFnVolatile;

std::string polynomial_hash_hex(std::string_view text) {
    std::uint64_t h = 0;
    // Unsigned arithmetic wraps modulo 2^64, and the cast keeps bytes above 127 positive where
    // char is signed. For "ab" the hash is 97 * 31 + 98 = 3105, printed as 0000000000000c21; an
    // empty text gives sixteen zeros.
    for (const char c : text) h = h * 31 + static_cast<unsigned char>(c);
    // Sixteen hex digits and the terminating zero.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

std::string fn_create_slot(const CallArgs& a) {
    const auto pieces = fn::split_arguments(a.source());
    const std::string name = pieces.empty() ? "" : std::string(fn::strip_quotes(pieces[0]));
    // The plugin falls back to pgoutput when only a name is given: 's1' alone answers
    // (s1,pgoutput).
    const std::string plugin =
        pieces.size() < 2 ? "pgoutput" : std::string(fn::strip_quotes(pieces[1]));
    return "(" + name + "," + plugin + ")";
}

std::string fn_ok(const CallArgs&) { return "OK"; }
std::string fn_primary(const CallArgs&) { return "PRIMARY"; }
std::string fn_one(const CallArgs&) { return "1"; }
std::string fn_zero(const CallArgs&) { return "0"; }
std::string fn_false(const CallArgs&) { return "f"; }
std::string fn_true(const CallArgs&) { return "t"; }

std::string fn_verify_ledger(const CallArgs& a) {
    // An empty optional means that no entry failed the check; otherwise it holds the sequence
    // number to report.
    const std::optional<std::uint64_t> bad =
        first_bad_audit_sequence(audit_entries(*a.env().engine));
    if (!bad) return "OK: ledger chain valid";
    return "FAIL: ledger chain broken at sequence " + std::to_string(*bad);
}

std::string fn_ledger_chain_hash(const CallArgs& a) {
    return audit_chain_hash(audit_entries(*a.env().engine));
}

std::string fn_dna_checksum(const CallArgs& a) { return polynomial_hash_hex(a.value(0)); }

// The first values of the row (no more than the table has columns), joined with ":".
std::string fn_row_dna(const CallArgs& a) {
    const auto& row = a.env().row;
    // Without a table the column count is 0, so the loop adds nothing and the hash is that of an
    // empty text.
    const std::size_t columns = a.env().table == nullptr ? 0 : a.env().table->columns.size();
    std::string text;
    for (std::size_t i = 0; i < row.size() && i < columns; ++i) {
        if (i != 0) text += ':';
        // A NULL still takes its place in the text: values 1, NULL and x are hashed as "1:NULL:x",
        // so the position of a value affects the fingerprint.
        text += row[i].is_null ? "NULL" : value_to_text(row[i]);
    }
    return polynomial_hash_hex(text);
}

// Changing a shared function changes every name bound to it: fn_one answers both RAFT_CURRENT_TERM
// and CLUSTER_SIZE, and fn_false also answers DNA_TAMPERED.
constexpr FunctionDef kRows[] = {
    {"PG_CREATE_LOGICAL_REPLICATION_SLOT", 0, kVariadic, kAnyArgs, FunctionForm::Call,
     &fn_create_slot},
    {"PG_DROP_REPLICATION_SLOT", 0, kVariadic, kAnyArgs, FunctionForm::Call, &fn_ok},
    {"CURRENT_NODE_ROLE", 0, kVariadic, kAnyArgs, FunctionForm::Call, &fn_primary},
    {"RAFT_CURRENT_TERM", 0, kVariadic, kAnyArgs, FunctionForm::Call, &fn_one},
    {"RAFT_LOG_INDEX", 0, kVariadic, kAnyArgs, FunctionForm::Call, &fn_zero},
    {"RAFT_COMMIT_INDEX", 0, kVariadic, kAnyArgs, FunctionForm::Call, &fn_zero},
    {"PG_IS_IN_RECOVERY", 0, kVariadic, kAnyArgs, FunctionForm::Call, &fn_false,
     returns("", "boolean")},
    {"PG_CATALOG.PG_IS_IN_RECOVERY", 0, kVariadic, kAnyArgs, FunctionForm::Call, &fn_false},
    {"CLUSTER_SIZE", 0, kVariadic, kAnyArgs, FunctionForm::Call, &fn_one},
    {"IS_LEADER", 0, kVariadic, kAnyArgs, FunctionForm::Call, &fn_true},
    {"VERIFY_LEDGER", 0, kVariadic, kLedgerArgs, FunctionForm::Call, &fn_verify_ledger},
    {"LEDGER_CHAIN_HASH", 0, kVariadic, kLedgerArgs, FunctionForm::Call, &fn_ledger_chain_hash},
    {"DNA_CHECKSUM", 1, 1, kFnStrict, FunctionForm::Call, &fn_dna_checksum},
    {"FIELD_DNA", 1, 1, kFnStrict, FunctionForm::Call, &fn_dna_checksum},
    {"DNA(*)", 0, 0, 0, FunctionForm::Bare, &fn_row_dna},
    {"DNA( * )", 0, 0, 0, FunctionForm::Bare, &fn_row_dna},
    {"VERIFY_DNA", 0, kVariadic, kAnyArgs, FunctionForm::Call, &fn_ok},
    {"DNA_TAMPERED", 0, 0, 0, FunctionForm::Bare, &fn_false},
};

}  // namespace

std::span<const FunctionDef> cluster_functions() { return kRows; }

}  // namespace kivdb
