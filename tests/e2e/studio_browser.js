// The console in headless Chromium, driven by playwright-core as a new user would use it. Two
// phases, with a server restart between them (studio_browser.sh):
//   first  PORT PASSWORD NEW_PASSWORD SHOTS PGPORT: the login page and its refusals, a statement
//          in the SQL editor, every screen of the sidebar (a screenshot of each; nothing drawn
//          under the sidebar; no message left over from the screen before), the screen fixes
//          the tables, dashboard and performance screens need, then the password changed.
//   second PORT PASSWORD NEW_PASSWORD SHOTS: the old password refused, the new one signs in.
// Any JavaScript error, console error, failed request or server error fails the run.
'use strict';
const path = require('path');
const {execFileSync, spawn} = require('child_process');
const {chromium} = require(path.join(__dirname, 'node', 'node_modules', 'playwright-core'));

const [phase, port, password, newPassword, shots, pgPort] = process.argv.slice(2);
const base = `http://localhost:${port}`;
const kSidebarWidth = 220;
// Generous: a loaded machine runs Chromium beside a sanitizer build of the server.
const kPatienceMs = 60000;

function fail(message) {
    console.error('FAIL: ' + message);
    process.exit(1);
}

// Every problem the page shows: script errors, console errors, failed requests, 5xx replies.
function watch(page, problems) {
    page.on('pageerror', (e) => problems.push('page error: ' + e.message));
    page.on('console', (m) => {
        if (m.type() === 'error') problems.push('console error: ' + m.text());
    });
    page.on('requestfailed', (r) => {
        // A download the page starts itself is cancelled by the headless browser.
        if (!r.url().startsWith('blob:')) problems.push('request failed: ' + r.url());
    });
    page.on('response', (r) => {
        if (r.status() >= 500) problems.push(`server error ${r.status()}: ${r.url()}`);
    });
}

async function signIn(page, secret) {
    await page.goto(base + '/');
    await page.waitForURL('**/login');
    await page.fill('#password', secret);
    await page.click('#signin');
}

// Runs a statement in the SQL editor and waits for its status line.
async function runSql(page, sql) {
    await page.click('#sidebar a[data-screen="sql-editor"]');
    await page.fill('#sql-input', sql);
    await page.click('#run-sql');
    await page.waitForFunction(() => !/^Running/.test(document.getElementById('sql-status').textContent));
    return page.textContent('#sql-status');
}

// Every element with a box on the visible screen starts right of the sidebar.
async function coveredBySidebar(page) {
    return page.evaluate((width) => {
        const screen = document.querySelector('.screen.visible');
        if (!screen) return ['no visible screen'];
        return [screen, ...screen.querySelectorAll('*')].filter((el) => {
            const box = el.getBoundingClientRect();
            return box.width > 0 && box.height > 0 && box.left < width;
        }).map((el) => el.tagName + '#' + el.id);
    }, kSidebarWidth);
}

async function cardValue(page, container, label) {
    return page.evaluate(([c, l]) => {
        const card = [...document.querySelectorAll(`#${c} .card`)]
            .find((k) => k.querySelector('.label').textContent === l);
        return card ? card.querySelector('.value').textContent : null;
    }, [container, label]);
}

async function everyScreen(page) {
    const screens = await page.$$eval('#sidebar a[data-screen]',
                                      (links) => links.map((a) => a.getAttribute('data-screen')));
    if (screens.length < 30) fail('only ' + screens.length + ' screens in the sidebar');
    for (const id of screens) {
        // A message from the screen before must not stay on this one.
        await page.evaluate(() => window.studioConsole.toast('from the screen before'));
        await page.click(`#sidebar a[data-screen="${id}"]`);
        await page.waitForSelector(`#screen-${id}.visible`);
        if (await page.$$eval('#toasts .toast', (t) => t.length) !== 0) fail(id + ': a toast stayed');
        const title = await page.textContent('#title');
        if (!title || title.startsWith('/') || title === id) fail(id + ': title ' + title);
        await page.waitForLoadState('networkidle');
        const covered = await coveredBySidebar(page);
        if (covered.length) fail(id + ': under the sidebar: ' + covered.slice(0, 5).join(', '));
        const headings = await page.$$eval(`#screen-${id} h3`, (h) => h.map((x) => x.textContent));
        if (headings.some((h) => h.startsWith('/api/'))) fail(id + ': heading ' + headings);
        await page.screenshot({path: path.join(shots, id + '.png'), fullPage: true});
    }
    return screens;
}

