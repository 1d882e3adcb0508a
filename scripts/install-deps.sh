#!/usr/bin/env bash
# Installs the Debian packages the build (and, with --test, the test suite) needs.
# Only missing packages are installed, so a machine that has them all returns at once. When
# another package manager run holds the dpkg or apt locks (an unattended upgrade, a second
# terminal), waits for it, at most QORKIV_LOCK_WAIT_SECONDS (default 600), saying so.
set -euo pipefail

packages=(g++ cmake ninja-build ccache libssl-dev libgmp-dev libgtest-dev libgmock-dev tzdata
    libhowardhinnant-date-dev libdate-tz3)
if [[ "${1:-}" == "--test" ]]; then
    packages+=(postgresql-client postgresql libpq-dev sqlite3 python3 python3-psycopg2
        python3-pymysql python3-sqlalchemy ruby-pg mariadb-client mariadb-server redis-tools
        redis-server curl chromium default-jdk-headless
        libpostgresql-jdbc-java python3-django sqlsmith ruby-activerecord)
    # A node installed another way already brings npm; Debian's would conflict with it.
    command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
fi

# The locks apt and dpkg take; a test points this at files of its own.
read -r -a package_locks <<<"${QORKIV_PACKAGE_LOCKS:-/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock}"
lock_wait_seconds=${QORKIV_LOCK_WAIT_SECONDS:-600}

# The node clients of the end-to-end tests, at the versions of their lock file, and the driver
# of the browser test (playwright-core, which downloads no browser: the test runs Debian's).
install_node_clients() {
    [[ "${1:-}" == "--test" ]] || return 0
    local dir
    dir="$(dirname "$0")/../tests/e2e/node"
    # A checkout whose lock file gained a package since the last install installs again.
    [[ -d $dir/node_modules && ! $dir/package-lock.json -nt $dir/node_modules/.package-lock.json ]] ||
        npm ci --prefix "$dir" --no-audit --no-fund
}

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
    install_node_clients "${1:-}"
    exit 0
fi

sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)

# "path pid" of the first lock another process holds, or nothing. Asks with F_GETLK, which only
# looks: the lock is never taken, so a package manager starting meanwhile is not disturbed.
# perl is part of every Debian system; the struct flock layout is that of 64-bit Linux.
lock_holder() {
    "${sudo_cmd[@]}" perl -MFcntl -e '
        for my $path (@ARGV) {
            open(my $fh, "<", $path) or next;
            my $query = pack("s s x4 q q i x4", F_WRLCK, 0, 0, 0, 0);
            fcntl($fh, F_GETLK, $query) or next;
            my ($type, $whence, $start, $len, $pid) = unpack("s s x4 q q i x4", $query);
            if ($type != F_UNLCK) { print "$path $pid\n"; exit 0 }
        }
        exit 1' "${package_locks[@]}"
}

wait_for_package_locks() {
    local holder waited=0 path pid name
    while holder=$(lock_holder); do
        read -r path pid <<<"$holder"
        if ((waited == 0)); then
            name=$(cat "/proc/$pid/comm" 2>/dev/null || echo unknown)
            echo "waiting for another package manager to finish ($name, pid $pid, holds $path; at most $lock_wait_seconds s)"
        fi
        if ((waited >= lock_wait_seconds)); then
            echo "gave up after $lock_wait_seconds s: $path is still held by pid $pid; run this again when it has finished" >&2
            return 1
        fi
        sleep 1
        waited=$((waited + 1))
    done
    ((waited == 0)) || echo "the package manager lock is free after $waited s"
}

echo "installing: ${missing[*]}"
wait_for_package_locks
# apt waits by itself too should another run take the lock between the check and its start.
apt_wait=(-o "DPkg::Lock::Timeout=$lock_wait_seconds")
"${sudo_cmd[@]}" apt-get "${apt_wait[@]}" update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "${apt_wait[@]}" install -y -qq "${missing[@]}"
install_node_clients "${1:-}"
