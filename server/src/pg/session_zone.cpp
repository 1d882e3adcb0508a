// The session's time zone on the PostgreSQL door.
#include "pg/session_zone.h"

#include "core/text_util.h"
#include "pg/startup_messages.h"

namespace qorkiv {

kivdb::SessionTimeZone opening_session_zone(const kivdb::TimeZone& server_default,
                                            std::string_view asked) {
    kivdb::SessionTimeZone record;
    record.default_zone = server_default;
    record.zone = server_default;
    // A name that zone_setting refuses is passed over without an error, and the session starts in
    // the server's zone.
    if (!asked.empty()) {
        if (kivdb::Result<kivdb::TimeZone> zone = kivdb::zone_setting(asked)) record.zone = *zone;
    }
    record.committed = record.zone;
    return record;
}

kivdb::Status open_date_style(kivdb::SessionTimeZone& zone, const StartupParameters& params) {
    kivdb::SessionDateStyle& session = zone.date_style;
    // Checks one value against the style the previous one left, then makes it the current,
    // committed and default style together.
    const auto take = [&](std::string_view value) -> kivdb::Status {
        kivdb::Result<kivdb::DateStyle> style =
            kivdb::checked_date_style(value, session.style, session.default_style);
        if (!style) return kivdb::Error{style.error()};
        session.style = session.committed = session.default_style = *style;
        return kivdb::ok_status();
    };
    if (!params.date_style.empty()) {
        if (kivdb::Status taken = take(params.date_style); !taken) return taken;
    }
    // Names match in any letter case, and with several DateStyle settings the last one wins; the
    // first refused value ends the loop.
    for (const auto& [name, value] : params.settings) {
        if (!kivdb::iequals_ascii(name, "DateStyle")) continue;
        if (kivdb::Status taken = take(value); !taken) return taken;
    }
    // Counts the starting style as already reported, so append_zone_report stays silent until its
    // text changes.
    session.reported = kivdb::date_style_text(session.style);
    return kivdb::ok_status();
}

// Compares values, not SET statements: a zone changed and changed back between two calls sends
// nothing.
void append_zone_report(std::string& out, kivdb::SessionTimeZone& zone) {
    const std::string& name = zone.effective().name();
    if (name != zone.reported) {
        append_parameter_status(out, "TimeZone", name);
        zone.reported = name;
    }
    const std::string style = kivdb::date_style_text(zone.date_style.effective());
    if (style != zone.date_style.reported) {
        append_parameter_status(out, "DateStyle", style);
        zone.date_style.reported = style;
    }
}

// The command tag decides: a COMMIT answered with "ROLLBACK", as for a failed held-back
// transaction, passes false too.
void end_zone_transaction(kivdb::SessionTimeZone& zone, const kivdb::QueryResult& result) {
    zone.end_transaction(result.message != "ROLLBACK");
}

}  // namespace qorkiv
