// The join executor: sources joined left to right, by hash where the condition allows.
#include "query/join_exec.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/array_types.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "query/condition_placement.h"
#include "query/constant_logic.h"
#include "query/hash_join.h"
#include "query/held_bytes.h"
#include "query/join_order.h"
#include "query/one_time_filter.h"
#include "query/row_cap.h"
#include "query/row_expression.h"
#include "query/select_parse.h"
#include "query/statement_sources.h"
#include "query/subqueries.h"
#include "query/using_join.h"
#include "query/view_source.h"
#include "query/volatile_calls.h"
#include "schema/partitions.h"
#include "state/engine.h"
#include "state/nested_statement.h"

namespace kivdb {

Relation derived_relation(const QueryResult& r, std::string_view alias) {
    Relation rel;
    rel.def.name = std::string(alias);
    for (const auto& column : r.columns) {
        ColumnDef def;
        def.name = column.name;
        def.value_type = column.value_type;
        def.defined = true;
        def.array_element = array_element_value_type(column.oid);
        rel.def.columns.push_back(def);
        rel.columns.push_back(
            {std::string(alias), column.name, false, announced_oid(column.oid, column.value_type)});
    }
    rel.owned.reserve(r.rows.size());
    for (const auto& cells : r.rows) {
        RowValues row;
        for (std::size_t k = 0; k < cells.size() && k < r.columns.size(); ++k) {
            row.push_back(value_from_cell(cells[k], r.columns[k].value_type));
        }
        rel.owned.push_back(std::move(row));
    }
    for (const auto& row : rel.owned) rel.rows.emplace_back(row);
    return rel;
}

namespace {

// A relation whose columns are named "__j<k>" for expressions to compile against.
void name_joined_columns(Relation& rel) {
    rel.joined = true;
    for (std::size_t k = 0; k < rel.def.columns.size(); ++k) {
        rel.def.columns[k].name = "__j" + std::to_string(k);
    }
}

struct Split {
    std::vector<JoinKeyPair> keys;
    std::vector<std::string> residual;
};

// "x = y" where x names a left column and y a right one (either order).
std::optional<JoinKeyPair> equality_pair(std::string_view conjunct, const Relation& combined,
                                         std::size_t left_width) {
    const auto eq = find_top_level_operator(conjunct, "=");
    if (!eq) return std::nullopt;
    const std::string_view a = trim(conjunct.substr(0, *eq));
    const std::string_view b = trim(conjunct.substr(*eq + 1));
    if (a.ends_with('!') || a.ends_with('<') || a.ends_with('>')) return std::nullopt;
    const auto x = plain_column(a, combined);
    const auto y = plain_column(b, combined);
    if (!x || !y) return std::nullopt;
    if (*x < left_width && *y >= left_width) return JoinKeyPair{*x, *y - left_width};
    if (*y < left_width && *x >= left_width) return JoinKeyPair{*y, *x - left_width};
    return std::nullopt;
}

// The USING keys, the ON equalities between the sides, and the rest of the condition.
Split split_condition(const JoinItem& item, const Relation& combined, std::size_t left_width,
                      const std::vector<JoinKeyPair>& using_keys, std::string_view where) {
    Split split;
    split.keys = using_keys;
    if (!item.on.empty()) {
        for (auto& conjunct : split_bare_conjuncts(item.on)) {
            if (auto pair = equality_pair(conjunct, combined, left_width)) {
                split.keys.push_back(*pair);
            } else {
                split.residual.push_back(std::move(conjunct));
            }
        }
    }
    // A comma or CROSS join followed by WHERE equalities joins by hash on them too; WHERE
    // checks them again afterwards, so the result is the same.
    if (item.kind == JoinKind::Cross && !where.empty()) {
        for (const auto& conjunct : split_bare_conjuncts(where)) {
            if (find_top_level_keyword(conjunct, "OR").empty()) {
                if (auto pair = equality_pair(conjunct, combined, left_width))
                    split.keys.push_back(*pair);
            }
        }
    }
    return split;
}

// The joined pairs as rows of their own, for the steps that rewrite a joined row's cells.
void materialise_joined_rows(Relation& rel) {
    rel.owned.reserve(rel.owned.size() + rel.joined_rows.size());
    for (const JoinedRow& row : rel.joined_rows) rel.owned.push_back(RowRef(row).copy_values());
    rel.joined_rows.clear();
}

void refer_to_rows(Relation& rel) {
    rel.rows.clear();
    rel.rows.reserve(rel.owned.size() + rel.joined_rows.size());
    for (const auto& row : rel.owned) rel.rows.emplace_back(row);
    for (const auto& row : rel.joined_rows) rel.rows.emplace_back(row);
}

}  // namespace

// Whether a join's rows go by its left rows, each with its matches (or padded), so that they
// can be made while the left rows are: every kind but RIGHT and FULL, whose unmatched right
// rows are known only once every left row is.
bool goes_by_left_rows(JoinKind kind) { return kind != JoinKind::Right && kind != JoinKind::Full; }

// A join of the rows so far with one more source, its columns and condition worked out but
// not yet run. Held by pointer, so that the condition compiled against `combined` stays valid.
// The rows so far are listed, or are a join below still to run (`upstream`): a consumer that
// stops early takes its rows as that join makes them, any other makes them whole first.
struct PreparedStep {
    Relation combined;  // both sides' columns; takes over the storage their rows read
    std::vector<RowRef> left_rows;
    std::unique_ptr<JoinedRelation> upstream;  // the left rows, when not yet made
    std::vector<RowRef> right_rows;
    std::size_t left_width = 0;
    std::size_t right_width = 0;
    JoinKind kind = JoinKind::Inner;
    std::vector<JoinKeyPair> keys;
    std::vector<JoinKeyPair> using_keys;
    std::optional<RowCondition> residual;  // the rest of the condition, checked on each pair
    bool never = false;                    // the condition is FALSE or NULL for every pair
    std::vector<BudgetCharge> earlier;     // the rows of the steps before, held while it runs

