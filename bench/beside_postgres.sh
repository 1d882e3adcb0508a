# Sourced by the benchmarks that run QorkivDB (Release build) beside a throw-away PostgreSQL 15
# with the end-to-end tests' helpers: starts QorkivDB on `port` (password bench); the caller
# starts PostgreSQL (start_postgres, which sets PG_PORT) when its other servers are up.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$ROOT/tests/e2e/lib.sh" "${SERVER_BIN:-$ROOT/build/release/server/qorkivdb-server}"
[[ -x $SERVER_BIN ]] || { echo "no $SERVER_BIN: run 'make release' first" >&2; exit 1; }

port=$(free_port)
write_config bench "$port" 'admin_password = bench' 'require_auth = off'
start_server bench
# An earlier build of the server beside it when BASELINE_BIN names one, on base_port (0 when
# none), for a before/after comparison in one run.
base_port=0
if [[ -n ${BASELINE_BIN:-} ]]; then
    base_port=$(free_port)
    write_config baseline "$base_port" 'admin_password = bench' 'require_auth = off'
    SERVER_BIN=$BASELINE_BIN start_server baseline
fi
