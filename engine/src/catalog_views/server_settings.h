// The PostgreSQL settings clients read: one table behind SHOW, current_setting() and
// pg_settings, so the three always answer alike.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/query_result.h"

namespace kivdb {

class Engine;
struct CatalogObjects;

struct ServerSetting {
    std::string_view name;   // PostgreSQL's spelling, which SHOW names its column after
    std::string_view shown;  // what SHOW and current_setting answer, when `live` is null
    std::string_view vartype;
    std::string_view context;
    std::string_view category;
    // pg_settings' setting and unit where they differ from the shown text (4096 kB for 4MB).
    std::string_view setting = {};
    std::string_view unit = {};
    std::string (*live)(const Engine& engine) = nullptr;
};

// Every setting, in pg_settings' order (by name).
std::span<const ServerSetting> server_settings();

// The setting named `name` in any case, with the synonyms SHOW accepts ("TIME ZONE"), or null.
const ServerSetting* find_server_setting(std::string_view name);

// The text SHOW and current_setting answer for the setting.
std::string server_setting_text(const Engine& engine, const ServerSetting& setting);

// PostgreSQL's error for a name no setting has.
std::string unknown_setting_message(std::string_view name);

// pg_settings: one row per setting.
QueryResult pg_settings_rows(Engine& engine, const CatalogObjects& objects);

}  // namespace kivdb
