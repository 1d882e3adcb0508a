# The SQL screen's account of a script in headless Chromium (console_script_answers_browser.js):
# what a ROLLBACK TO undid is shown undone and not counted, statements after a failure are
# listed as not run (on the page and by /api/sql), and a 200,000-row answer stays usable.
source "$(dirname "$0")/lib.sh"
require_browser

start_studio answers 'answers-pw'
node "$(dirname "$0")/console_script_answers_browser.js" "$STUDIO" answers-pw "$PORT" ||
    fail "browser run"
echo ok
