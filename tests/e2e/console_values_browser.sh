# The console writes each value and name as typed, in headless Chromium
# (console_values_browser.js): Forms' typed values, defaults and a row arriving while the user
# types; names with blanks; editions "Sales" and sales; the Cluster screen's nodes.
source "$(dirname "$0")/lib.sh"
require_browser

start_studio values 'values-browser-pw'
node "$(dirname "$0")/console_values_browser.js" "$STUDIO" values-browser-pw "$PORT" ||
    fail "browser run"
echo ok
