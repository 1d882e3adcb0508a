// The session's time zone on the PostgreSQL door.
#include "pg/session_zone.h"

#include "pg/startup_messages.h"

namespace qorkiv {

kivdb::SessionTimeZone opening_session_zone(const kivdb::TimeZone& server_default,
                                            std::string_view asked) {
    kivdb::SessionTimeZone record;
    record.default_zone = server_default;
    record.zone = server_default;
    if (!asked.empty()) {
        if (kivdb::Result<kivdb::TimeZone> zone = kivdb::zone_setting(asked)) record.zone = *zone;
    }
    record.committed = record.zone;
    return record;
}

void append_zone_report(std::string& out, kivdb::SessionTimeZone& zone) {
    const std::string& name = zone.effective().name();
    if (name == zone.reported) return;
    append_parameter_status(out, "TimeZone", name);
    zone.reported = name;
}

void end_zone_transaction(kivdb::SessionTimeZone& zone, const kivdb::QueryResult& result) {
    zone.end_transaction(result.message != "ROLLBACK");
}

}  // namespace qorkiv
