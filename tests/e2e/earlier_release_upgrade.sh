# A data directory written by an earlier release opens once, and every value it answers from then
# on stays through writes of this release, SIGTERM and kill -9. That release logged a row left to a
# default of now(), gen_random_uuid() or random() (by INSERT and by a CALL) as its text, which
# draws the value afresh at each replay: the first start here draws it once more and checkpoints
# before it serves, so a later row record of this release (an UPDATE ... random()) finds its row.
# The fixtures are the directories that release (commit 46b81845) left after its workload, whose
# statements its log holds (no checkpoint), one stopped by SIGTERM, one by kill -9. With QORKIV_EARLIER_SERVER naming a build of that release,
# the test also shows that it refuses the upgraded directory instead of starting on part of it.
source "$(dirname "$0")/lib.sh"

FIXTURE=$(dirname "$0")/fixtures/earlier_release_log
q() { run_psql "$1" u secret disable -v ON_ERROR_STOP=1 -qAt -F '|' -c "$2"; }
# Every row of every table, volatile values included.
snapshot() {
    q "$1" "SELECT * FROM t ORDER BY k"
    q "$1" "SELECT * FROM s ORDER BY id"
    q "$1" "SELECT last_value FROM q"
}

# What the earlier release answered of the values its texts fix (its own restarts drew the rest
# anew each time).
fixed='1|
2|0.25
1|a
3|C
4|d
5|e
2'

for stop in TERM KILL; do
    name=old_$stop
    cp -r "$FIXTURE/$stop" "$WORK/$name-data"
    chmod -R go-rwx "$WORK/$name-data"
    port=$(free_port)
    write_config "$name" "$port" 'admin_password = secret' 'require_auth = off'
    start_server "$name"
    grep -q "^\[PERSIST\] .*, checkpointed for this release$" "$WORK/$name.out" || fail "$stop: upgrade checkpoint"
    got=$( (q "$port" "SELECT k, r FROM t ORDER BY k"; q "$port" "SELECT id, name FROM s ORDER BY id"
        q "$port" "SELECT last_value FROM q") )
    [[ $got == "$fixed" ]] || fail "$stop: earlier rows: $got"
    upgraded=$(snapshot "$port")

    # Row records of this release over rows whose values the upgrade drew.
    [[ $(run_psql "$port" u secret disable -X -tA -c "UPDATE t SET r = random() WHERE k = 1") == "UPDATE 1" ]] ||
        fail "$stop: update"
    q "$port" "UPDATE s SET w = random(), born = now() WHERE name = 'C'"
    q "$port" "INSERT INTO s (name) VALUES ('f')"
    q "$port" "CALL add_s('g')"
    q "$port" "DELETE FROM s WHERE name = 'a'"
    q "$port" "SELECT nextval('q')" >/dev/null
    written=$(snapshot "$port")
    [[ $written != "$upgraded" ]] || fail "$stop: nothing written"

    kill -TERM "$LAST_PID"
    wait "$LAST_PID" || fail "$stop: exit status after SIGTERM"
    start_server "$name"
    ! grep -q "checkpointed for this release" "$WORK/$name.out" || fail "$stop: second upgrade"
    [[ $(snapshot "$port") == "$written" ]] || fail "$stop: after SIGTERM: $(snapshot "$port")"

    q "$port" "UPDATE t SET r = random(), ts = now() WHERE k = 2"
    written=$(snapshot "$port")
    kill -KILL "$LAST_PID"
    wait "$LAST_PID" 2>/dev/null || true
    start_server "$name"
    [[ $(snapshot "$port") == "$written" ]] || fail "$stop: after kill -9: $(snapshot "$port")"
    kill -TERM "$LAST_PID"
    wait "$LAST_PID" || fail "$stop: exit status"
done

# The earlier release stops on the directory this release checkpointed, changing nothing.
if [[ -n ${QORKIV_EARLIER_SERVER:-} ]]; then
    before=$(cd "$WORK/old_TERM-data" && find . -type f ! -name "*.pid" -exec sha256sum {} + | sort)
    if timeout 60 "$QORKIV_EARLIER_SERVER" --config "$WORK/old_TERM.conf" >"$WORK/earlier.out" 2>"$WORK/earlier.err"; then
        fail "the earlier release started on this release's directory"
    fi
    grep -q "Bad checkpoint magic" "$WORK/earlier.out" "$WORK/earlier.err" || fail "earlier release's refusal"
    after=$(cd "$WORK/old_TERM-data" && find . -type f ! -name "*.pid" -exec sha256sum {} + | sort)
    [[ $after == "$before" ]] || fail "the earlier release changed the directory: $(diff <(echo "$before") <(echo "$after"))"
fi
echo "ok"
