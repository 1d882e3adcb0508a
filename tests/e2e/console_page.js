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

module.exports = {kChromiumArgs, fail, psqlRunner, signIn, runSql};
