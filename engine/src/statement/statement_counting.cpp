// Counting the statements clients ran.
#include "statement/statement_counting.h"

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
    {"SELECT", StatementKind::Select}, {"VALUES", StatementKind::Select},
    {"TABLE", StatementKind::Select},  {"INSERT", StatementKind::Insert},
    {"UPDATE", StatementKind::Update}, {"DELETE", StatementKind::Delete},
};

// Enough of the text to pass leading comments and parentheses; the rest is never read.
constexpr std::size_t kLeadingBytes = 512;

}  // namespace

StatementKind statement_kind(std::string_view sql) {
    const std::string head = blank_literals_and_comments(sql.substr(0, kLeadingBytes));
    std::string_view text = trim(head);
    while (text.starts_with('(')) text = trim(text.substr(1));
    for (const KindWord& entry : kKindWords) {
        if (starts_with_words(text, entry.word)) return entry.kind;
    }
    return StatementKind::Other;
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
    }
    ++store.statement_count;
}

void count_shared_read(const Engine& engine, std::string_view sql) {
    if (statement_kind(sql) == StatementKind::Select) engine.activity->queries.count_select();
}

}  // namespace kivdb
