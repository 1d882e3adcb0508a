#!/usr/bin/env bash
# Installs the Debian packages the build (and, with --test, the test suite) needs.
# Only missing packages are installed, so a machine that has them all returns at once.
set -euo pipefail

packages=(g++ cmake ninja-build ccache libssl-dev libgmp-dev libgtest-dev libgmock-dev tzdata)
if [[ "${1:-}" == "--test" ]]; then
    packages+=(postgresql-client postgresql libpq-dev sqlite3 python3 python3-psycopg2 ruby-pg
        mariadb-client redis-tools redis-server curl chromium default-jdk-headless
        libpostgresql-jdbc-java)
    # A node installed another way already brings npm; Debian's would conflict with it.
    command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
fi

# The node clients of the end-to-end tests, at the versions of their lock file.
install_node_clients() {
    [[ "${1:-}" == "--test" ]] || return 0
    local dir
    dir="$(dirname "$0")/../tests/e2e/node"
    [[ -d $dir/node_modules ]] || npm ci --prefix "$dir" --no-audit --no-fund
}

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
    install_node_clients "${1:-}"
    exit 0
fi

echo "installing: ${missing[*]}"
sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
install_node_clients "${1:-}"
