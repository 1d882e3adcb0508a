// Writers of the statements that re-create table constraints, indexes, sequences and column
// defaults after a checkpoint (see persistence/relog_registry.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/quoting.h"

namespace kivdb {

class Engine;

// "ALTER TABLE c ADD CONSTRAINT n FOREIGN KEY (..) REFERENCES p(..)" with its actions.
void relog_foreign_keys(const Engine& engine, std::vector<std::string>& texts);
// PRIMARY KEY, UNIQUE and CHECK records (index records are left to relog_indexes).
void relog_table_constraints(const Engine& engine, std::vector<std::string>& texts);
// "CREATE [UNIQUE] INDEX i ON t (items)" per index record.
void relog_indexes(const Engine& engine, std::vector<std::string>& texts);
// "CREATE BITMAP INDEX b ON t(c)" per bitmap index, in the turn of the database holding t.
void relog_bitmap_indexes(const Engine& engine, std::vector<std::string>& texts);
// "CREATE SEQUENCE s ..." per sequence, followed by the SETVAL that puts it where it stands.
// The OWNED BY links come from relog_sequence_owners, once the tables are back.
void relog_sequences(const Engine& engine, std::vector<std::string>& texts);
// "ALTER TABLE t ALTER COLUMN c SET DEFAULT '...'" per declared default.
void relog_column_defaults(const Engine& engine, std::vector<std::string>& texts);
// "ALTER TABLE t ALTER COLUMN c TYPE VARCHAR(n)" (or CHAR(n)) per column with a declared length.
void relog_column_lengths(const Engine& engine, std::vector<std::string>& texts);
// schema/view_relog.cpp: "CREATE OR REPLACE VIEW v AS ..." per view (in the default
// database's turn), and for a materialized view "CREATE MATERIALIZED VIEW m AS ... WITH NO DATA"
// over the storage table the checkpoint holds (in that table's database's turn); each after the
// views its query names.
void relog_views(const Engine& engine, std::vector<std::string>& texts);
// "ALTER SEQUENCE s OWNED BY t.c" per sequence a column owns.
void relog_sequence_owners(const Engine& engine, std::vector<std::string>& texts);
// "COMMENT ON TABLE r IS '...'" / "COMMENT ON COLUMN r.c IS '...'" per description; the
// handler takes TABLE for a relation of any kind.
void relog_comments(const Engine& engine, std::vector<std::string>& texts);

}  // namespace kivdb
