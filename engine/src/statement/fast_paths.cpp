// The single-row fast paths: a point read, an increment of one cell and a literal-row insert.
#include "statement/fast_paths.h"

#include <string>

#include "core/statement.h"
#include "core/text_util.h"
#include "dml/insert.h"
#include "dml/update.h"
#include "query/point_index.h"
#include "state/engine.h"
#include "statement/fast_path_shapes.h"
#include "statement/statement_exit.h"

namespace kivdb {

namespace {

// Shorter texts cannot hold a shape; the test saves the scan of short statements.
constexpr std::size_t kMinFastPathLength = 18;

std::optional<std::string_view> shape_text(std::string_view raw) {
    const std::optional<std::string_view> f = fast_path_text(raw);
    if (!f || f->size() < kMinFastPathLength) return std::nullopt;
    return f;
}

std::optional<QueryResult> point_read(Engine& engine, std::string_view f) {
    const std::optional<PointSelectShape> shape = match_point_select(f);
    if (!shape) return std::nullopt;
    return fast_point_select(engine, *shape);
}

std::optional<QueryResult> point_increment(Engine& engine, std::string_view f) {
    const std::optional<PointUpdateShape> shape = match_point_update(f);
    if (!shape) return std::nullopt;
    const std::optional<PointUpdatePlan> plan = plan_point_update(
        engine, shape->table, shape->column, shape->delta, shape->key_column, shape->key);
    if (!plan) return std::nullopt;
    const StatementViews views{std::string(f)};
    return run_logged_statement(engine, views.statement(), [&](Engine& e, const Statement&) {
        return point_update(e, *plan);
    }, UndoCapture::HandlerReverts);
}

std::optional<QueryResult> literal_insert(Engine& engine, std::string_view f) {
    const std::optional<LiteralInsertShape> shape = match_literal_insert(f);
    if (!shape) return std::nullopt;
    const std::optional<InsertStatement> insert =
        literal_row_statement(engine, shape->table, shape->values);
    if (!insert) return std::nullopt;
    const StatementViews views{std::string(f)};
    return run_logged_statement(engine, views.statement(), [&](Engine& e, const Statement&) {
        return insert_literal_row(e, *insert);
    }, UndoCapture::HandlerReverts);
}

}  // namespace

std::optional<QueryResult> try_fast_path(Engine& engine, std::string_view raw) {
    const std::optional<std::string_view> f = shape_text(raw);
    if (!f) return std::nullopt;
    switch (ascii_lower(f->front())) {
        case 's':
            return point_read(engine, *f);
        case 'u':
            return point_increment(engine, *f);
        case 'i':
            return literal_insert(engine, *f);
        default:
            return std::nullopt;
    }
}

std::optional<PointSelectShape> point_select_shape(std::string_view raw) {
    const std::optional<std::string_view> f = shape_text(raw);
    if (!f) return std::nullopt;
    return match_point_select(*f);
}

std::optional<QueryResult> fast_point_select(Engine& engine, const PointSelectShape& shape) {
    return point_select(engine, shape.table, shape.column, shape.key_column, shape.key);
}

std::optional<QueryResult> view_point_select(Engine& view, const PointSelectShape& shape) {
    return shared_point_select(view, view.key_indexes, view.key_indexes_mutex, shape.table,
                               shape.column, shape.key_column, shape.key);
}

}  // namespace kivdb
