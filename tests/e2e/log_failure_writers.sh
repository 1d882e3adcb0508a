#!/usr/bin/env bash
# Eight writers while a log write fails, at several points of the load, for autocommit inserts
# and for transfers, under the standard, zepharine and T1000 engines, and with checkpoints taken
# every few kilobytes of log by the checkpoint thread: every acknowledged row and transaction is
# there live and after kill -9, every refused one is not, and the transfers keep the balances'
# sum.
source "$(dirname "$0")/lib.sh"

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
# run ENGINE WORKLOAD FAILING_WRITE [CHECKPOINT_WAL_BYTES]
run() {
    local engine=$1 workload=$2 failing=$3 name="$1-$2-$3-${4:-default}"
    write_config "$name" "$(free_port)" 'admin_password = pw' '[performance]' \
        "concurrency_engine = $engine" ${4:+"checkpoint_wal_bytes = $4"}
    QORKIV_FAIL_LOG_WRITE=$failing "$python" "$(dirname "$0")/log_failure_writers.py" \
        "$SERVER_BIN" "$WORK/$name.conf" "$WORK/$name.out" "$workload" "$failing" ||
        fail "$name"
}
for engine in standard zepharine t1000; do
    for failing in 20 50; do
        run "$engine" auto "$failing"
        run "$engine" transfer "$failing"
    done
    run "$engine" auto 70 3000
    run "$engine" transfer 70 3000
done
echo "ok"