    // Runs the join, each joined row to `sink`; with `enough`, until the consumer sets it. Over
    // a join below that stops early too, each joined row is valid only during the call.
    Status run(Engine& engine, BudgetCharge& charge, const JoinSink& sink, const bool* enough) {
        if (upstream && !left_unread() && enough != nullptr && goes_by_left_rows(kind)) {
            const LeftFeed feed = [&](const std::function<Status(RowRef)>& each) {
                return upstream->run(engine, each, enough);
            };
            ResidualCheck check = residual_check(engine);
            return join_fed_rows(input(charge, enough), feed, check, sink);
        }
        if (auto s = make_left_rows(engine); !s) return s;
        return join_rows(input(charge, enough), residual_check(engine), sink);
    }
    // Runs the join whole, its joined rows kept in `out`.
    Status run(Engine& engine, BudgetCharge& charge, std::vector<JoinedRow>& out) {
        if (auto s = make_left_rows(engine); !s) return s;
        return join_rows(input(charge, nullptr), residual_check(engine), out);
    }

  private:
    // A condition that never holds pairs nothing, so the sides' rows are not even looked at:
    // an inner join has no row, an outer one pads each row of its kept side.
    bool left_unread() const {
        return never && (kind == JoinKind::Inner || kind == JoinKind::Cross ||
                         kind == JoinKind::Right);
    }
    bool right_unread() const {
        return never &&
               (kind == JoinKind::Inner || kind == JoinKind::Cross || kind == JoinKind::Left);
    }

    // The join below run whole into the left rows, its rows held (and charged) as long as
    // this step's.
    Status make_left_rows(Engine& engine) {
        if (!upstream || left_unread()) return ok_status();
        BudgetCharge held(engine.statement().budget);
        if (auto s = upstream->materialise(engine, held); !s) return s;
        Relation& made = upstream->relation();
        left_rows = std::move(made.rows);
        combined.hold_rows_of(made);
        earlier.push_back(std::move(held));
        for (BudgetCharge& charge : upstream->take_charges()) earlier.push_back(std::move(charge));
        upstream.reset();
        return ok_status();
    }

    JoinInput input(BudgetCharge& charge, const bool* enough) const {
        static const std::vector<RowRef> kNone;
        return JoinInput{left_unread() ? &kNone : &left_rows,
                         left_width,
                         right_unread() ? &kNone : &right_rows,
                         right_width,
                         kind,
                         keys,
                         &charge,
                         keys.empty() && residual->always(),
                         enough};
    }

