# The Studio console's page in headless Chromium: the login page, a wrong and a right password,
# the dashboard, and a statement run in the SQL editor with its result grid.
source "$(dirname "$0")/lib.sh"
chromium=$(command -v chromium || command -v chromium-browser || true)
[[ -n $chromium ]] || { echo "chromium not installed"; exit 77; }
node --experimental-websocket -e 'typeof WebSocket === "function" || process.exit(1)' 2>/dev/null ||
    { echo "node without WebSocket"; exit 77; }

port=$(free_port)
write_config browser "$port" 'admin_password = "browser-pw"'
start_server browser
wait_for_line "$WORK/browser.out" '\[STUDIO\] Listening on http://localhost:'
studio=$(grep -o 'Listening on http://localhost:[0-9]*' "$WORK/browser.out" | grep -o '[0-9]*$')
node --experimental-websocket "$(dirname "$0")/studio_browser.js" "$chromium" "$studio" browser-pw \
    "$WORK/chromium-profile" || fail "browser run"
echo ok
