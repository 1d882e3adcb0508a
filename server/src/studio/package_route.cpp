// The console's package builder.
#include "studio/package_route.h"

#include "persistence/utc_time.h"
#include "studio/console_client.h"
#include "studio/studio_json.h"

namespace qorkiv {

namespace {

// Turns a console request into a file download. The body's fields become package options, the
// script is built inside the callback given to run_as_console_client, and the result is written
// out as one complete HTTP reply. Content-Length is the script's size in bytes, so the script has
// to follow the headers unchanged.
std::string download_reply(const kivdb::ApplicationPackage& package) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/sql\r\nContent-Length: " +
           std::to_string(package.script.size()) +
           "\r\nContent-Disposition: attachment; filename=\"" + package.file_name +
           "\"\r\nAccess-Control-Allow-Origin: http://localhost:8081\r\nConnection: "
           "close\r\n\r\n" +
           package.script;
}

}  // namespace

kivdb::PackageOptions package_options(std::string_view body) {
    kivdb::PackageOptions options;
    // Each default is passed back in as its own fallback: a body of {"include_views":"false"}
    // turns that switch off and leaves the other options as PackageOptions sets them.
    options.product_name = json_body_field(body, "product_name").value_or(options.product_name);
    options.platform = json_body_field(body, "platform").value_or(options.platform);
    options.include_schema = json_body_switch(body, "include_schema", options.include_schema);
    options.include_procedures =
        json_body_switch(body, "include_procedures", options.include_procedures);
    options.include_views = json_body_switch(body, "include_views", options.include_views);
    options.include_seed_data =
        json_body_switch(body, "include_seed_data", options.include_seed_data);
    return options;
}

std::string studio_installer_build(const StudioRequest& request, StudioContext& context) {
    const kivdb::PackageOptions options = package_options(request.body);
    // Lives outside the callback, which fills it by reference, so it is still there for the reply.
    // It may hold nothing useful until the outcome has been checked.
    kivdb::ApplicationPackage package;
    const ConsoleOutcome outcome =
        run_as_console_client(context, request.peer, [&](kivdb::Engine& engine) {
            package = kivdb::build_application_package(
                engine, options, static_cast<std::int64_t>(kivdb::unix_now_seconds()));
        });
    if (!outcome.ok()) return console_failure_reply(outcome);
    return download_reply(package);
}

}  // namespace qorkiv
