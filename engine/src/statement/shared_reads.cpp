// The read-only statement test: leading keyword, refused words and the calls a query makes.
#include "statement/shared_reads.h"

#include <array>
#include <string>

#include "core/keywords.h"
#include "state/engine.h"
#include "state/stored_function_call.h"

namespace kivdb {

namespace {

// Words that make a query write, lock rows or step a sequence wherever they stand.
constexpr std::array<std::string_view, 13> kWritingWords = {
    "INTO",  "UPDATE",   "SHARE", "NEXTVAL", "SETVAL", "INSERT", "DELETE",
    "MERGE", "TRUNCATE", "CALL",  "EXECUTE", "LOCK",   "NOTIFY"};

bool is_name_byte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c == '.' || c == '"';
}

// The leading words of statements that change nothing. A WITH that writes names its INSERT,
// UPDATE, DELETE or MERGE: has_writing_word finds it. A backup writes a file of the committed
// state and nothing in the database, so it need not wait for an open transaction either.
const std::array<std::initializer_list<std::string_view>, 4> kReadLeads = {{
    {"SELECT"}, {"SHOW"}, {"WITH"}, {"BACKUP", "DATABASE"},
}};

bool leads_as_read(std::string_view text) {
    for (const std::initializer_list<std::string_view>& words : kReadLeads) {
        if (match_leading_words(text, words)) return true;
    }
    return false;
}

bool has_writing_word(std::string_view upper) {
    if (upper.find("DBMS_") != std::string_view::npos) return true;
    for (std::string_view word : kWritingWords) {
        if (find_word(upper, word)) return true;
    }
    return false;
}

// Every NAME( in the text: a qualified name may be a package member, and a stored routine may
// write; either sends the statement the exclusive way.
bool calls_routine(const Engine& engine, std::string_view upper) {
    for (std::size_t open = upper.find('('); open != std::string_view::npos;
         open = upper.find('(', open + 1)) {
        std::size_t end = open;
        while (end > 0 && upper[end - 1] == ' ') --end;
        std::size_t start = end;
        while (start > 0 && is_name_byte(upper[start - 1])) --start;
        const std::string_view name = upper.substr(start, end - start);
        if (name.empty()) continue;
        if (name.find('.') != std::string_view::npos || name.find('"') != std::string_view::npos) {
            return true;
        }
        if (is_stored_routine_name(engine, name)) return true;
    }
    return false;
}

}  // namespace

bool may_run_as_shared_read(std::string_view sql) { return leads_as_read(sql); }

bool changes_nothing(const Engine& engine, std::string_view sql) {
    if (!engine.module_registry.empty()) return false;
    const std::string upper = recognition_copy(sql);
    return leads_as_read(upper) && !has_writing_word(upper) && !calls_routine(engine, upper);
}

bool runs_as_shared_read(const Engine& engine, std::string_view sql) {
    return !engine.transaction.in_transaction && changes_nothing(engine, sql);
}

}  // namespace kivdb
