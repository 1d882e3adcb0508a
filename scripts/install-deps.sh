#!/usr/bin/env bash
# Installs the Debian packages the build (and, with --test, the test suite) needs.
# Only missing packages are installed, so a machine that has them all returns at once.
set -euo pipefail

packages=(g++ cmake ninja-build ccache libssl-dev libgtest-dev libgmock-dev)
if [[ "${1:-}" == "--test" ]]; then
    packages+=(postgresql-client postgresql sqlite3 python3 python3-psycopg2)
    command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} != 0)); then
    echo "installing: ${missing[*]}"
    sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

# The node drivers the end-to-end tests drive, at the versions tests/e2e/package-lock.json pins.
if [[ "${1:-}" == "--test" && ! -d "$(dirname "$0")/../tests/e2e/node_modules/postgres" ]]; then
    (cd "$(dirname "$0")/../tests/e2e" && npm ci --no-audit --no-fund --silent)
fi
