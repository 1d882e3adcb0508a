// The committed catalogs: the Engine fields beside the tables' rows that a committed statement
// may change and a reader reads, listed once.
//
// Two copies of them are made from these lists: a transaction's image (dml/transaction_image.h)
// keeps the ones ROLLBACK puts back, and a read view (dml/read_view.h) copies all of them. A new
// field of that kind goes into exactly one list below, and both copies then hold it.
//
// Each entry reaches one field of an Engine, const or not. The tables and rows, the key
// structures, the transaction, the log and the session objects (cursors, prepared statements,
// modules, running calls) are not catalogs: each copy treats them on its own.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "state/engine.h"

namespace kivdb {

// Records that name tables by their position in the current database's store: ROLLBACK puts them
// back together with the tables, in the database the transaction began in only.
inline constexpr std::tuple kDatabaseCatalogs{
    [](auto& e) -> auto& { return e.schemas; },
    [](auto& e) -> auto& { return e.index_defs; },
    [](auto& e) -> auto& { return e.foreign_keys; },
    [](auto& e) -> auto& { return e.column_defaults; },
    [](auto& e) -> auto& { return e.triggers; },
    [](auto& e) -> auto& { return e.partitions; },
    [](auto& e) -> auto& { return e.vector_tensor_columns; },
};

// Records that belong to no database (they name tables by name, or nothing): ROLLBACK puts them
// back whichever database is current.
inline constexpr std::tuple kSharedCatalogs{
    [](auto& e) -> auto& { return e.bitmap_indexes; },
    [](auto& e) -> auto& { return e.views; },
    [](auto& e) -> auto& { return e.users; },
    [](auto& e) -> auto& { return e.access; },
    [](auto& e) -> auto& { return e.rls_enabled_tables; },
    [](auto& e) -> auto& { return e.immutable_tables; },
    [](auto& e) -> auto& { return e.plsql.routines; },
    [](auto& e) -> auto& { return e.plsql.packages; },
    [](auto& e) -> auto& { return e.plsql.types; },
    [](auto& e) -> auto& { return e.plsql.compound_triggers; },
    [](auto& e) -> auto& { return e.dna_columns; },
    [](auto& e) -> auto& { return e.encrypted_columns; },
    [](auto& e) -> auto& { return e.unused_columns; },
    [](auto& e) -> auto& { return e.editions; },
    [](auto& e) -> auto& { return e.features.catalog; },
    [](auto& e) -> auto& { return e.comments; },
};

// Committed state that ROLLBACK leaves as it is, or puts back only in part by code of its own
// (dml/transaction_image.cpp): the sequences' counters, the ledger's entries and the insert
// chains, which only grow. Readers see it as committed.
inline constexpr std::tuple kKeptState{
    [](auto& e) -> auto& { return e.sequences; },
    [](auto& e) -> auto& { return e.sequences_created; },
    [](auto& e) -> auto& { return e.audit_entries; },
    [](auto& e) -> auto& { return e.table_chains; },
    [](auto& e) -> auto& { return e.current_database; },
    [](auto& e) -> auto& { return e.current_user; },
    [](auto& e) -> auto& { return e.current_schema; },
    [](auto& e) -> auto& { return e.search_path; },
    [](auto& e) -> auto& { return e.current_container; },
    [](auto& e) -> auto& { return e.listen_port; },
    [](auto& e) -> auto& { return e.current_edition; },
    [](auto& e) -> auto& { return e.settings; },
    [](auto& e) -> auto& { return e.page_store_sizes; },
    [](auto& e) -> auto& { return e.tablespaces; },
    [](auto& e) -> auto& { return e.cluster_role; },
    [](auto& e) -> auto& { return e.replication_mode; },
    [](auto& e) -> auto& { return e.wallet_status; },
    [](auto& e) -> auto& { return e.row_cap; },
    [](auto& e) -> auto& { return e.archive_chain; },
    [](auto& e) -> auto& { return e.dictionary; },
    [](auto& e) -> auto& { return e.activity; },
    [](auto& e) -> auto& { return e.tickets; },
    [](auto& e) -> auto& { return e.admin; },
    // Its catalog (in kSharedCatalogs) comes along: the records are copied whole.
    [](auto& e) -> auto& { return e.features; },
};

template <class Fields>
struct CatalogValuesOf;

template <class... Fields>
struct CatalogValuesOf<std::tuple<Fields...>> {
    using type = std::tuple<std::remove_cvref_t<std::invoke_result_t<const Fields&, Engine&>>...>;
};

// The values of a list's fields, in its order.
template <class Fields>
using CatalogValues = typename CatalogValuesOf<std::remove_const_t<Fields>>::type;

template <class Fields>
CatalogValues<Fields> take_catalogs(const Engine& engine, const Fields& fields) {
    return std::apply(
        [&](const auto&... field) { return CatalogValues<Fields>{field(engine)...}; }, fields);
}

template <class Fields>
void put_catalogs(Engine& engine, const Fields& fields, const CatalogValues<Fields>& values) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((std::get<I>(fields)(engine) = std::get<I>(values)), ...);
    }(std::make_index_sequence<std::tuple_size_v<Fields>>{});
}

template <class Fields>
void copy_catalogs(const Engine& from, Engine& to, const Fields& fields) {
    std::apply([&](const auto&... field) { ((field(to) = field(from)), ...); }, fields);
}

template <class Fields>
void swap_catalogs(Engine& a, Engine& b, const Fields& fields) {
    std::apply([&](const auto&... field) { (std::swap(field(a), field(b)), ...); }, fields);
}

}  // namespace kivdb
