// The V$ views of the instance, its tablespaces, data files and logs.
#include <string>

#include "catalog_views/catalog_rows.h"
#include "catalog_views/v_view_builders.h"
#include "state/instance_activity.h"
#include "state/engine.h"

namespace kivdb {

using catalog::int8_col;
using catalog::relation;
using catalog::text_col;

QueryResult v_instance(const Engine& engine) {
    return relation({text_col("INSTANCE_NAME"), text_col("HOST_NAME"), text_col("VERSION"),
                     text_col("STATUS"), int8_col("STARTUP_TIME"), text_col("DATABASE_TYPE")},
                    {{engine.dictionary.instance_name, "localhost", "1.4.0", "OPEN",
                      v_num(engine.activity->startup_time), "SINGLE"}});
}

QueryResult v_tablespace(const Engine& engine) {
    std::vector<ResultRow> rows;
    std::uint64_t position = 0;
    for (const TablespaceDef& space : engine.tablespaces) {
        rows.push_back({v_num(position++), space.name, "ONLINE"});
    }
    return relation({int8_col("TS#"), text_col("NAME"), text_col("STATUS")}, std::move(rows));
}

QueryResult v_datafile(const Engine& engine) {
    std::vector<ResultRow> rows;
    std::uint64_t file = 1;
    for (const TablespaceDef& space : engine.tablespaces) {
        rows.push_back({v_num(file++), space.data_file, space.name, v_num(space.size_mb),
                        v_num(space.used_mb), space.autoextend ? "YES" : "NO"});
    }
    return relation({int8_col("FILE#"), text_col("NAME"), text_col("TABLESPACE_NAME"),
                     int8_col("MAX_SIZE_MB"), int8_col("USED_MB"), text_col("AUTOEXTENSIBLE")},
                    std::move(rows));
}

QueryResult v_tempfile(const Engine&) {
    return relation({int8_col("FILE#"), text_col("NAME"), int8_col("SIZE_MB"), text_col("STATUS")},
                    {{"1", "/var/lib/veltra/data/temp01.dbf", "100", "ONLINE"}});
}

QueryResult v_log(const Engine& engine) {
    std::vector<ResultRow> rows;
    for (const RedoLogGroup& group : engine.dictionary.redo_log_groups) {
        rows.push_back(
            {v_num(group.group), v_num(group.sequence), group.status, v_num(group.size_mb)});
    }
    return relation(
        {int8_col("GROUP#"), int8_col("SEQUENCE#"), text_col("STATUS"), int8_col("SIZE_MB")},
        std::move(rows));
}

QueryResult v_archive_log(const Engine&) {
    return relation({int8_col("SEQUENCE#"), text_col("NAME"), int8_col("FIRST_CHANGE#"),
                     int8_col("NEXT_CHANGE#"), text_col("STATUS")});
}

QueryResult v_filestat(const Engine& engine) {
    std::vector<ResultRow> rows;
    std::uint64_t file = 1;
    for (const TablespaceDef& space : engine.tablespaces) {
        rows.push_back({v_num(file++), space.name, "0", "0", "0"});
    }
    return relation({int8_col("FILE#"), text_col("TABLESPACE"), int8_col("PHYRDS"),
                     int8_col("PHYWRTS"), int8_col("AVGIOTIM")},
                    std::move(rows));
}

QueryResult v_segment_statistics(const Engine&) {
    return relation({text_col("OWNER"), text_col("OBJECT_NAME"), text_col("STATISTIC_NAME"),
                     int8_col("VALUE")});
}

}  // namespace kivdb
