#!/usr/bin/env bash
# Sixteen writers of transfers and event rows under a storm of CancelRequests and short
# statement_timeouts (also with transfers rolled back to a savepoint when cut), and under a
# storm of session kills, for each concurrency engine, with a kill -9 or a clean stop after each
# cycle: what the writers were told is what the server keeps, live and after the restart, no
# transaction is split, no statement waits 5 s (a killed session leaves no lock behind) and
# none answers 25P02 to a session told it is idle. CUT_STORM_SECONDS and CUT_STORM_CYCLES make
# a longer run.
source "$(dirname "$0")/lib.sh"

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
for engine in standard zepharine t1000; do
    for storm in cancel kill savepoint; do
        name="$engine-$storm"
        write_config "$name" "$(free_port)" 'admin_password = pw' '[performance]' \
            "concurrency_engine = $engine"
        "$python" "$(dirname "$0")/cut_storm.py" "$SERVER_BIN" "$WORK/$name.conf" \
            "$WORK/$name.out" "$storm" "${CUT_STORM_SECONDS:-4}" "${CUT_STORM_CYCLES:-2}" ||
            fail "$name"
    done
done
echo "ok"
