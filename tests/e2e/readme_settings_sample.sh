# The README's settings sample is the sections and keys the server reads: a server started on it
# (its diagnostic report, which reads the configuration as a start does) warns of no unknown
# setting.
source "$(dirname "$0")/lib.sh"

readme=$(dirname "$0")/../../README.md
# The first fenced block after the sentence that introduces the file's format.
awk '/The file is INI-style/ {found = 1} found && /^```/ {if (inside) exit; inside = 1; next}
     inside {print}' "$readme" >"$WORK/sample.conf"
grep -q '^\[server\]' "$WORK/sample.conf" || fail "no sample found in the README"
grep -q '^concurrency_engine' "$WORK/sample.conf" || fail "the sample lost its engine setting"
(cd "$WORK" && "$SERVER_BIN" --config "$WORK/sample.conf" --diag >"$WORK/diag.out" 2>&1) || true
[[ -s $WORK/diag.out ]] || fail "no output from --diag"
if grep -i 'unknown setting' "$WORK/diag.out"; then
    fail "the README's sample names settings the server does not read"
fi
echo ok