// A CSV imported through the migration screen shows in the table browser and the forms; a user
// created on the users screen is listed and detailed; a backup taken is listed.
async function dataAndAdministration(page) {
    await page.click('#sidebar a[data-screen="migration"]');
    await page.selectOption('#mig-source', 'csv');
    await page.fill('#mig-table', 'imported');
    await page.fill('#mig-content', 'name,born\nRex,2020-01-02\n');
    await page.click('#mig-import');
    await page.waitForSelector('#mig-summary:has-text("2 of 2 statements succeeded")');
    await page.click('#sidebar a[data-screen="tables"]');
    await page.waitForSelector('#tables-list a:text-is("imported")');
    await page.click('#sidebar a[data-screen="forms"]');
    await page.selectOption('#form-table', 'imported');
    await page.waitForSelector('#form-fields input[data-col="born"][type="date"]');
    await page.click('#sidebar a[data-screen="admin-users"]');
    await page.waitForSelector('#users-list td:text-is("admin")');
    await page.fill('#user-name', 'carol');
    await page.fill('#user-password', "it's-secret");
    await page.click('#user-create');
    await page.waitForSelector('#users-list td:text-is("carol")');
    await page.click('#user-show');
    await page.waitForSelector('#user-detail:has-text("carol")');
    await page.click('#sidebar a[data-screen="admin-backup"]');
    await page.click('#screen-admin-backup [data-backup]');
    await page.waitForFunction(() => /^backup_.*\.kivbak$/.test(
        document.querySelector('#backup-list td')?.textContent || ''));
}

// The dashboard's New Table opens the Table Designer; the table it builds is created and shows
// in the schema browser; the engine's sessions are listed.
async function tableDesigner(page) {
    await page.click('#sidebar a[data-screen="dashboard"]');
    await page.click('#screen-dashboard [data-new-table]');
    await page.waitForSelector('#screen-designer.visible');
    const column = (n, part) => `#designer-columns .designer-column:nth-child(${n}) [data-part=${part}]`;
    await page.fill('#designer-table', 'gadgets');
    await page.fill(column(1, 'name'), 'id');
    await page.selectOption(column(1, 'constraint'), 'PRIMARY KEY');
    await page.click('#designer-add');
    await page.fill(column(2, 'name'), 'label');
    await page.selectOption(column(2, 'type'), 'TEXT');
    await page.selectOption(column(2, 'constraint'), 'NOT NULL');
    await page.click('#designer-preview');
    const text = await page.inputValue('#designer-sql');
    if (text !== 'CREATE TABLE gadgets (\n  id INTEGER PRIMARY KEY,\n  label TEXT NOT NULL\n)') {
        fail('designer text: ' + JSON.stringify(text));
    }
    await page.click('#designer-create');
    await page.waitForSelector('.toast.success:has-text("CREATE TABLE")');
    await page.click('#sidebar a[data-screen="tables"]');
    await page.waitForSelector('#tables-list a:text-is("gadgets")');
}

// A psql session held open is listed on the Active Sessions screen under its user.
async function activeSessions(page, pgPort) {
    const held = spawn('psql', ['-X', '-w', `host=127.0.0.1 port=${pgPort} user=dora dbname=kivdb sslmode=disable`,
                                '-qAt', '-f', '-'], {env: {...process.env, PGPASSWORD: password}});
    held.stdin.write('SELECT 1;\n');
    try {
        await page.click('#sidebar a[data-screen="admin-sessions"]');
        await page.waitForFunction(async () => {
            document.getElementById('sessions-reload').click();
            await new Promise((r) => setTimeout(r, 300));
            return /dora/.test(document.getElementById('session-list').textContent);
        }, null, {timeout: kPatienceMs});
    } finally {
        held.stdin.end();
    }
}

