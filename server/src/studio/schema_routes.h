// The console's schema browser, form builder and routine list: read straight from the current
// database's records under the engine lock, without SQL.
#pragma once

#include <string>
#include <string_view>

#include "core/value.h"
#include "studio/studio_context.h"
#include "studio/studio_request.h"

namespace qorkiv {

// The HTML input type a data-entry form offers for a column of this type: number, checkbox,
// date, datetime-local or text (INTEGER and DOUBLE PRECISION columns get text).
std::string_view form_input_type(kivdb::ValueType type);

// The reply bodies, built under the caller's hold of the engine lock.
std::string tables_json(const kivdb::Engine& engine);
std::string form_tables_json(const kivdb::Engine& engine);
// The form of the first live table named exactly `table` (case matters); nullopt when none.
std::optional<std::string> form_json(const kivdb::Engine& engine, std::string_view table);
std::string procedures_json(const kivdb::Engine& engine);

// GET "/api/tables", GET "/api/forms", POST "/api/forms", GET "/api/procedures".
std::string studio_tables(const StudioRequest& request, StudioContext& context);
std::string studio_form_tables(const StudioRequest& request, StudioContext& context);
std::string studio_describe_form(const StudioRequest& request, StudioContext& context);
std::string studio_procedures(const StudioRequest& request, StudioContext& context);

}  // namespace qorkiv
