// catalog_views/ owns: SHOW and the dictionary and performance views built from live engine state.
//                uses: core/, state/ and the subsystems' records, never statement/.
//                used by: the statement road.
//
// System catalogs and dictionary views: read-only answers built from the live engine state.
//
// Every statement handler of this subsystem, grouped by the file that holds it. Each takes
// the engine (the caller holds the engine lock) and the normalised statement text T, or its
// upper-cased copy U where the parameter is named `upper`, and answers the statement
// completely; failures travel in the QueryResult. The dispatch table names them.
#pragma once

#include <string_view>

#include "core/query_result.h"

namespace kivdb {

class Engine;

// catalog_views/show.cpp: SHOW
QueryResult execute_show(Engine& engine, std::string_view upper);

}  // namespace kivdb
