// The seeded dictionary data that the Oracle-style views (V$SESSION, V$PARAMETER, V$SGA,
// V$INSTANCE, V$LOG, V$SYSSTAT) read.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kivdb {

struct SessionEntry {
    std::string user;
    std::string status;
    std::string sql_text;
    std::string wait_event;
    std::string state;
    std::string program;
    std::string machine;
    std::uint64_t session_id = 0;
    std::uint64_t serial = 0;
};

struct ParameterEntry {
    std::string name;
    std::string value;
    std::string description;
};

struct SgaComponent {
    std::string name;
    std::uint64_t bytes = 0;
};

struct RedoLogGroup {
    std::string status;
    std::uint64_t sequence = 0;
    std::uint32_t group = 0;
    std::uint64_t size_mb = 0;
};

struct DictionarySeed {
    std::vector<SessionEntry> sessions;
    std::vector<ParameterEntry> parameters;
    std::vector<SgaComponent> sga_components;
    std::string instance_name;
    std::vector<RedoLogGroup> redo_log_groups;
    std::map<std::string, std::uint64_t> system_statistics;
};

// The dictionary every engine starts with.
DictionarySeed make_dictionary_seed();

}  // namespace kivdb
