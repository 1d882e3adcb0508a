# The console in headless Chromium (Debian's, driven by playwright-core): sign in, a statement
# in the SQL editor, every screen of the sidebar with a screenshot, the password changed in the
# browser, then a restart that signs in with the new password only.
source "$(dirname "$0")/lib.sh"
require_browser

port=$(free_port)
write_config browser "$port" 'admin_password = "browser-pw"'
start_server browser
# The console's listener may say where it listens after the PostgreSQL door says it is ready.
wait_for_line "$WORK/browser.out" "Listening on http://localhost:" "$LAST_PID"
studio=$(grep -o 'Listening on http://localhost:[0-9]*' "$WORK/browser.out" | grep -o '[0-9]*$')
mkdir -p "$WORK/screens"
node "$(dirname "$0")/studio_browser.js" first "$studio" browser-pw 'n3w-browser-pw' \
    "$WORK/screens" "$port" || fail "browser run"
# What the screens looked like, for a person to check (QORKIV_SCREENS=dir keeps them).
[[ -z ${QORKIV_SCREENS:-} ]] || cp "$WORK"/screens/*.png "$QORKIV_SCREENS"/

kill -TERM "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
start_server browser
wait_for_line "$WORK/browser.out" "Listening on http://localhost:" "$LAST_PID"
studio=$(grep -o 'Listening on http://localhost:[0-9]*' "$WORK/browser.out" | grep -o '[0-9]*$')
node "$(dirname "$0")/studio_browser.js" second "$studio" browser-pw 'n3w-browser-pw' \
    "$WORK/screens" || fail "browser run after the restart"
# psql signs in with the new password too.
[[ $(run_psql "$port" admin n3w-browser-pw disable -Atc 'SELECT count(*) FROM pets') == 1 ]] ||
    fail "psql with the new password"
echo ok
