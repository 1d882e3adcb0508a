# Speed mode answers alike at every door: one table of statements (its commands, veltra_points,
# SHOW ALL's rows, and reads and writes sent while it is on) run in order through psql on one
# fresh server and through the console's POST /api/sql on another, the answers compared.
source "$(dirname "$0")/lib.sh"
command -v curl >/dev/null || { echo "curl not installed"; exit 77; }
# Speed mode starts at least two workers, one core each.
(($(nproc) >= 2)) || { echo "speed mode needs two cores"; exit 77; }

start_studio by-psql pw
psql_port=$PORT
start_studio by-console pw
python3 "$(dirname "$0")/speed_mode_doors.py" "$psql_port" "$STUDIO" pw || fail "answers differ"
echo ok