    ResidualCheck residual_check(Engine& engine) {
        if (residual->always()) return {};
        return [this, &engine](RowRef row) { return residual->holds(engine, row); };
    }
};

namespace {

Result<std::unique_ptr<PreparedStep>> prepare_step(Engine& engine, Relation left,
                                                   const JoinItem& item, Relation* right,
                                                   std::string_view where) {
    auto step = std::make_unique<PreparedStep>();
    Relation& combined = step->combined;
    combined.def = left.def;
    combined.columns = left.columns;
    for (std::size_t k = 0; k < right->columns.size(); ++k) {
        combined.def.columns.push_back(right->def.columns[k]);
        combined.columns.push_back(right->columns[k]);
    }
    name_joined_columns(combined);
    step->left_width = left.columns.size();
    step->right_width = right->columns.size();
    step->kind = item.kind;
    if (item.merges_columns()) {
        auto keys = using_key_pairs(using_join_names(item, left, *right), left, *right);
        if (!keys) return Error{keys.error()};
        step->using_keys = std::move(*keys);
    }
    Split split = split_condition(item, combined, step->left_width, step->using_keys, where);
    step->keys = std::move(split.keys);
    const std::string residual_text = and_of(split.residual);
    step->never = !residual_text.empty() && never_holds(residual_text);
    auto residual = RowCondition::compile(engine, residual_text, combined);
    if (!residual) return Error{residual.error()};
    step->residual = std::move(*residual);
    step->left_rows = std::move(left.rows);
    step->right_rows = std::move(right->rows);
    combined.hold_rows_of(left);
    combined.hold_rows_of(*right);
    return step;
}

// Joins `left` with `right`. The joined rows read both sides in place, so the result takes
// over the storage of either side's rows.
Result<Relation> join_step(Engine& engine, Relation left, const JoinItem& item, Relation* right,
                           std::string_view where, BudgetCharge& charge) {
    auto step = prepare_step(engine, std::move(left), item, right, where);
    if (!step) return Error{step.error()};
    Relation& combined = (*step)->combined;
    if (auto s = (*step)->run(engine, charge, combined.joined_rows); !s) return Error{s.error()};
    const std::vector<JoinKeyPair>& using_keys = (*step)->using_keys;
    if (!using_keys.empty()) {
        materialise_joined_rows(combined);
        merge_key_values(combined.owned, using_keys, combined.def, (*step)->left_width,
                         item.kind);
        lay_out_merged_columns(combined, using_keys, (*step)->left_width, item.kind);
        name_joined_columns(combined);
    }
    refer_to_rows(combined);
    return std::move(combined);
}

// The join item of a planned step: an inner join on its conditions, a cross join without.
JoinItem planned_item(const JoinOrderStep& step) {
    JoinItem item;
    item.kind = step.condition.empty() ? JoinKind::Cross : JoinKind::Inner;
    item.on = step.condition;
    return item;
}

// Keeps the rows of `source` for which `condition` holds.
Status filter_source(Engine& engine, Relation& source, std::string_view condition) {
    auto kept = filter_rows(engine, source, condition);
    if (!kept) return Error{kept.error()};
    std::vector<RowRef> rows;
    rows.reserve(kept->size());
    for (const std::size_t p : *kept) rows.push_back(source.rows[p]);
    source.rows = std::move(rows);
    return ok_status();
}

void clear_rows(std::vector<Relation>& sources) {
    for (Relation& source : sources) source.rows.clear();
}

// The FROM list with its conditions where they run first, and the WHERE left to check on the
// joined rows.
struct PlacedList {
    FromList list;
    std::string where_left;
};

// Runs what the placement moves out of the joins: the conditions naming no column once (one
// that never holds empties what it decides: the whole answer for a WHERE or an inner join's
// ON in a list of inner joins, else the join's pairs), then each source's own filter on its
// rows. A conjunct left in the WHERE holds on every joined row made of the rows kept, so it
// is not checked again there.
Result<PlacedList> run_placement(Engine& engine, const FromList& list, std::string_view where,
                                 std::vector<Relation>& sources) {
    ConditionPlacement placement = place_conditions(engine, list, sources, where);
    if (!placement.where_once.empty()) {
        const std::optional<bool> once = holds_once(engine, placement.where_once);
        if (!once) placement.where_left = and_of({placement.where_left, placement.where_once});
        if (once == false) clear_rows(sources);
    }
    for (std::size_t j = 0; j < list.joins.size(); ++j) {
        std::string& once_text = placement.join_once[j];
        if (once_text.empty()) continue;
        const std::optional<bool> once = holds_once(engine, once_text);
        std::string& on = placement.join_on[j];
        if (!once) on = and_of({on, once_text});
        if (once != false) continue;
        on = "FALSE";
        if (only_inner_joins(list)) clear_rows(sources);
    }
    for (std::size_t k = 0; k < sources.size(); ++k) {
        const std::string& filter = placement.source_filters[k];
        if (filter.empty() || sources[k].rows.empty()) continue;
        if (auto s = filter_source(engine, sources[k], filter); !s) return Error{s.error()};
    }
    return PlacedList{with_placed_on(list, placement), std::move(placement.where_left)};
}

}  // namespace

namespace {

// The live rows of a stored table, read in place, up to `cap` of them. Reading millions of them
// takes a while, so a stop request is heard meanwhile.
Status add_live_rows(Engine& engine, const RowList& rows, std::vector<RowRef>& out,
                     std::size_t cap = kEveryRow) {
    StatementBudget& budget = engine.statement().budget;
    out.reserve(out.size() + std::min(rows.size(), cap));
    for (const RowSlot& slot : rows) {
        if (out.size() >= cap) break;
        if (auto within = budget.tick(); !within) return within;
        if (slot.live) out.emplace_back(slot);
    }
    return ok_status();
}

// A derived table's rows, its statement run only as far as `cap` rows when a LIMIT can say so.
Result<Relation> load_derived_table(Engine& engine, const JoinSource& source, std::size_t cap) {
    const std::optional<std::string> capped =
        cap == kEveryRow ? std::nullopt : capped_query(source.subquery, cap);
    const QueryResult r = run_nested_statement(engine, capped ? *capped : source.subquery);
    if (!r.ok) return Error{r.message};
    return derived_relation(r, source.alias);
}

Result<Relation> load_unsampled_source(Engine& engine, const JoinSource& source, std::size_t cap) {
    if (!source.join_group.empty()) {
        const auto group = parse_from_list(source.join_group);
        if (!group) return Error{group.error()};
        return join_from_list(engine, *group, cap == 0 ? "FALSE" : "");
    }
    if (auto local = load_statement_source(engine, source)) return std::move(*local);
    if (!source.subquery.empty()) return load_derived_table(engine, source, cap);
    const TableStore& store = engine.store();
    const auto table = find_table_named(store, source.table);
    if (!table) {
        if (std::optional<Result<Relation>> view = load_view_source(engine, source)) {
            return std::move(*view);
        }
        // A qualified name is told as PostgreSQL tells it, schema and all.
        if (!source.schema.empty()) {
            return Error{"relation \"" + source.schema + "." + source.table + "\" does not exist"};
        }
        return Error{"Table '" + source.table + "' not found"};
    }
    Relation rel = relation_of_table(store, *table, source.alias);
    // A partitioned table reads as one table: its own rows, then its partitions'.
    if (auto read = add_live_rows(engine, store.rows[*table], rel.rows, cap); !read) {
        return Error{read.error()};
    }
    for (std::size_t partition : partition_tables(engine, *table)) {
        if (auto read = add_live_rows(engine, store.rows[partition], rel.rows, cap); !read) {
            return Error{read.error()};
        }
    }
    return rel;
}

// PostgreSQL samples tables and the catalog's relations, never a view's or a WITH query's rows.
bool sampled_relation_kind(Engine& engine, const JoinSource& source) {
    if (engine.statement().relations.find(source.table) != nullptr) return false;
    return find_table_named(engine.store(), source.table) ||
           engine.views.find(source.table) == nullptr;
}

}  // namespace

Result<Relation> load_source(Engine& engine, const JoinSource& source, std::size_t cap) {
    if (source.sample && !sampled_relation_kind(engine, source)) {
        return Error{"TABLESAMPLE clause can only be applied to tables and materialized views"};
    }
    // A sample is drawn from the whole table, then cut.
    auto rel = load_unsampled_source(engine, source, source.sample ? kEveryRow : cap);
    if (!rel) return rel;
    if (source.sample) {
        if (auto s = sample_rows(engine, *source.sample, *rel); !s) return Error{s.error()};
    }
    if (rel->rows.size() > cap) rel->rows.resize(cap);
    return rel;
}

namespace {

// The joined position of each column in the written order of the sources, for a plan.
std::vector<std::size_t> written_positions(const JoinOrder& plan,
                                           const std::vector<Relation>& sources) {
    std::vector<std::size_t> offset_in_join(sources.size(), 0);
    std::size_t width = sources[plan.first].columns.size();
    for (const JoinOrderStep& step : plan.steps) {
        offset_in_join[step.source] = width;
        width += sources[step.source].columns.size();
    }
    std::vector<std::size_t> from;
    for (std::size_t k = 0; k < sources.size(); ++k) {
        for (std::size_t c = 0; c < sources[k].columns.size(); ++c) {
            from.push_back(offset_in_join[k] + c);
        }
    }
    return from;
}

bool is_identity(const std::vector<std::size_t>& from) {
    for (std::size_t p = 0; p < from.size(); ++p) {
        if (from[p] != p) return false;
    }
    return true;
}

// The columns of `joined` in the written order `from` gives, without rows.
Relation written_layout(const Relation& joined, const std::vector<std::size_t>& from) {
    Relation out;
    out.def = joined.def;
    out.def.columns.clear();
    for (const std::size_t p : from) {
        out.def.columns.push_back(joined.def.columns[p]);
        out.columns.push_back(joined.columns[p]);
    }
    name_joined_columns(out);
    return out;
}

// A joined row's cells in written order, into `out`.
void copy_written(RowRef row, const std::vector<std::size_t>& from, RowValues& out) {
    out.clear();
    out.reserve(from.size());
    for (const std::size_t p : from) out.push_back(row.value(p));
}

// The joined rows with their columns put back in the written order of the sources.
Relation restore_written_columns(Relation joined, const std::vector<std::size_t>& from) {
    if (is_identity(from)) return joined;
    Relation out = written_layout(joined, from);
    out.owned.resize(joined.rows.size());
    for (std::size_t r = 0; r < joined.rows.size(); ++r) {
        copy_written(joined.rows[r], from, out.owned[r]);
    }
    refer_to_rows(out);
    return out;
}

// The columns of the rows joined so far, without rows.
Relation layout_of(JoinedRelation& joined) {
    Relation layout;
    layout.def = joined.relation().def;
    layout.columns = joined.relation().columns;
    return layout;
}

// prepare_step with the rows joined so far as its left side: listed when they are made
// already, else the join below left to run, so that the step takes its rows as it needs them.
Result<std::unique_ptr<PreparedStep>> prepare_step_over(Engine& engine, JoinedRelation below,
                                                        const JoinItem& item, Relation* right,
                                                        std::string_view where) {
    std::vector<BudgetCharge> charges = below.take_charges();
    const bool pending = below.pending();
    auto step = prepare_step(engine, pending ? layout_of(below) : std::move(below.relation()),
                             item, right, where);
    if (!step) return step;
    if (pending) (*step)->upstream = std::make_unique<JoinedRelation>(std::move(below));
    for (BudgetCharge& charge : charges) (*step)->earlier.push_back(std::move(charge));
    return step;
}

// The sources joined in the planned order, step over step with none run, the rows read in the
// written order of the sources (only their order may differ from the left-to-right join's).
// `below`, when given, is the plan's first source: the rows joined so far, of which
// units[plan.first] holds the columns only.
Result<JoinedRelation> planned_chain(Engine& engine, const JoinOrder& plan,
                                     std::vector<Relation>& units,
                                     std::optional<JoinedRelation> below) {
    std::vector<std::size_t> from = written_positions(plan, units);
    if (is_identity(from)) from.clear();
    JoinedRelation current = below ? std::move(*below) : JoinedRelation(std::move(units[plan.first]));
    for (std::size_t k = 0; k < plan.steps.size(); ++k) {
        const JoinOrderStep& planned = plan.steps[k];
        auto step = prepare_step_over(engine, std::move(current), planned_item(planned),
                                      &units[planned.source], {});
        if (!step) return Error{step.error()};
        const bool last = k + 1 == plan.steps.size();
        current = JoinedRelation(std::move(*step), last ? std::move(from) : std::vector<std::size_t>{});
    }
    return current;
}

// LATERAL (subquery): the subquery runs once per left row with that row's values bound in
// place of its references to the left sources; each of its rows extends the left row.

// A table function run as a lateral source: a SELECT of the call under the source's alias and
// column names.
std::string call_query(const JoinSource& source) {
    std::string query = "SELECT * FROM ";
    if (!source.schema.empty()) query += quoted_name(source.schema) + ".";
    query += source.table + "(" + *source.call_arguments + ")";
    if (source.with_ordinality) query += " WITH ORDINALITY";
    query += " AS " + quoted_name(source.alias);
    if (!source.column_aliases.empty()) {
        query += " (";
        for (std::size_t k = 0; k < source.column_aliases.size(); ++k) {
            query += (k > 0 ? ", " : "") + quoted_name(source.column_aliases[k]);
        }
        query += ")";
    }
    return query;
}

// Whether every place (start, length) in the query is the whole expression of an item of its
// top-level select list, in a SELECT with a FROM: what stands there then decides no row's
// presence, only the values of the rows there are.
bool left_only_in_select_items(std::string_view query,
                               const std::vector<std::pair<std::size_t, std::size_t>>& places) {
    const std::string_view body = trim_start(query);
    constexpr std::string_view kSelect = "SELECT";
    if (body.size() <= kSelect.size() || !iequals_ascii(body.substr(0, kSelect.size()), kSelect)) {
        return false;
    }
    const std::size_t list_start =
        static_cast<std::size_t>(body.data() - query.data()) + kSelect.size();
    const std::vector<std::size_t> froms = find_top_level_keyword(query, "FROM");
    if (froms.empty() || froms.front() < list_start) return false;
    std::vector<std::string_view> expressions;
    for (const std::string_view item :
         split_top_level_commas(query.substr(list_start, froms.front() - list_start))) {
        const std::vector<std::size_t> as = find_top_level_keyword(item, "AS");
        expressions.push_back(trim(as.empty() ? item : item.substr(0, as.front())));
    }
    return std::all_of(places.begin(), places.end(), [&](const auto& place) {
        return std::any_of(expressions.begin(), expressions.end(), [&](std::string_view e) {
            return static_cast<std::size_t>(e.data() - query.data()) == place.first &&
                   e.size() == place.second;
        });
    });
}

// The lateral source's query with a left row's values in place of its references to the left
// sources: where they go is found once, then each row is bound by copying. A table function's
// arguments are bound as the select list of a query of their own, where no source of the
// function's can claim a name.
class LateralQuery {
  public:
    LateralQuery(Engine& engine, const JoinSource& source, const Relation& left)
        : source_(source),
          call_(source.call_arguments.has_value()),
          binding_(engine,
                   call_ ? "(SELECT " + *source.call_arguments + ")" : "(" + source.subquery + ")",
                   left, call_),
          repeatable_(answers_alike(engine, call_ ? *source.call_arguments : source.subquery)) {}

