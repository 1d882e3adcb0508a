// What the console's browser tests do on its page alike.
'use strict';
const {execFileSync} = require('child_process');

// Debian's Chromium as root, closed off from the network it would otherwise reach for.
const kChromiumArgs = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                       '--disable-background-networking', '--disable-component-update',
                       '--disable-sync'];

function fail(message) {
    console.error('FAIL: ' + message);
    process.exit(1);
}

// A function that runs one statement through psql on the PostgreSQL door and returns its output.
function psqlRunner(pgPort, password) {
    return (sql) => execFileSync('psql', ['-X', '-w', '-At', '-c', sql,
        `host=127.0.0.1 port=${pgPort} user=admin dbname=kivdb sslmode=disable`],
        {env: {...process.env, PGPASSWORD: password}}).toString().trim();
}

// Signs in through the login page and waits for the console's sidebar.
async function signIn(page, base, password) {
    await page.goto(base + '/');
    await page.waitForURL('**/login');
    await page.fill('#password', password);
    await page.click('#signin');
    await page.waitForSelector('#sidebar a[data-screen="sql-editor"]');
}

// Runs a statement in the SQL editor and waits for its status line.
async function runSql(page, sql) {
    await page.click('#sidebar a[data-screen="sql-editor"]');
    await page.fill('#sql-input', sql);
    await page.click('#run-sql');
    await page.waitForFunction(() => !/^Running/.test(document.getElementById('sql-status').textContent));
    return page.textContent('#sql-status');
}


// Opens a screen from the sidebar.
async function show(page, screen) {
    await page.click(`#sidebar a[data-screen="${screen}"]`);
}

// The toast an action leads to: {kind, text}.
async function toastOf(page, action) {
    await page.evaluate(() => { document.getElementById('toasts').innerHTML = ''; });
    await action();
    const toast = await page.waitForSelector('#toasts .toast', {timeout: 10000})
        .catch(() => fail('no message after an action'));
    return {kind: (await toast.getAttribute('class')).replace('toast ', ''), text: await toast.textContent()};
}

function expectToast(got, kind, part, what) {
    if (got.kind !== kind || !got.text.includes(part)) {
        fail(`${what}: expected a ${kind} message with "${part}", got ${got.kind} "${got.text}"`);
    }
}

// A catalog screen's one command, run on `name`.
async function catalogCommand(page, screen, name) {
    await show(page, screen);
    const section = `#screen-${screen}`;
    await page.fill(`${section} [data-command-name]`, name);
    return toastOf(page, () => page.click(`${section} [data-command]`));
}

module.exports = {kChromiumArgs, fail, psqlRunner, signIn, runSql, show, toastOf, expectToast, catalogCommand};
