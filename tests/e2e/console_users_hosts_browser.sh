# Users worked as themselves and a studio_hosts name signed in over plain HTTP, in headless
# Chromium (console_users_hosts_browser.js): names that need quoting are shown, granted and
# refused as the names they are, and a console reached as db.example.com keeps its session.
source "$(dirname "$0")/lib.sh"
require_browser

PORT=$(free_port)
write_config users "$PORT" 'admin_password = "users-pw"' '[server]' 'studio_hosts = db.example.com'
start_server users
wait_for_line "$WORK/users.out" '\[STUDIO\] Listening on http://localhost:'
STUDIO=$(grep -o 'Listening on http://localhost:[0-9]*' "$WORK/users.out" | grep -o '[0-9]*$')
node "$(dirname "$0")/console_users_hosts_browser.js" "$STUDIO" users-pw "$PORT" ||
    fail "browser run"
echo ok