    std::string bound(RowRef row) const {
        const std::string bound = binding_.bind(row);
        const std::size_t skip = call_ ? 8 : 1;
        std::string inside = bound.substr(skip, bound.size() - skip - 1);
        if (!call_) return inside;
        JoinSource bound_call = source_;
        bound_call.call_arguments = std::move(inside);
        return call_query(bound_call);
    }
    // Whether the same bound query answers the same rows every time within the statement, so
    // that left rows with the same values share one run.
    bool repeatable() const { return repeatable_; }
    // Whether, being repeatable, it answers no rows for every left row once it answers none for
    // one: the left row's values appear only as whole items of its select list.
    bool empty_for_all_once_empty() const {
        if (call_ || !repeatable_) return false;
        std::vector<std::pair<std::size_t, std::size_t>> places = binding_.reference_places();
        for (auto& place : places) --place.first;  // past the parenthesis the binding adds
        return left_only_in_select_items(source_.subquery, places);
    }

  private:
    // Nothing volatile, and no sample: PostgreSQL draws a new one each time it scans a table
    // again.
    static bool answers_alike(const Engine& engine, std::string_view text) {
        return !calls_volatile(engine, text) &&
               to_upper_ascii(text).find("TABLESAMPLE") == std::string::npos;
    }

    const JoinSource& source_;
    bool call_;
    OuterBinding binding_;
    bool repeatable_;
};

// The rows of the lateral source for each bound query; a repeatable one runs once per distinct
// binding. Small answers only are kept: left rows alike are commonly few values repeated, and
// a large answer kept for each distinct one would double what the join holds.
class LateralAnswers {
  public:
    explicit LateralAnswers(bool repeatable) : repeatable_(repeatable) {}

