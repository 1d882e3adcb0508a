// The console's route table: which method and target select which route. Exact targets are
// compared whole, query string included; a few families match by prefix, tried after the exact
// routes of their method.
#pragma once

#include <string>
#include <string_view>

#include "studio/studio_context.h"
#include "studio/studio_request.h"

namespace qorkiv {

using StudioHandler = std::string (*)(const StudioRequest&, StudioContext&);

enum class StudioMatch : std::uint8_t { Exact, Prefix };

struct StudioRoute {
    std::string_view method;
    std::string_view target;
    StudioMatch match;
    StudioHandler handler;
};

// The route for a method and target; nullptr when none (the caller answers 404).
const StudioRoute* find_studio_route(std::string_view method, std::string_view target);

// The reply of the route the request selects, or 404 {"error":"Not found"}.
std::string dispatch_studio_request(const StudioRequest& request, StudioContext& context);

}  // namespace qorkiv
