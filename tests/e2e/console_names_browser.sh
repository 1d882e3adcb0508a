# The console's buttons work on the name the user gave and on nothing else, in headless Chromium
# (console_names_browser.js): look-alike schemas, restore points and users, Forms › Update, the
# Table Designer's columns and a job of two statements.
source "$(dirname "$0")/lib.sh"
require_browser

start_studio names 'names-browser-pw'
node "$(dirname "$0")/console_names_browser.js" "$STUDIO" names-browser-pw "$PORT" ||
    fail "browser run"
echo ok
