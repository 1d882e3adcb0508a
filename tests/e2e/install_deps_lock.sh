# The set-up script of `make run` and of `make test` on a copy of the scripts, while another
# process holds a package manager lock: it waits (saying so) and installs once the lock is free;
# a lock held past the bound stops it with a clear message. apt, dpkg and sudo are stand-ins
# on PATH, and the locks are files of the test: the machine's own package manager is untouched.
source "$(dirname "$0")/lib.sh"

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
copy=$WORK/copy
mkdir -p "$copy/scripts" "$copy/tests/e2e/node" "$WORK/fake"
cp "$ROOT/scripts/install-deps.sh" "$copy/scripts/"
cp "$ROOT/tests/e2e/node/package.json" "$copy/tests/e2e/node/"

# Stand-ins: every package is missing; apt-get fails if it runs while the lock is held, and
# records its call; npm records its call; sudo runs its arguments.
cat >"$WORK/fake/dpkg-query" <<'SH'
#!/bin/sh
exit 1
SH
cat >"$WORK/fake/apt-get" <<'SH'
#!/bin/sh
python3 - "$LOCK" <<'PY' || { echo "apt-get ran while the lock was held" >&2; exit 100; }
import fcntl, struct, sys
with open(sys.argv[1]) as f:
    query = fcntl.fcntl(f, fcntl.F_GETLK, struct.pack("hhqqi4x", fcntl.F_WRLCK, 0, 0, 0, 0))
sys.exit(1 if struct.unpack("hhqqi4x", query)[0] != fcntl.F_UNLCK else 0)
PY
echo "apt-get $*" >>"$CALLS"
SH
cat >"$WORK/fake/npm" <<'SH'
#!/bin/sh
echo "npm $*" >>"$CALLS"
SH
printf '#!/bin/sh\nexec "$@"\n' >"$WORK/fake/sudo"
chmod +x "$WORK/fake"/*
export LOCK=$WORK/lock CALLS=$WORK/calls QORKIV_PACKAGE_LOCKS="$WORK/other-lock $WORK/lock"
touch "$LOCK"

# hold_lock: holds an fcntl write lock on $LOCK, as dpkg does, until $WORK/release appears;
# returns once the lock is held.
hold_lock() {
    rm -f "$WORK/release"
    : >"$WORK/holder.out"
    python3 - "$LOCK" "$WORK/release" >"$WORK/holder.out" <<'PY' &
import fcntl, os, sys, time
with open(sys.argv[1], "w") as f:
    fcntl.lockf(f, fcntl.LOCK_EX)
    print("held", flush=True)
    while not os.path.exists(sys.argv[2]):
        time.sleep(0.05)
PY
    HOLDER=$!
    wait_for_line "$WORK/holder.out" held "$HOLDER"
}

# The lock is released 5 s after the script says it waits; it then installs.
for args in "" "--test"; do
    : >"$CALLS"
    hold_lock
    PATH=$WORK/fake:$PATH bash "$copy/scripts/install-deps.sh" $args >"$WORK/deps.out" 2>&1 &
    script=$!
    wait_for_line "$WORK/deps.out" "waiting for another package manager to finish (.*, pid $HOLDER, holds $LOCK" "$script"
    sleep 5
    ! grep -q '^apt-get' "$CALLS" || fail "apt-get ran while the lock was held"
    touch "$WORK/release"
    wait "$script" || fail "install-deps.sh $args failed: $(cat "$WORK/deps.out")"
    wait "$HOLDER"
    grep -q "the package manager lock is free after [0-9]* s" "$WORK/deps.out" ||
        fail "no release message: $(cat "$WORK/deps.out")"
    grep -q "^apt-get -o DPkg::Lock::Timeout=600 install -y -qq g++ " "$CALLS" ||
        fail "no install: $(cat "$CALLS")"
    if [[ $args == --test ]]; then
        grep -q "^npm ci" "$CALLS" || fail "the node clients were not installed"
        grep -q "chromium" "$CALLS" || fail "the test packages were not installed"
    fi
done

# Held past the bound: a clear message, a failure, and apt never runs.
: >"$CALLS"
hold_lock
status=0
QORKIV_LOCK_WAIT_SECONDS=2 PATH=$WORK/fake:$PATH bash "$copy/scripts/install-deps.sh" \
    >"$WORK/deps.out" 2>&1 || status=$?
touch "$WORK/release"
wait "$HOLDER"
[[ $status != 0 ]] || fail "install-deps.sh succeeded with the lock held"
grep -q "gave up after 2 s: $LOCK is still held by pid $HOLDER" "$WORK/deps.out" ||
    fail "no give-up message: $(cat "$WORK/deps.out")"
[[ ! -s $CALLS ]] || fail "apt-get ran while the lock was held: $(cat "$CALLS")"
echo "ok"
