// The INI-style configuration file: sections, key = value lines, comments and quotes.
#include "config/config_file.h"

#include <array>
#include <limits>

#include "core/text_util.h"
#include "main/number_parse.h"

namespace qorkiv {

namespace {

// Value with an inline '#' comment removed; '#' inside a quoted stretch is kept.
std::string_view strip_inline_comment(std::string_view raw) {
    // Holds the quote character that opened the current stretch, or 0 outside one. Only the same
    // character closes it, so an apostrophe inside double quotes changes nothing. A stretch that
    // is never closed runs to the end of the value and keeps every '#' after it.
    char quote = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '#') {
            return kivdb::trim(raw.substr(0, i));
        }
    }
    return kivdb::trim(raw);
}

// Removes one matching outer pair and leaves blanks inside it alone, so quoting is the way to keep
// leading or trailing spaces. The size check keeps a lone quote character from being taken as both
// ends of a pair. There are no escapes.
std::string_view strip_quotes(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// T is deduced from both the field and the fallback, so the two must have exactly the same type;
// that is why callers write std::uint64_t{0} and not a plain 0.
template <typename T>
void set_number(T& field, std::string_view value, T fallback) {
    // The limit is the largest value the field's type can hold, which keeps the cast below from
    // cutting off bits. A value that does not parse gives the fallback without a warning, even
    // when an earlier line had set a good one.
    const auto parsed = parse_unsigned(value, std::numeric_limits<T>::max());
    field = parsed ? static_cast<T>(*parsed) : fallback;
}

// A comma-separated list of ports; a bad entry keeps the default list, with a warning. Zeros
// are dropped, so "0" and an empty value both mean no listener.
void set_port_list(std::vector<std::uint16_t>& field, std::string_view key, std::string_view value,
                   const LineSink& warn) {
    // Ports are gathered here and moved into the field only at the end, so a bad entry discards
    // the good ones before it as well: "6379,x" leaves the field as it was, while "6379,0,6380"
    // gives 6379 and 6380.
    std::vector<std::uint16_t> ports;
    // Testing the trimmed rest lets a trailing comma pass: after "6379," nothing is left and the
    // loop ends.
    while (!kivdb::trim(value).empty()) {
        const std::size_t comma = value.find(',');
        const std::string_view item = kivdb::trim(value.substr(0, comma));
        const auto parsed = parse_unsigned(item, std::numeric_limits<std::uint16_t>::max());
        if (!parsed) {
            // Entries already read have been cut from the value, so the message shows the text
            // from the bad entry onwards; for "6379,x,1" that is "x,1".
            warn("[CONFIG] Warning: " + std::string(key) + " must be a list of ports, got '" +
                 std::string(value) + "' — keeping the default");
            return;
        }
        if (*parsed != 0) ports.push_back(static_cast<std::uint16_t>(*parsed));
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    field = std::move(ports);
}

// A comma-separated list of names, blanks around each dropped, empty items skipped.
void set_name_list(std::vector<std::string>& field, std::string_view value) {
    // Clearing first means that a repeated key replaces the earlier list instead of adding to it,
    // and that an empty value gives an empty list.
    field.clear();
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        const std::string_view item = kivdb::trim(value.substr(0, comma));
        if (!item.empty()) field.emplace_back(item);
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
}

// An address the doors can listen on; anything else keeps the loopback default, with a warning.
void set_listen_address(ListenAddress& field, std::string_view key, std::string_view value,
                        const LineSink& warn) {
    if (auto parsed = parse_listen_address(value)) {
        field = std::move(*parsed);
        return;
    }
    warn("[CONFIG] Warning: " + std::string(key) + " must be *, localhost or an IP address, got '" +
         std::string(value) + "' — keeping 127.0.0.1");
    // Assigned and not merely left alone, so a bad value also undoes a good address set by an
    // earlier line for the same key.
    field = loopback_address();
}

using KeyHandler = void (*)(ServerConfig&, std::string_view value, const LineSink& warn);

// One row of the settings table. The key includes its section, as in "server.port". The handler is
// a plain function pointer, so a lambda used here cannot capture anything and has to work from its
// arguments.
struct ConfigKey {
    std::string_view full_key;
    KeyHandler apply;
};

// Gives a key a row in the table without any effect, so that a file containing it loads without
// the unknown-setting warning.
void ignore_key(ServerConfig&, std::string_view, const LineSink&) {}

// The value cleartext is replaced, not rejected, so a file that still has it loads and ends up
// with SCRAM. Other values are stored as given, with no check at this point.
void apply_auth_method(ServerConfig& c, std::string_view v, const LineSink& warn) {
    if (v == "cleartext") {
        warn("[SECURITY] WARNING: auth_method=cleartext is no longer supported.");
        warn("[SECURITY] Cleartext sends passwords unencrypted on the wire.");
        warn("[SECURITY] Overriding to scram-sha-256. Update your kivdb.conf.");
        c.auth_method = "scram-sha-256";
        return;
    }
    c.auth_method = std::string(v);
}

// A true/false key: a value that is neither gives `fallback`, with a warning naming the key.
void set_bool(bool& field, std::string_view key, bool fallback, std::string_view v,
              const LineSink& warn) {
    // The parser returns nothing for a word it does not know, which keeps a mistyped value apart
    // from a real false. An empty value is such a case and gives the fallback with a warning.
    if (const auto parsed = parse_bool_setting(v)) {
        field = *parsed;
        return;
    }
    warn("[CONFIG] Warning: " + std::string(key) + " must be true or false, got '" +
         std::string(v) + "' — keeping " + (fallback ? "true" : "false"));
    field = fallback;
}

// The fallback is true, so a mistyped value leaves authentication required.
void apply_require_auth(ServerConfig& c, std::string_view v, const LineSink& warn) {
    set_bool(c.require_auth, "security.require_auth", true, v, warn);
}

void apply_studio_secure_cookie(ServerConfig& c, std::string_view v, const LineSink& warn) {
    set_bool(c.studio_secure_cookie, "server.studio_secure_cookie", false, v, warn);
}

// The fallback is false, so accepting log damage takes a clearly readable true value.
void apply_accept_log_damage(ServerConfig& c, std::string_view v, const LineSink& warn) {
    set_bool(c.accept_log_damage, "recovery.accept_log_damage", false, v, warn);
}

void apply_bundles_enabled(ServerConfig& c, std::string_view v, const LineSink& warn) {
    set_bool(c.bundles_enabled, "kivpump.bundles_enabled", false, v, warn);
}

// The names are matched exactly, including case. Any other text selects Standard without a
// warning, also when an earlier line had chosen another engine.
void apply_concurrency_engine(ServerConfig& c, std::string_view v, const LineSink&) {
    if (v == "t1000") {
        c.concurrency_engine = ConcurrencyEngine::T1000;
    } else if (v == "zepharine") {
        c.concurrency_engine = ConcurrencyEngine::Zepharine;
    } else {
        c.concurrency_engine = ConcurrencyEngine::Standard;
    }
}

void apply_transport(ServerConfig& c, std::string_view v, const LineSink&) {
    // Only ASCII letters are folded, so the result does not depend on the locale: "UDP" and "Udp"
    // both become "udp". Names that match none of the cases below select TCP silently.
    const std::string lower = [&] {
        std::string s(v);
        for (char& ch : s) {
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        }
        return s;
    }();
    if (lower == "udp") {
        c.transport = TransportMode::Udp;
    } else if (lower == "hybrid") {
        c.transport = TransportMode::Hybrid;
    } else if (lower == "auto") {
        c.transport = TransportMode::Auto;
    } else {
        c.transport = TransportMode::Tcp;
    }
}

// The settings the file may contain, each with the code that stores it. A new setting needs a row
// here, otherwise its lines are reported as unknown and ignored. Keys should stay unique, because
// the lookup stops at the first match. The fallbacks given here apply to unparsable values only; a
// key missing from the file leaves its field untouched.
const ConfigKey kConfigKeys[] = {
    {"server.port", [](ServerConfig& c, std::string_view v,
                       const LineSink&) { set_number(c.port, v, kDefaultPort); }},
    {"server.studio_port",
     [](ServerConfig& c, std::string_view v, const LineSink&) {
         set_number(c.studio_port, v, kDefaultStudioPort);
     }},
    {"server.listen_address",
     [](ServerConfig& c, std::string_view v, const LineSink& warn) {
         // A handler is not told which row it was called from, so the key is repeated for the
         // warning. Both spellings have to be changed together, or the message names the wrong
         // setting.
         set_listen_address(c.listen_address, "server.listen_address", v, warn);
     }},
    {"server.studio_bind",
     [](ServerConfig& c, std::string_view v, const LineSink& warn) {
         set_listen_address(c.studio_bind, "server.studio_bind", v, warn);
     }},
    {"server.studio_hosts", [](ServerConfig& c, std::string_view v,
                               const LineSink&) { set_name_list(c.studio_hosts, v); }},
    {"server.studio_secure_cookie", apply_studio_secure_cookie},
    {"server.data_dir",
     [](ServerConfig& c, std::string_view v, const LineSink&) { c.data_dir = std::string(v); }},
    {"server.max_connections",
     [](ServerConfig& c, std::string_view v, const LineSink&) {
         set_number(c.max_connections, v, kDefaultMaxConnections);
     }},
    {"server.idle_in_transaction_session_timeout",
     [](ServerConfig& c, std::string_view v, const LineSink&) {
         // A value that does not parse gives 0 here.
         set_number(c.idle_in_transaction_session_timeout_ms, v, std::uint64_t{0});
     }},
    {"server.timezone",
     [](ServerConfig& c, std::string_view v, const LineSink&) { c.timezone = std::string(v); }},
    {"server.factory_mode", ignore_key},
    {"factory_mode", ignore_key},
    {"security.auth_method", apply_auth_method},
    {"security.require_auth", apply_require_auth},
    {"security.admin_password", [](ServerConfig& c, std::string_view v,
                                   const LineSink&) { c.admin_password = std::string(v); }},
    {"security.tls_dir",
     [](ServerConfig& c, std::string_view v, const LineSink&) { c.tls_dir = std::string(v); }},
    {"security.lockout_key",
     [](ServerConfig& c, std::string_view v, const LineSink&) { c.lockout_key = std::string(v); }},
    {"security.archive_chain_key", [](ServerConfig& c, std::string_view v,
                                      const LineSink&) { c.archive_chain_key = std::string(v); }},
    {"security.wallet_auto_passphrase",
     [](ServerConfig& c, std::string_view v, const LineSink&) {
         c.wallet_auto_passphrase = std::string(v);
     }},
    {"security.wallet_default_passphrase",
     [](ServerConfig& c, std::string_view v, const LineSink&) {
         c.wallet_default_passphrase = std::string(v);
     }},
    {"security.pdb_admin_password", [](ServerConfig& c, std::string_view v,
                                       const LineSink&) { c.pdb_admin_password = std::string(v); }},
    {"performance.concurrency_engine", apply_concurrency_engine},
    {"performance.zepharine_workers",
     [](ServerConfig& c, std::string_view v, const LineSink&) {
         set_number(c.zepharine_workers, v, std::uint64_t{0});
     }},
    {"performance.prepared_cache_max",
     [](ServerConfig& c, std::string_view v, const LineSink&) {
         set_number(c.prepared_cache_max, v, std::uint64_t{1024});
     }},
    {"performance.checkpoint_interval",
     [](ServerConfig& c, std::string_view v, const LineSink&) {
         set_number(c.checkpoint_interval, v, std::uint64_t{10000});
         // Records that the key was present, whatever its value: an unparsable number stores 10000
         // above and still sets this flag. It lets a reader tell a configured 10000 from an
         // untouched default.
         c.checkpoint_interval_set = true;
     }},
    {"performance.checkpoint_wal_bytes",
     [](ServerConfig& c, std::string_view v, const LineSink&) {
         set_number(c.checkpoint_wal_bytes, v, kDefaultCheckpointWalBytes);
     }},
    {"performance.operation_speedo_meter",
     [](ServerConfig& c, std::string_view v, const LineSink&) {
         set_number(c.operation_speedo_meter, v, std::uint64_t{0});
     }},
    {"performance.slow_query_threshold_ms",
     [](ServerConfig& c, std::string_view v, const LineSink&) {
         set_number(c.slow_query_threshold_ms, v, std::uint64_t{100});
     }},
    {"performance.wal_batch_flush_wait_ms",
     [](ServerConfig& c, std::string_view v, const LineSink&) {
         set_number(c.wal_batch_flush_wait_ms, v, std::uint64_t{1});
     }},
    {"performance.wal_batch_flush_immediate",
     [](ServerConfig& c, std::string_view v, const LineSink&) {
         set_number(c.wal_batch_flush_immediate, v, std::uint64_t{10});
     }},
    {"backup.auto_checkpoint_interval", ignore_key},
    {"recovery.accept_log_damage", apply_accept_log_damage},
    {"kivpump.udp_port", [](ServerConfig& c, std::string_view v,
                            const LineSink&) { set_number(c.udp_port, v, std::uint16_t{0}); }},
    {"kivpump.transport", apply_transport},
    {"kivpump.bundles_enabled", apply_bundles_enabled},
    {"doors.rest_port", [](ServerConfig& c, std::string_view v,
                           const LineSink&) { set_number(c.rest_port, v, std::uint16_t{8080}); }},
    {"doors.mysql_port", [](ServerConfig& c, std::string_view v,
                            const LineSink&) { set_number(c.mysql_port, v, std::uint16_t{3306}); }},
    {"doors.redis_ports",
     [](ServerConfig& c, std::string_view v, const LineSink& warn) {
         // Unlike the single ports, which fall back silently, the port lists pass the sink on so
         // that a bad entry is reported.
         set_port_list(c.redis_ports, "doors.redis_ports", v, warn);
     }},
    {"doors.tns_ports",
     [](ServerConfig& c, std::string_view v, const LineSink& warn) {
         set_port_list(c.tns_ports, "doors.tns_ports", v, warn);
     }},
    {"doors.mongo_ports",
     [](ServerConfig& c, std::string_view v, const LineSink& warn) {
         set_port_list(c.mongo_ports, "doors.mongo_ports", v, warn);
     }},
    {"doors.tds_ports",
     [](ServerConfig& c, std::string_view v, const LineSink& warn) {
         set_port_list(c.tds_ports, "doors.tds_ports", v, warn);
     }},
    {"update.host",
     [](ServerConfig& c, std::string_view v, const LineSink&) { c.update_host = std::string(v); }},
    {"update.port", [](ServerConfig& c, std::string_view v,
                       const LineSink&) { set_number(c.update_port, v, std::uint16_t{80}); }},
    {"support.contact_email", [](ServerConfig& c, std::string_view v,
                                 const LineSink&) { c.support_contact_email = std::string(v); }},
    {"support.tier",
     [](ServerConfig& c, std::string_view v, const LineSink&) { c.support_tier = std::string(v); }},
};

// A linear search over the table with exact, case-sensitive comparison, run once for each key
// line. The returned pointer refers to static storage and stays valid; null means the setting is
// unknown.
const ConfigKey* find_key(std::string_view full_key) {
    for (const auto& key : kConfigKeys) {
        if (key.full_key == full_key) return &key;
    }
    return nullptr;
}

}  // namespace

// Letter case is ignored, so "ON" and "Yes" are true. Words outside both lists, the empty text
// included, give nothing, and the caller decides what that means.
std::optional<bool> parse_bool_setting(std::string_view value) {
    static constexpr std::array<std::string_view, 4> kTrue = {"true", "on", "yes", "1"};
    static constexpr std::array<std::string_view, 4> kFalse = {"false", "off", "no", "0"};
    for (auto word : kTrue) {
        if (kivdb::iequals_ascii(value, word)) return true;
    }
    for (auto word : kFalse) {
        if (kivdb::iequals_ascii(value, word)) return false;
    }
    return std::nullopt;
}

// Works through the text from top to bottom, so the last line for a key wins. Fields whose keys do
// not occur are not touched, so the caller passes a config that already holds its defaults. No
// line stops the run: problems are reported to the sink or skipped.
void apply_config_text(std::string_view text, ServerConfig& config, const LineSink& warn) {
    std::string section;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // A last line without a line end leaves nothing behind, which ends the loop.
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = kivdb::trim(line);
        if (line.empty() || line.front() == '#') continue;
        // Nothing but blanks may follow the closing bracket for the line to count as a header. "[
        // server ]" gives "server", and "[]" gives an empty section, which returns to keys without
        // a prefix.
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
            section = std::string(kivdb::trim(line.substr(1, line.size() - 2)));
            continue;
        }
        // The first '=' divides the line, so a value may contain more of them: "a=b=c" gives the
        // key "a" and the value "b=c".
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = kivdb::trim(line.substr(0, eq));
        // The comment has to go before the quotes, because the quotes are what protects a '#'
        // inside them. The text "p#1" in quotes followed by # note first loses the note and then
        // the quotes, leaving p#1.
        const std::string_view value =
            strip_quotes(strip_inline_comment(kivdb::trim(line.substr(eq + 1))));
        // Under [server] the key port becomes "server.port". Before any header the key stands
        // alone, which is how the bare "factory_mode" row can match.
        const std::string full_key =
            section.empty() ? std::string(key) : section + "." + std::string(key);
        if (const ConfigKey* known = find_key(full_key)) {
            known->apply(config, value, warn);
        } else {
            // The message gives the key but not its value, so a password under a misspelled key
            // does not end up in the log.
            warn("[CONFIG] Warning: unknown setting '" + full_key + "' — ignored");
        }
    }
}

}  // namespace qorkiv