    template <typename Run>
    Result<const Relation*> rows(const std::string& bound, const Run& run) {
        if (repeatable_) {
            if (const auto it = kept_.find(bound); it != kept_.end()) return &it->second;
        }
        auto fresh = run(bound);
        if (!fresh) return Error{fresh.error()};
        return keep(bound, std::move(*fresh));
    }
    // The answer to `bound`, run already.
    const Relation* keep(const std::string& bound, Relation fresh) {
        if (repeatable_ && fresh.rows.size() <= kKeptRows) {
            return &kept_.emplace(bound, std::move(fresh)).first->second;
        }
        last_ = std::move(fresh);
        return &last_;
    }

  private:
    static constexpr std::size_t kKeptRows = 64;
    bool repeatable_;
    std::unordered_map<std::string, Relation> kept_;
    Relation last_;
};

Result<Relation> lateral_step(Engine& engine, Relation left, const JoinItem& item) {
    const LateralQuery query(engine, item.source, left);
    const auto run = [&](const std::string& bound) -> Result<Relation> {
        QueryResult r = run_nested_statement(engine, bound);
        if (!r.ok) return Error{r.message};
        for (std::size_t k = 0; k < r.columns.size() && k < item.source.column_aliases.size();
             ++k) {
            r.columns[k].name = item.source.column_aliases[k];
        }
        return derived_relation(r, item.source.alias);
    };
    // The first left row's answer gives the source's columns; it is that row's answer too, as
    // a second run would call anything volatile in it once more.
    const RowValues nulls(left.columns.size(), Value::null());
    std::string bound = query.bound(left.rows.empty() ? RowRef(nulls) : left.rows.front());
    auto shape = run(bound);
    if (!shape) return Error{shape.error()};
    Relation combined;
    combined.def = left.def;
    combined.columns = left.columns;
    for (std::size_t k = 0; k < shape->columns.size(); ++k) {
        combined.def.columns.push_back(shape->def.columns[k]);
        combined.columns.push_back(shape->columns[k]);
    }
    const std::size_t right_width = shape->columns.size();
    name_joined_columns(combined);
    // ON filters the pairs; a LEFT join keeps a left row none of whose pairs passed.
    auto on = RowCondition::compile(engine, item.on, combined);
    if (!on) return Error{on.error()};
    LateralAnswers answers(query.repeatable());
    StatementBudget& budget = engine.statement().budget;
    // The first row's answer when it holds no rows and so would every other row's.
    const Relation* none = nullptr;
    const bool none_once_empty = shape->rows.empty() && query.empty_for_all_once_empty();
    for (std::size_t r = 0; r < left.rows.size(); ++r) {
        const RowRef row = left.rows[r];
        // A subquery over nothing ticks nowhere itself, and a stop must still be heard.
        if (Status within = budget.tick(); !within) return Error{within.error()};
        if (r > 0 && none == nullptr) bound = query.bound(row);
        auto right = none != nullptr ? Result<const Relation*>(none)
                     : r == 0 ? Result<const Relation*>(answers.keep(bound, std::move(*shape)))
                              : answers.rows(bound, run);
        if (!right) return Error{right.error()};
        if (r == 0 && none_once_empty) none = *right;
        bool matched = false;
        for (const RowRef extra : (*right)->rows) {
            RowValues joined = row.copy_values();
            for (std::size_t k = 0; k < extra.width(); ++k) joined.push_back(extra.value(k));
            const Result<bool> pass = on->holds(engine, joined);
            if (!pass) return Error{pass.error()};
            if (!*pass) continue;
            matched = true;
            combined.owned.push_back(std::move(joined));
        }
        if (!matched && item.kind == JoinKind::Left) {
            RowValues joined = row.copy_values();
            joined.resize(joined.size() + right_width, Value::null());
            combined.owned.push_back(std::move(joined));
        }
    }
    refer_to_rows(combined);
    return combined;
}

// Left to right without reordering: a lateral source needs every source before it joined.
Result<Relation> join_with_lateral(Engine& engine, const FromList& list, std::string_view where,
                                   std::vector<Relation> sources) {
    Relation current = std::move(sources.front());
    BudgetCharge held(engine.statement().budget);
    for (const JoinItem& item : list.joins) {
        if (item.source.lateral) {
            auto next = lateral_step(engine, std::move(current), item);
            if (!next) return Error{next.error()};
            current = std::move(*next);
            continue;
        }
        auto right = load_source(engine, item.source);
        if (!right) return Error{right.error()};
        BudgetCharge charge(engine.statement().budget);
        auto next = join_step(engine, std::move(current), item, &*right, where, charge);
        if (!next) return Error{next.error()};
        current = std::move(*next);
        held = std::move(charge);
    }
    name_joined_columns(current);
    return current;
}

FromList with_lateral_calls(FromList list) {
    for (JoinItem& item : list.joins) {
        if (item.source.call_arguments) item.source.lateral = true;
    }
    return list;
}

bool has_lateral_source(const FromList& list) {
    for (const auto& item : list.joins) {
        if (item.source.lateral) return true;
    }
    return false;
}

bool reorderable(const JoinItem& item) {
    return (item.kind == JoinKind::Inner || item.kind == JoinKind::Cross) && !item.merges_columns();
}

// A run of inner and comma joins inside a list with outer joins: `joins[begin, end)`, whose
// sources and the rows joined before them are joined in connected order, under their ON
// conditions and the WHERE conjuncts that can be checked once the run is joined.
struct InnerRun {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string where;
};

// The runs of two or more inner joins. Rows the join keeps unmatched stay as they are past a
// LEFT join, so every WHERE conjunct that the run's sources can check may be applied inside
// it; a later RIGHT or FULL join may pad them with NULLs, so then only column equalities are,
// which a padded row fails anyway.
std::vector<InnerRun> inner_runs(const FromList& list, std::string_view where,
                                 const std::vector<Relation>& sources) {
    std::vector<InnerRun> runs;
    for (std::size_t k = 0; k < list.joins.size();) {
        std::size_t end = k;
        while (end < list.joins.size() && reorderable(list.joins[end])) ++end;
        if (end - k >= 2) {
            bool later_pads_left = false;
            for (std::size_t j = end; j < list.joins.size(); ++j) {
                const JoinKind kind = list.joins[j].kind;
                later_pads_left =
                    later_pads_left || kind == JoinKind::Right || kind == JoinKind::Full;
            }
            runs.push_back({k, end, conditions_within(where, sources, end + 1, later_pads_left)});
        }
        k = std::max(end, k + 1);
    }
    return runs;
}

// The run joined in its planned order over the rows joined so far as its first source.
Result<JoinedRelation> join_run(Engine& engine, const FromList& list, const InnerRun& run,
                                JoinedRelation current, std::vector<Relation>& sources) {
    FromList part;
    part.joins.assign(list.joins.begin() + static_cast<long>(run.begin),
                      list.joins.begin() + static_cast<long>(run.end));
    std::vector<Relation> units;
    // Rows not made yet count as none, so that the plan starts from them and a consumer that
    // needs only a few takes them as they come.
    const bool pending = current.pending();
    units.push_back(pending ? layout_of(current) : std::move(current.relation()));
    for (std::size_t k = run.begin; k < run.end; ++k) units.push_back(std::move(sources[k + 1]));
    const std::optional<JoinOrder> plan = plan_join_order(part, units, run.where);
    if (!plan) return Error{"no join order for an inner join run"};
    if (pending && plan->first != 0) {
        BudgetCharge held(engine.statement().budget);
        if (auto s = current.materialise(engine, held); !s) return Error{s.error()};
        units.front() = std::move(current.relation());
        auto joined = planned_chain(engine, *plan, units, std::nullopt);
        if (joined) joined->hold_charge(std::move(held));
        return joined;
    }
    return planned_chain(engine, *plan, units,
                         pending ? std::optional<JoinedRelation>(std::move(current)) : std::nullopt);
}

// Left to right, except that runs of inner joins between outer ones are joined in connected
// order; an outer join keeps its place relative to the sources on either side of it. No step
// is run but those that merge columns (USING, NATURAL), whose rows are laid out anew: a
// consumer that needs only a few rows takes them as each step makes them.
Result<JoinedRelation> joined_by_runs(Engine& engine, const FromList& list, std::string_view where,
                                      std::vector<Relation> sources) {
    const std::vector<InnerRun> runs = inner_runs(list, where, sources);
    std::size_t next_run = 0;
    JoinedRelation current(std::move(sources.front()));
    for (std::size_t k = 0; k < list.joins.size();) {
        if (next_run < runs.size() && runs[next_run].begin == k) {
            const InnerRun& run = runs[next_run++];
            auto next = join_run(engine, list, run, std::move(current), sources);
            if (!next) return next;
            current = std::move(*next);
            k = run.end;
            continue;
        }
        const JoinItem& item = list.joins[k];
        if (item.merges_columns()) {
            BudgetCharge made(engine.statement().budget);
            if (auto s = current.materialise(engine, made); !s) return Error{s.error()};
            BudgetCharge charge(engine.statement().budget);
            auto next = join_step(engine, std::move(current.relation()), item, &sources[k + 1],
                                  where, charge);
            if (!next) return Error{next.error()};
            current = JoinedRelation(std::move(*next));
            current.hold_charge(std::move(charge));
        } else {
            auto step = prepare_step_over(engine, std::move(current), item, &sources[k + 1], where);
            if (!step) return Error{step.error()};
            current = JoinedRelation(std::move(*step), {});
        }
        ++k;
    }
    return current;
}

Result<JoinedRelation> as_joined(Result<Relation> rel) {
    if (!rel) return Error{rel.error()};
    return JoinedRelation(std::move(*rel));
}

}  // namespace

JoinedRelation::JoinedRelation(Relation joined)
    : joined_(std::make_unique<Relation>(std::move(joined))) {}
JoinedRelation::JoinedRelation(std::unique_ptr<PreparedStep> last,
                               std::vector<std::size_t> written_from)
    : last_(std::move(last)), written_from_(std::move(written_from)) {
    if (!written_from_.empty()) {
        joined_ = std::make_unique<Relation>(written_layout(last_->combined, written_from_));
    }
}
JoinedRelation::JoinedRelation(JoinedRelation&&) noexcept = default;
JoinedRelation& JoinedRelation::operator=(JoinedRelation&&) noexcept = default;
JoinedRelation::~JoinedRelation() = default;

void JoinedRelation::hold_charge(BudgetCharge charge) { charges_.push_back(std::move(charge)); }

std::vector<BudgetCharge> JoinedRelation::take_charges() { return std::move(charges_); }

JoinedRelation::JoinedRelation(Relation columns, const RowList& rows)
    : joined_(std::make_unique<Relation>(std::move(columns))), scanned_(&rows) {}

Relation& JoinedRelation::relation() {
    return last_ && written_from_.empty() ? last_->combined : *joined_;
}

RowRef JoinedRelation::consumer_row(const JoinedRow& row, RowValues& scratch) const {
    if (written_from_.empty()) return RowRef(row);
    copy_written(RowRef(row), written_from_, scratch);
    return RowRef(scratch);
}

Status JoinedRelation::run(Engine& engine, const std::function<Status(RowRef)>& take,
                          const bool* enough) {
    if (scanned_ != nullptr) {
        for (const RowSlot& slot : *scanned_) {
            if (enough != nullptr && *enough) break;
            if (auto within = engine.statement().budget.tick(); !within) return within;
            if (!slot.live) continue;
            if (auto taken = take(RowRef(slot)); !taken) return taken;
        }
        return ok_status();
    }
    BudgetCharge charge(engine.statement().budget);
    RowValues scratch;
    const JoinSink sink = [&](const JoinedRow& row) { return take(consumer_row(row, scratch)); };
    return last_->run(engine, charge, sink, enough);
}

Status JoinedRelation::materialise(Engine& engine) {
    BudgetCharge charge(engine.statement().budget);
    return materialise(engine, charge);
}

Status JoinedRelation::materialise(Engine& engine, BudgetCharge& charge) {
    if (!pending()) return ok_status();
    if (scanned_ != nullptr) {
        Relation& rel = *joined_;
        rel.rows.reserve(scanned_->size());
        for (const RowSlot& slot : *scanned_) {
            if (slot.live) rel.rows.emplace_back(slot);
        }
        materialised_ = true;
        return ok_status();
    }
    Relation& rel = last_->combined;
    if (auto s = last_->run(engine, charge, rel.joined_rows); !s) return s;
    refer_to_rows(rel);
    if (!written_from_.empty()) *joined_ = restore_written_columns(std::move(rel), written_from_);
    materialised_ = true;
    return ok_status();
}

Result<std::vector<std::size_t>> JoinedRelation::kept_rows(Engine& engine, RowCondition& where,
                                                           std::size_t enough) {
    if (!pending()) return filter_rows(engine, relation(), where, enough);
    Relation& rel = relation();
    materialised_ = true;
    if (where.never()) return std::vector<std::size_t>{};
    if (scanned_ != nullptr) {
        for (const RowSlot& slot : *scanned_) {
            if (rel.rows.size() >= enough) break;
            if (auto within = engine.statement().budget.tick(); !within) {
                return Error{within.error()};
            }
            if (!slot.live) continue;
            auto holds = where.holds(engine, RowRef(slot));
            if (!holds) return Error{holds.error()};
            if (*holds) rel.rows.emplace_back(slot);
        }
    } else if (enough > 0) {
        BudgetCharge charge(engine.statement().budget);
        bool full = false;
        RowValues scratch;
        // Without a bound the join is sized up front as materialise() sizes it.
        const bool* stop = enough == SIZE_MAX ? nullptr : &full;
        // A reordered row, or one made over a join below that stops early too (its pairs last
        // only while they are given), is kept as its copy in written order; the joined pair
        // otherwise.
        const bool copies = !written_from_.empty() || (last_->upstream != nullptr && stop);
        const JoinSink keep = [&](const JoinedRow& row) -> Status {
            const RowRef read = consumer_row(row, scratch);
            auto holds = where.holds(engine, read);
            if (!holds) return Error{holds.error()};
            if (!*holds) return ok_status();
            if (!copies) {
                if (auto charged = charge.add(sizeof(JoinedRow) + sizeof(RowRef)); !charged) {
                    return charged;
                }
                rel.joined_rows.push_back(row);
                full = rel.joined_rows.size() >= enough;
                return ok_status();
            }
            RowValues copy = written_from_.empty() ? read.copy_values() : std::move(scratch);
            if (auto charged = charge.add(values_bytes(copy) + sizeof(RowRef)); !charged) {
                return charged;
            }
            rel.owned.push_back(std::move(copy));
            full = rel.owned.size() >= enough;
            return ok_status();
        };
        if (auto s = last_->run(engine, charge, keep, stop); !s) return Error{s.error()};
        refer_to_rows(rel);
    }
    std::vector<std::size_t> positions(rel.rows.size());
    for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = i;
    return positions;
}

std::optional<JoinedRelation> pending_table_source(Engine& engine, const JoinSource& source) {
    if (!source.subquery.empty() || source.call_arguments || !source.schema.empty() ||
        engine.statement().relations.find(source.table) != nullptr) {
        return std::nullopt;
    }
    const TableStore& store = engine.store();
    const auto table = find_table_named(store, source.table);
    if (!table || !partition_tables(engine, *table).empty()) return std::nullopt;
    return JoinedRelation(relation_of_table(store, *table, source.alias), store.rows[*table]);
}

namespace {

// The sources, filtered already, joined in the planned order, else in runs; `where` is what
// is left of the statement's WHERE.
Result<JoinedRelation> joined_in_plan(Engine& engine, const FromList& list, std::string_view where,
                                      std::vector<Relation> sources) {
    if (std::optional<JoinOrder> plan = plan_join_order(list, sources, where)) {
        // Two sources join alike either way round (the hash join builds on the smaller), so
        // they are joined as written: each row is then read in place, not copied to reorder it.
        if (plan->steps.size() == 1) plan = JoinOrder{0, {{1, plan->steps.front().condition}}};
        return planned_chain(engine, *plan, sources, std::nullopt);
    }
    return joined_by_runs(engine, list, where, std::move(sources));
}

}  // namespace

namespace {

// A stored table's relation without its rows; nothing for any other source (a subquery, a
// call, a view, a name the statement's own WITH gives), whose columns only a run tells.
std::optional<Relation> stored_layout(Engine& engine, const JoinSource& source) {
    if (!source.subquery.empty() || source.call_arguments || source.lateral) return std::nullopt;
    if (engine.statement().relations.find(source.table) != nullptr) return std::nullopt;
    const TableStore& store = engine.store();
    const auto table = find_table_named(store, source.table);
    if (!table) return std::nullopt;
    return relation_of_table(store, *table, source.alias);
}

}  // namespace

std::optional<std::vector<Relation>> source_layouts(Engine& engine, const FromList& list) {
    std::vector<Relation> sources;
    for (std::size_t k = 0; k <= list.joins.size(); ++k) {
        auto layout = stored_layout(engine, k == 0 ? list.first : list.joins[k - 1].source);
        if (!layout) return std::nullopt;
        sources.push_back(std::move(*layout));
    }
    return sources;
}

std::optional<Result<JoinedRelation>> joined_layout(Engine& engine, const FromList& list) {
    std::optional<std::vector<Relation>> sources = source_layouts(engine, list);
    if (!sources) return std::nullopt;
    if (list.joins.empty()) {
        return Result<JoinedRelation>(JoinedRelation(std::move(sources->front())));
    }
    return joined_in_plan(engine, list, "", std::move(*sources));
}

Result<JoinedRelation> join_sources(Engine& engine, const FromList& list, std::string_view where) {
    // A source that no joined row can come from is not read: its columns are all it gives.
    const std::vector<std::size_t> caps = source_row_caps(
        list, where,
        [&](std::string_view condition) { return never_true_once(engine, condition); });
    std::vector<Relation> sources;
    auto first = load_source(engine, list.first, caps.front());
    if (!first) return Error{first.error()};
    sources.push_back(std::move(*first));
    if (has_lateral_source(list)) {
        return as_joined(join_with_lateral(engine, list, where, std::move(sources)));
    }
    for (std::size_t j = 0; j < list.joins.size(); ++j) {
        const JoinItem& item = list.joins[j];
        auto next = load_source(engine, item.source, caps[j + 1]);
        if (!next && item.source.call_arguments) {
            // A table function that reads the columns of the sources before it runs once per
            // row of theirs, as PostgreSQL's table functions in FROM are implicitly lateral.
            // The first source's own WHERE conjuncts filter it first, so that the function
            // sees only the rows kept. A conjunct that names the function's columns cannot be
            // tested here: the push-down then filters nothing, and WHERE checks every joined
            // row afterwards either way.
            sources.resize(1);
            const FromList first_only{list.first, {}};
            const auto placed = run_placement(engine, first_only, where, sources);
            static_cast<void>(placed);
            return as_joined(
                join_with_lateral(engine, with_lateral_calls(list), where, std::move(sources)));
        }
        if (!next) return Error{next.error()};
        sources.push_back(std::move(*next));
    }
    if (list.joins.empty()) return JoinedRelation(std::move(sources.front()));
    auto placed = run_placement(engine, list, where, sources);
    if (!placed) return Error{placed.error()};
    auto rel = joined_in_plan(engine, placed->list, placed->where_left, std::move(sources));
    if (rel) rel->leave_where(std::move(placed->where_left));
    return rel;
}

Result<Relation> join_from_list(Engine& engine, const FromList& list, std::string_view where) {
    auto joined = join_sources(engine, list, where);
    if (!joined) return Error{joined.error()};
    if (auto s = joined->materialise(engine); !s) return Error{s.error()};
    return std::move(joined->relation());
}

}  // namespace kivdb
