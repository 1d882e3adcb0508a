# The SQL screen's account of a script in headless Chromium (console_script_answers_browser.js):
# what a ROLLBACK TO undid is shown undone and not counted, statements after a failure are
# listed as not run (on the page and by /api/sql), and a 200,000-row answer stays usable.
source "$(dirname "$0")/lib.sh"
export CHROMIUM=$(command -v chromium || command -v chromium-browser || true)
[[ -n $CHROMIUM ]] || { echo "chromium not installed"; exit 77; }
[[ -d $(dirname "$0")/node/node_modules/playwright-core ]] ||
    { echo "playwright-core not installed (scripts/install-deps.sh --test)"; exit 77; }
command -v psql >/dev/null || { echo "psql not installed"; exit 77; }

start_studio answers 'answers-pw'
node "$(dirname "$0")/console_script_answers_browser.js" "$STUDIO" answers-pw "$PORT" ||
    fail "browser run"
echo ok
