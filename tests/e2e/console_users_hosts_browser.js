// Users worked as themselves, and a studio_hosts name over plain HTTP, in headless Chromium
// (Debian's, driven by playwright-core).
//   node console_users_hosts_browser.js STUDIO PASSWORD PGPORT
// The console is reached as http://db.example.com (a studio_hosts name resolved to 127.0.0.1):
// signing in keeps the session across a reload, as the cookie is not marked Secure over plain
// HTTP. Users named "sales team", "o'k" and "ok" are shown by Details as themselves; a grant to
// "o'k" from the Privileges screen is recorded on "o'k" alone; a user that does not exist and a
// table that does not exist are refused.
'use strict';
const path = require('path');
const {chromium} = require(path.join(__dirname, 'node', 'node_modules', 'playwright-core'));
const {kChromiumArgs, fail, psqlRunner, signIn} = require(path.join(__dirname, 'console_page.js'));

const [studio, password, pgPort] = process.argv.slice(2);
const base = `http://db.example.com:${studio}`;
const psql = psqlRunner(pgPort, password);

async function show(page, screen) {
    await page.click(`#sidebar a[data-screen="${screen}"]`);
}

// The Details button's answer for one name, once it has been drawn.
async function details(page, name) {
    await show(page, 'admin-users');
    await page.evaluate(() => { document.getElementById('user-detail').textContent = ''; });
    await page.fill('#user-name', name);
    await page.click('#user-show');
    await page.waitForFunction(() => document.getElementById('user-detail').textContent !== '');
    return page.textContent('#user-detail');
}

// A plain-HTTP sign-in under the studio_hosts name holds: the cookie is kept and a reload stays
// in the console.
async function signInOverHttp(context, page) {
    await signIn(page, base, password);
    const cookies = await context.cookies(base);
    const session = cookies.find((c) => c.name === 'veltra_session');
    if (!session) fail('no session cookie kept after signing in over http');
    if (session.secure) fail('the session cookie is Secure over plain http');
    await page.reload();
    await page.waitForSelector('#sidebar a[data-screen="sql-editor"]', {timeout: 10000})
        .catch(() => fail('a reload went back to the login page'));
}

async function usersAsThemselves(page) {
    psql('CREATE TABLE items (id int)');
    psql('CREATE USER "sales team"');
    psql('CREATE USER "o\'k"');
    psql('CREATE USER ok');
    for (const name of ['sales team', "o'k", 'ok']) {
        const text = await details(page, name);
        if (!text.startsWith('Name' + name + 'Superuser')) fail(`Details of ${name}: ${text}`);
    }
    const missing = await details(page, 'nobody here');
    if (!missing.includes("User 'nobody here' not found")) fail('Details of a missing user: ' + missing);

    await show(page, 'admin-privs');
    await page.waitForFunction(() => [...document.querySelectorAll('#priv-user option')]
        .some((o) => o.value === "o'k"));
    await page.selectOption('#priv-user', "o'k");
    await page.fill('#priv-table', 'items');
    await page.selectOption('#priv-kind', 'SELECT');
    await page.click('#priv-grant');
    await page.waitForFunction(() => /items/.test(document.getElementById('priv-detail').textContent));
    const grantees = psql("SELECT string_agg(grantee, ',' ORDER BY grantee) FROM DBA_TAB_PRIVS " +
                          "WHERE table_name IN ('items', 'ITEMS')");
    if (grantees !== "o'k") fail('the grant was recorded on: ' + grantees);

    await page.fill('#priv-table', 'no_such_table');
    await page.click('#priv-grant');
    const toast = await page.waitForSelector('.toast.error', {timeout: 10000})
        .catch(() => fail('a grant on a missing table was not shown as a failure'));
    const said = await toast.textContent();
    if (!said.includes('no_such_table')) fail('the refusal names no table: ' + said);
}

(async () => {
    const browser = await chromium.launch({
        executablePath: process.env.CHROMIUM,
        args: [...kChromiumArgs, '--host-resolver-rules=MAP db.example.com 127.0.0.1'],
    });
    try {
        const context = await browser.newContext();
        const page = await context.newPage();
        await signInOverHttp(context, page);
        await usersAsThemselves(page);
    } finally {
        await browser.close();
    }
})().catch((e) => fail(e.stack || String(e)));
