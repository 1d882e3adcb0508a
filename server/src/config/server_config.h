// ServerConfig: every setting of the server process, filled once at start-up and read-only after.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/listener.h"

namespace qorkiv {

enum class ConcurrencyEngine : std::uint8_t { Standard = 0, T1000 = 1, Zepharine = 2 };
enum class TransportMode : std::uint8_t { Tcp = 0, Udp = 1, Hybrid = 2, Auto = 3 };

inline constexpr std::uint16_t kDefaultPort = 15432;
inline constexpr std::uint16_t kDefaultStudioPort = 8081;
inline constexpr std::uint32_t kDefaultMaxConnections = 100;
inline constexpr std::uint64_t kDefaultCheckpointWalBytes = 64ULL << 20;
inline constexpr std::string_view kDefaultDataDir = "./kivdb_data";
inline constexpr std::string_view kDefaultTlsDir = "/etc/qorkivdb";
inline constexpr std::string_view kDefaultSupportTier = "community";

struct ServerConfig {
    std::uint16_t port = kDefaultPort;
    std::uint16_t studio_port = kDefaultStudioPort;
    // Where every door listens, and where the console listens: loopback unless opened.
    ListenAddress listen_address = loopback_address();
    ListenAddress studio_bind = loopback_address();
    // Host names the console answers to besides loopback and its bound address (a name the
    // operator reaches it by); any other name in Host is refused.
    std::vector<std::string> studio_hosts;
    // The console's session cookie is always marked Secure (the console sits behind a TLS
    // proxy that does not say so); otherwise only on requests a proxy marks as reached by TLS.
    bool studio_secure_cookie = false;
    std::string data_dir{kDefaultDataDir};
    std::uint32_t max_connections = kDefaultMaxConnections;
    std::string auth_method = "scram-sha-256";
    bool require_auth = true;
    std::string admin_password;
    std::string generated_password;
    ConcurrencyEngine concurrency_engine = ConcurrencyEngine::Zepharine;
    std::uint64_t zepharine_workers = 0;
    std::uint64_t prepared_cache_max = 1024;
    std::uint64_t checkpoint_interval = 10000;
    // Log bytes between automatic checkpoints; 0: checkpoint_interval records decide instead.
    // A checkpoint_interval the file sets decides too, whichever threshold comes first.
    std::uint64_t checkpoint_wal_bytes = kDefaultCheckpointWalBytes;
    bool checkpoint_interval_set = false;
    // [recovery] accept_log_damage: start with the log cut at damage in its middle (the rest set
    // aside) instead of refusing to start.
    bool accept_log_damage = false;
    // Fault injection for tests of a failing disk, from the environment's QORKIV_FAIL_LOG_WRITE:
    // the log write of that number fails as an I/O error would (0: none).
    std::uint64_t failing_log_write = 0;
    std::uint64_t operation_speedo_meter = 0;
    std::uint64_t slow_query_threshold_ms = 100;
    // [server] idle_in_transaction_session_timeout, milliseconds; 0: never.
    std::uint64_t idle_in_transaction_session_timeout_ms = 0;
    // [server] timezone: the zone every PostgreSQL session starts in.
    std::string timezone = "UTC";
    std::uint64_t wal_batch_flush_wait_ms = 1;
    std::uint64_t wal_batch_flush_immediate = 10;
    std::uint16_t udp_port = 0;
    TransportMode transport = TransportMode::Tcp;
    // Whether bundles of rows are stored ([kivpump] bundles_enabled); refused while off.
    bool bundles_enabled = false;
    std::optional<std::string> config_path;
    bool factory_mode = false;
    // Where the TLS certificate and key are looked for and generated.
    std::string tls_dir{kDefaultTlsDir};
    // Key of the lockout records' MAC; empty means the built-in key.
    std::string lockout_key;
    // The archive chain's SipHash key (32 hex digits); empty: a random key per process.
    std::string archive_chain_key;
    // Pass phrases of the encryption wallet file: automatic opens, and WALLET OPEN without one.
    std::string wallet_auto_passphrase = "quimbo";
    std::string wallet_default_passphrase = "tangelo";
    // The password each pluggable database's administrator account starts with.
    std::string pdb_admin_password = "reset_this_at_onboard";
    // Ports of the side doors ([doors]); 0 or an empty list turns a door off.
    std::uint16_t rest_port = 8080;
    std::uint16_t mysql_port = 3306;
    std::vector<std::uint16_t> redis_ports{6379, 63790};
    std::vector<std::uint16_t> tns_ports{1521, 15210, 1522};
    std::vector<std::uint16_t> mongo_ports{27017};
    std::vector<std::uint16_t> tds_ports{1433, 14330, 15433};
    // The version endpoint asked once at start-up ([update]); no host: no check runs.
    std::string update_host;
    std::uint16_t update_port = 80;
    // What this installation's support tickets carry ([support]): a contact address and the
    // support tier, which sets the promised response time.
    std::string support_contact_email;
    std::string support_tier{kDefaultSupportTier};
};

std::string_view concurrency_engine_name(ConcurrencyEngine engine);
std::string_view transport_name(TransportMode mode);

}  // namespace qorkiv
