// Recognising, parsing ahead and applying the bulk INSERT records of the log.
#include "persistence/replayed_inserts.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <vector>

#include "core/normal_form.h"
#include "core/statement_log.h"
#include "core/text_util.h"
#include "dml/insert.h"
#include "dml/insert_statement.h"
#include "dml/ledger_tables.h"
#include "schema/partitions.h"
#include "schema/table_constraints.h"
#include "state/engine.h"
#include "state/statement_nesting.h"

namespace kivdb {

namespace {

struct PreparedInsert final : ReplayPreparation {
    PreparedInsert(InsertStatement parsed, std::string_view sql)
        : statement(std::move(parsed)),
          table_key(to_lower_ascii(statement.table)),
          literals(read_literal_items(statement, sql)) {}
    InsertStatement statement;
    std::string table_key;  // the table's name as counted
    // The items read ahead too, so the applying thread evaluates none of them.
    std::optional<LiteralItems> literals;
};

// Texts the road normalises first go down its full path, which may rewrite them; and a
// backslash's meaning in a literal depends on settings.
bool road_takes_it_as_written(std::string_view sql) {
    return in_normal_form(sql) && sql.find('\\') == std::string_view::npos;
}

bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A left-to-right reader of the recognised shape; every step either takes its token or takes
// nothing and answers false.
class ShapeReader {
  public:
    explicit ShapeReader(std::string_view text) : text_(text) {}

    bool at_end() const { return at_ == text_.size(); }