async function first(page) {
    await page.goto(base + '/');
    await page.waitForURL('**/login');
    await page.click('#signin');
    await page.waitForFunction(() => document.getElementById('error').textContent === 'Enter a password');
    await signIn(page, password);
    await page.waitForSelector('#run-sql', {state: 'attached'});
    await page.waitForFunction(() => document.querySelectorAll('#dash-cards .card').length >= 7);
    if (await page.evaluate(() => document.cookie) !== '') fail('the session cookie is readable');

    // The SQL editor: NULL marked, a text reading NULL shown as the text it is.
    const status = await runSql(page, "SELECT 'a<b>' AS t, NULL AS n, 'NULL' AS s");
    if (!/^SELECT 1 — 1 row\(s\) — \d+\.\d\d ms$/.test(status)) fail('status: ' + status);
    const grid = await page.$$eval('#result-grid td', (tds) => tds.map((td) => [td.className, td.textContent]));
    if (JSON.stringify(grid) !== JSON.stringify([['', 'a<b>'], ['null', 'NULL'], ['', 'NULL']])) {
        fail('grid: ' + JSON.stringify(grid));
    }
    // Tables the screens show: one with a CHAR and a zoned timestamp column, one dropped (it
    // must not be counted), a second database.
    for (const sql of ['CREATE TABLE pets (id INTEGER PRIMARY KEY, code CHAR(3), seen TIMESTAMPTZ)',
                       "INSERT INTO pets VALUES (1, 'abc', '2026-01-02 03:04:05+00')",
                       'CREATE TABLE gone (x INTEGER)', 'DROP TABLE gone',
                       'CREATE DATABASE archive']) {
        const s = await runSql(page, sql);
        if (s.startsWith('Error')) fail(sql + ': ' + s);
    }

    await dataAndAdministration(page);
    await tableDesigner(page);
    await activeSessions(page, pgPort);
    const screens = await everyScreen(page);

    // The column panel: no constraint shows as an empty cell, not a number.
    await page.click('#sidebar a[data-screen="tables"]');
    await page.click('#tables-list a:text-is("pets")');
    const columns = await page.$$eval('#tables-detail tr', (rows) =>
        rows.slice(1).map((r) => [...r.querySelectorAll('td')].map((td) => td.textContent)));
    const code = columns.find((c) => c[0] === 'code');
    if (!code || code[3] !== '') fail('the CHAR column: ' + JSON.stringify(columns));
    // Dropped tables are no longer counted: the dashboard agrees with QOR-EYE (both read now,
    // not the cards of an earlier visit).
    await page.evaluate(() => {
        document.getElementById('qoreye-cards').innerHTML = '';
        document.getElementById('dash-cards').innerHTML = '';
    });
    await page.click('#sidebar a[data-screen="qoreye"]');
    await page.waitForFunction(() => document.querySelectorAll('#qoreye-cards .card').length > 0);
    const eyeTables = await cardValue(page, 'qoreye-cards', 'Tables');
    await page.click('#sidebar a[data-screen="dashboard"]');
    await page.waitForFunction(() => document.querySelectorAll('#dash-cards .card').length >= 7);
    const dashTables = await cardValue(page, 'dash-cards', 'Tables');
    if (dashTables !== eyeTables) fail(`dashboard ${dashTables} tables, QOR-EYE ${eyeTables}`);
    // The databases screen lists both databases.
    await page.click('#sidebar a[data-screen="feature-pdb"]');
    await page.waitForFunction(() => /archive/.test(document.getElementById('screen-feature-pdb').textContent));
    // The performance chart counts statements of other clients: psql's SELECTs.
    await page.click('#sidebar a[data-screen="performance"]');
    execFileSync('psql', ['-X', '-w', `host=127.0.0.1 port=${pgPort} user=admin dbname=kivdb sslmode=disable`, '-q', '-c',
                          'SELECT * FROM pets; SELECT * FROM pets; SELECT * FROM pets;'],
                 {env: {...process.env, PGPASSWORD: password}});
    await page.waitForFunction(
        () => Number(document.getElementById('perf-chart').getAttribute('data-rate')) > 0, null,
        {timeout: kPatienceMs});

    // The password, changed in the browser, is the one the next start signs in with.
    await page.click('#sidebar a[data-screen="settings"]');
    await page.fill('#pw-old', password);
    await page.fill('#pw-new', newPassword);
    await page.fill('#pw-again', newPassword);
    await page.click('#pw-change');
    await page.waitForSelector('.toast.success:has-text("Password changed")');
    return screens.length;
}

async function second(page) {
    await signIn(page, password);
    await page.waitForFunction(() => document.getElementById('error').textContent === 'Invalid password');
    // The lockout gate holds the source back for a moment after a failure.
    for (const deadline = Date.now() + kPatienceMs; ;) {
        await page.waitForTimeout(1200);
        await page.fill('#password', newPassword);
        await page.click('#signin');
        try {
            await page.waitForURL(base + '/', {timeout: 5000});
            break;
        } catch (e) {
            if (Date.now() > deadline) fail('the new password does not sign in');
        }
    }
    await page.waitForSelector('#run-sql', {state: 'attached'});
    const status = await runSql(page, 'SELECT code FROM pets');
    if (!/^SELECT 1 /.test(status)) fail('after the restart: ' + status);
}

async function main() {
    const browser = await chromium.launch({
        executablePath: process.env.CHROMIUM,
        args: ['--no-sandbox', '--disable-gpu'],
    });
    const problems = [];
    try {
        const page = await browser.newPage({viewport: {width: 1280, height: 900}});
        page.setDefaultTimeout(kPatienceMs);
        watch(page, problems);
        const count = phase === 'first' ? await first(page) : await second(page);
        // A wrong password is the login page's own business: its 401 is expected.
        const unexpected = problems.filter((p) => !/status of 401\b/.test(p));
        if (unexpected.length) fail(unexpected.join('\n'));
        console.log(`${phase}: ok` + (count ? ` (${count} screens)` : ''));
    } finally {
        await browser.close();
    }
}

main().catch((e) => fail(e.stack || String(e)));
