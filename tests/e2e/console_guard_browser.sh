# The console's guards and SQL screen in headless Chromium (console_guard_browser.js): framing by
# a page on another localhost port, a name resolved to 127.0.0.1, the SQL screen's scripts and a
# 100,000-row answer, and job and policy names with blanks worked from the buttons.
source "$(dirname "$0")/lib.sh"
require_browser

start_studio guard 'guard-browser-pw'
# The decoy: another localhost port whose page frames the console, nearly transparent, over a
# button.
decoy=$(free_port)
mkdir "$WORK/decoy"
cat >"$WORK/decoy/decoy.html" <<HTML
<!DOCTYPE html><html><body>
<button style="position:absolute;left:150px;top:130px">Win a prize</button>
<iframe src="http://localhost:$STUDIO/" style="position:absolute;left:0;top:0;width:1200px;height:800px;opacity:0.05;border:0"></iframe>
</body></html>
HTML
python3 -m http.server "$decoy" --bind 127.0.0.1 --directory "$WORK/decoy" >"$WORK/decoy.log" 2>&1 &
SERVER_PIDS+=($!)
retry_until "the decoy page is not served" curl -sf -o /dev/null "http://localhost:$decoy/decoy.html"
node "$(dirname "$0")/console_guard_browser.js" "$STUDIO" guard-browser-pw "$decoy" "$PORT" ||
    fail "browser run"
echo ok
