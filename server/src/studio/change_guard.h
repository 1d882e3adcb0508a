// Which requests may change something through the console. The session cookie is SameSite=Strict,
// which keeps other sites out but not another page of the same machine (any other port of
// localhost is the same site): a request that can change anything must therefore come from the
// console's own page, or from a script that sends no Origin or Referer, and carry a JSON body
// (a page of another origin cannot send that content type without asking first).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "studio/console_names.h"
#include "studio/studio_request.h"

namespace qorkiv {

// The 403 JSON reply for a request that may change something (any method but GET, HEAD and
// OPTIONS) and either names another origin than the console's own in Origin (or, without it,
// Referer), or has a body that is not application/json; nullopt lets it through. The console's
// own origins are the names it serves with its bound port, never the request's own Host, which
// the page sending it chose.
std::optional<std::string> studio_change_refusal(const StudioRequest& request,
                                                 const ConsoleNames& names);

// The scheme-less "host[:port]" of an origin or a URL ("http://a:1/x" -> "a:1"), lower-cased;
// nullopt when it is not an http or https address.
std::optional<std::string> url_authority(std::string_view url);

}  // namespace qorkiv
