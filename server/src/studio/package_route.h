// The console's package builder: the current database as one installable SQL script, sent as
// a download.
#pragma once

#include <string>
#include <string_view>

#include "migration/application_package.h"
#include "studio/studio_context.h"
#include "studio/studio_request.h"

namespace qorkiv {

// The options of a request: each include_ field is on only when it is the string "true", off
// for any other string; a field that is missing or not a string keeps its default.
kivdb::PackageOptions package_options(std::string_view body);

// POST "/api/installer/build".
std::string studio_installer_build(const StudioRequest& request, StudioContext& context);

}  // namespace qorkiv
