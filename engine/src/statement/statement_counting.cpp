// Counting the statements clients ran.
#include "statement/statement_counting.h"

#include <cctype>

#include "core/keywords.h"
#include "core/text_util.h"
#include "state/engine.h"

namespace kivdb {

namespace {

struct KindWord {
    std::string_view word;
    StatementKind kind;
};

constexpr KindWord kKindWords[] = {
    {"SELECT", StatementKind::Select},       {"VALUES", StatementKind::Select},
    {"TABLE", StatementKind::Select},        {"SHOW", StatementKind::Select},
    {"INSERT", StatementKind::Insert},       {"UPDATE", StatementKind::Update},
    {"DELETE", StatementKind::Delete},       {"BEGIN", StatementKind::Transaction},
    {"START", StatementKind::Transaction},   {"COMMIT", StatementKind::Transaction},
    {"END", StatementKind::Transaction},     {"ROLLBACK", StatementKind::Transaction},
    {"ABORT", StatementKind::Transaction},   {"SAVEPOINT", StatementKind::Transaction},
    {"RELEASE", StatementKind::Transaction},
};

// Enough of the text to pass leading comments and parentheses; the rest is never read.
constexpr std::size_t kLeadingBytes = 512;

StatementKind leading_kind(std::string_view text) {
    for (const KindWord& entry : kKindWords) {
        if (starts_with_words(text, entry.word)) return entry.kind;
    }
    return StatementKind::Other;
}

bool is_word_byte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return std::isalnum(byte) != 0 || c == '_' || c == '$' || c == '"' || byte >= 0x80;
}

// The kind of a WITH statement's own statement: the first SELECT, VALUES, TABLE, INSERT, UPDATE
// or DELETE outside every parenthesis (the WITH queries' bodies are inside theirs) that is a
// whole word and no quoted name. `blanked` holds no literal or comment.
StatementKind with_statement_kind(std::string_view blanked) {
    int depth = 0;
    for (std::size_t i = 0; i < blanked.size(); ++i) {
        const char c = blanked[i];
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (depth != 0 || (i > 0 && is_word_byte(blanked[i - 1])) || !is_word_byte(c)) continue;
        const StatementKind kind = leading_kind(blanked.substr(i));
        if (kind != StatementKind::Other && kind != StatementKind::Transaction) return kind;
    }
    return StatementKind::Other;
}

}  // namespace

StatementKind statement_kind(std::string_view sql) {
    const std::string head = blank_literals_and_comments(sql.substr(0, kLeadingBytes));
    std::string_view text = trim(head);
    while (text.starts_with('(')) text = trim(text.substr(1));
    if (starts_with_words(text, "WITH")) {
        // The statement after the WITH queries may lie past the leading bytes.
        return with_statement_kind(blank_literals_and_comments(sql));
    }
    return leading_kind(text);
}

void count_statement(Engine& engine, std::string_view sql) {
    TableStore& store = engine.store();
    switch (statement_kind(sql)) {
        case StatementKind::Select:
            engine.activity->queries.count_select();
            return;
        case StatementKind::Insert:
            ++store.insert_count;
            break;
        case StatementKind::Update:
            ++store.update_count;
            break;
        case StatementKind::Delete:
            ++store.delete_count;
            break;
        case StatementKind::Other:
            break;
        case StatementKind::Transaction:
            return;
    }
    ++store.statement_count;
}

void count_shared_read(const Engine& engine, std::string_view sql) {
    if (statement_kind(sql) == StatementKind::Select) engine.activity->queries.count_select();
}

}  // namespace kivdb
