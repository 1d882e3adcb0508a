# Each built-in function pg_proc lists, called with sample arguments of its listed types: the
# announced column type, pg_typeof and prorettype agree.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config fntypes "$port" 'admin_password = secret' 'require_auth = off'
start_server fntypes

python3 "$(dirname "$0")/function_types_sweep.py" "$port" "$port" || fail "types disagree"
echo "ok"