    bool symbol(char c) {
        blanks();
        if (at_ == text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }

    bool keyword(std::string_view word) {
        blanks();
        if (!istarts_with_ascii(text_.substr(at_), word)) return false;
        const std::size_t after = at_ + word.size();
        if (after < text_.size() && is_word_char(text_[after])) return false;
        at_ = after;
        return true;
    }

    // An unquoted name that is one part (no schema before it).
    bool name() {
        blanks();
        if (at_ == text_.size() || is_digit(text_[at_]) || !is_word_char(text_[at_])) return false;
        const std::size_t start = at_;
        while (at_ < text_.size() && is_word_char(text_[at_])) ++at_;
        last_name_ = text_.substr(start, at_ - start);
        return at_ == text_.size() || text_[at_] != '.';
    }

    std::string_view last_name() const { return last_name_; }

    // "(" item { "," item } ")" with the items the member reads.
    bool list_in_parentheses(bool (ShapeReader::*item)()) {
        if (!symbol('(')) return false;
        do {
            if (!(this->*item)()) return false;
        } while (symbol(','));
        return symbol(')');
    }

    bool literal() {
        blanks();
        if (at_ == text_.size()) return false;
        if (text_[at_] == '\'') return quoted();
        if (keyword("NULL") || keyword("TRUE") || keyword("FALSE")) return true;
        return number();
    }

  private:
    void blanks() {
        while (at_ < text_.size() && text_[at_] == ' ') ++at_;
    }

    // '...' with doubled quotes inside.
    bool quoted() {
        for (std::size_t i = at_ + 1; i < text_.size(); ++i) {
            if (text_[i] != '\'') continue;
            if (i + 1 < text_.size() && text_[i + 1] == '\'') {
                ++i;
                continue;
            }
            at_ = i + 1;
            return true;
        }
        return false;
    }

    // [+-] digits [. digits] [e [+-] digits], or the same starting at the point.
    bool number() {
        std::size_t i = at_;
        if (text_[i] == '+' || text_[i] == '-') ++i;
        const std::size_t digits_at = i;
        while (i < text_.size() && is_digit(text_[i])) ++i;
        bool digits = i > digits_at;
        if (i < text_.size() && text_[i] == '.') {
            const std::size_t fraction_at = ++i;
            while (i < text_.size() && is_digit(text_[i])) ++i;
            digits = digits || i > fraction_at;
        }
        if (!digits) return false;
        if (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
            if (++i < text_.size() && (text_[i] == '+' || text_[i] == '-')) ++i;
            const std::size_t exponent_at = i;
            while (i < text_.size() && is_digit(text_[i])) ++i;
            if (i == exponent_at) return false;
        }
        if (i < text_.size() && is_word_char(text_[i])) return false;
        at_ = i;
        return true;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::string_view last_name_;
};

// The table and the number of rows of a text in the recognised shape.
struct BulkInsertShape {
    std::string_view table;
    std::size_t rows = 0;
};

std::optional<BulkInsertShape> read_bulk_insert_shape(std::string_view sql) {
    // The road trims surrounding blanks and semicolons on its full path only.
    if (sql.empty() || sql.front() == ' ' || sql.back() != ')' || !road_takes_it_as_written(sql)) {
        return std::nullopt;
    }
    ShapeReader reader(sql);
    if (!reader.keyword("INSERT") || !reader.keyword("INTO") || !reader.name()) {
        return std::nullopt;
    }
    BulkInsertShape shape{reader.last_name(), 0};
    if (!reader.keyword("VALUES")) {
        if (!reader.list_in_parentheses(&ShapeReader::name) || !reader.keyword("VALUES")) {
            return std::nullopt;
        }
    }
    do {
        if (!reader.list_in_parentheses(&ShapeReader::literal)) return std::nullopt;
        ++shape.rows;
    } while (reader.symbol(','));
    if (!reader.at_end()) return std::nullopt;
    return shape;
}

// Where the road would not take the text straight to the table's INSERT, or would capture or
// chain more than the INSERT itself.
bool road_runs_it_plainly(const Engine& engine, const InsertStatement& statement,
                          std::size_t table) {
    return !is_ledger_table(statement.table) &&
           engine.immutable_tables.count(to_lower_ascii(engine.store().tables[table].name)) == 0;
}

// Texts that neither take rows away nor keep inserted rows out of their table (a trigger or a
// rule would be created by a statement outside this list).
bool keeps_every_row(std::string_view sql) {
    constexpr std::string_view kPrefixes[] = {"INSERT INTO ", "CREATE TABLE ", "CREATE INDEX ",
                                              "CREATE UNIQUE INDEX "};
    if (sql == kBatchOpenText || sql == kBatchCloseText) return true;
    return std::any_of(std::begin(kPrefixes), std::end(kPrefixes),
                       [sql](std::string_view prefix) { return istarts_with_ascii(sql, prefix); });
}

}  // namespace

LogSurvey BulkLoadSizing::survey() {
    return {[this](std::string_view sql) { count(sql); },
            [this] { complete_.store(true, std::memory_order_release); }};
}

void BulkLoadSizing::count(std::string_view sql) {
    if (takes_rows_away_) return;
    if (const std::optional<BulkInsertShape> shape = read_bulk_insert_shape(sql)) {
        counted_[to_lower_ascii(shape->table)] += shape->rows;
    } else if (!keeps_every_row(sql)) {
        takes_rows_away_ = true;
        counted_.clear();
    }
}

void BulkLoadSizing::note_applied(const ReplayPreparation* prepared) {
    if (const auto* insert = dynamic_cast<const PreparedInsert*>(prepared)) {
        applied_[insert->table_key] += insert->statement.tuples.size();
    }
}

void BulkLoadSizing::reserve_for(Engine& engine, const ReplayPreparation* prepared,
                                 std::size_t table) {
    const auto* insert = dynamic_cast<const PreparedInsert*>(prepared);
    if (insert == nullptr || !complete_.load(std::memory_order_acquire) || takes_rows_away_ ||
        !sized_.insert(table).second || !partition_tables(engine, table).empty()) {
        return;
    }
    const auto counted = counted_.find(insert->table_key);
    if (counted == counted_.end()) return;
    // This record's rows are among those applied and still to come.
    const std::size_t more = counted->second -
                             std::min(counted->second, applied_[insert->table_key]) +
                             insert->statement.tuples.size();
    RowList& rows = engine.store().rows[table];
    rows.reserve(rows.size() + more);
    const KeySets key_sets = table_key_sets(engine, table);
    if (!key_sets.empty()) engine.key_indexes.reserve(engine.store(), table, key_sets, more);
}

std::unique_ptr<ReplayPreparation> prepare_replayed_insert(std::string_view sql) {
    if (!read_bulk_insert_shape(sql)) return nullptr;
    Result<InsertStatement> parsed = parse_insert(sql);
    if (!parsed || parsed->form != InsertForm::Values || parsed->on_conflict || parsed->returning) {
        return nullptr;
    }
    return std::make_unique<PreparedInsert>(std::move(*parsed), sql);
}

std::optional<QueryResult> apply_replayed_insert(Engine& engine, const ReplayPreparation* prepared,
                                                 BulkLoadSizing* sizing) {
    const auto* insert = dynamic_cast<const PreparedInsert*>(prepared);
    // Inside a transaction (a bulk load's batch frame) the road runs the text through the same
    // scope and handler, and the scope keeps the undo entries for the frame's ROLLBACK.
    if (insert == nullptr || engine.statement().nesting.depth() != 0 ||
        !engine.module_registry.empty() || engine.undo_journal != nullptr) {
        return std::nullopt;
    }
    // A name that is a table is never taken for a view.
    const std::optional<std::size_t> table =
        find_table_index(engine.store(), insert->statement.table);
    if (!table || !road_runs_it_plainly(engine, insert->statement, *table)) return std::nullopt;
    if (sizing != nullptr) sizing->reserve_for(engine, prepared, *table);

    // The top-level statement as the road runs it: a budget, a scope that settles or undoes,
    // and running out of memory answered as the budget's failure.
    StatementBudget& budget = engine.statement().budget;
    budget.arm(engine.settings.max_query_time_sec, engine.settings.max_statement_memory_mb);
    QueryResult result;
    try {
        StatementScope scope(engine);
        result = insert->literals
                     ? insert_literal_rows(engine, insert->statement, *insert->literals)
                     : insert_literal_row(engine, insert->statement);
        if (budget.exceeded() != StatementBudget::Exceeded::None) result = budget.failure();
        scope.finish(result.ok);
    } catch (const std::bad_alloc&) {
        budget.note_out_of_memory();
        result = budget.failure();
    }
    budget.disarm();
    return result;
}

}  // namespace kivdb
