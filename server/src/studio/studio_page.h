// The console's two HTML documents, held in the program: the single page and the login page.
#pragma once

#include <string>
#include <string_view>

#include "studio/studio_context.h"
#include "studio/studio_request.h"

namespace qorkiv {

// The page bytes as stored.
std::string_view studio_page_html();
// The administration screens: one script, placed after the page's own, that adds them.
std::string_view studio_admin_screens_html();
std::string_view studio_login_html();
// The data, service and feature screens, added to the page before the end of its body.
std::string_view studio_feature_screens_html();
// The Forms screen, placed before the feature screens, which list it.
std::string_view studio_forms_screen_html();
// The Table Designer, the page's own user list and the catalog screens that use the SQL route.
std::string_view studio_sql_screens_html();

// GET "/" and "/index.html": the page, gzip-compressed once per process for clients that
// accept it.
std::string studio_console_page(const StudioRequest& request, StudioContext& context);
// GET "/login".
std::string studio_login_page(const StudioRequest& request, StudioContext& context);

}  // namespace qorkiv
