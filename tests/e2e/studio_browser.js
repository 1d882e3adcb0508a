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
const {runSql} = require(path.join(__dirname, 'console_page.js'));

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

// Runs each statement in the SQL editor; any error fails the run.
async function runEach(page, statements) {
    for (const sql of statements) {
        const s = await runSql(page, sql);
        if (s.startsWith('Error')) fail(sql + ': ' + s);
    }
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
    // Names go in as typed, quoted, so the table is the one the designer shows.
    if (text !== 'CREATE TABLE "gadgets" (\n  "id" INTEGER PRIMARY KEY,\n  "label" TEXT NOT NULL\n)') {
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

// A figure's text on a screen: a card's value or a field of a definition list, by its label.
async function figure(page, container, label) {
    return page.evaluate(([c, l]) => {
        const card = [...document.querySelectorAll(`#${c} .card`)]
            .find((k) => k.querySelector('.label').textContent === l);
        if (card) return card.querySelector('.value').textContent;
        const term = [...document.querySelectorAll(`#${c} dt`)].find((t) => t.textContent === l);
        return term ? term.nextElementSibling.textContent : null;
    }, [container, label]);
}

// Opens a screen afresh (its figures cleared first) and waits until `container` shows `label`.
async function freshFigures(page, screen, container, label) {
    await page.evaluate((c) => { document.getElementById(c).innerHTML = ''; }, container);
    await page.click(`#sidebar a[data-screen="${screen}"]`);
    await page.waitForFunction(([c, l]) => document.getElementById(c).textContent.includes(l),
                               [container, label]);
}

// The administration screens sit under the Administration heading; Service keeps its own two.
async function sidebarGroups(page) {
    const groups = await page.$$eval('#sidebar .nav-group', (all) => Object.fromEntries(all.map((g) =>
        [g.getAttribute('data-group'),
         [...g.querySelectorAll('a[data-screen]')].map((a) => a.getAttribute('data-screen')).sort()])));
    const administration = ['admin-audit', 'admin-audit-policy', 'admin-backup', 'admin-dbsettings',
                            'admin-perf', 'admin-privs', 'admin-scheduler', 'admin-sessions',
                            'admin-sysinfo', 'admin-users'];
    if (JSON.stringify(groups.Administration) !== JSON.stringify(administration) ||
        JSON.stringify(groups.Service) !== JSON.stringify(['support', 'updates'])) {
        fail('sidebar groups: ' + JSON.stringify(groups));
    }
}

// Every screen that shows the table count, the version or a port shows the same figure, and the
// ports are the ones the server listens on. Opening Support Tickets after the dashboard changes
// nothing: its list made the tickets table, so the screens read later counted one table more.
async function oneFigurePerFact(page, pgPort) {
    const screens = [['dashboard', 'dash-cards'], ['settings', 'settings-cards'],
                     ['admin-dbsettings', 'dbsettings'], ['admin-sysinfo', 'sysinfo'],
                     ['qoreye', 'qoreye-cards']];
    const seen = {Tables: new Set(), Version: new Set(), 'PostgreSQL port': new Set(),
                  'Console port': new Set()};
    for (const [screen, container] of screens) {
        await freshFigures(page, screen, container, 'Tables');
        for (const label of Object.keys(seen)) {
            const value = await figure(page, container, label);
            if (value !== null) seen[label].add(value);
        }
        if (screen === 'dashboard') {
            await page.click('#sidebar a[data-screen="support"]');
            await page.waitForLoadState('networkidle');
        }
    }
    const facts = Object.fromEntries(Object.entries(seen).map(([k, v]) => [k, [...v]]));
    if (facts.Tables.length !== 1 || JSON.stringify(facts.Version) !== '["VELTRA 1.4.0"]' ||
        JSON.stringify(facts['PostgreSQL port']) !== JSON.stringify([String(pgPort)]) ||
        JSON.stringify(facts['Console port']) !== JSON.stringify([String(port)])) {
        fail('figures across screens: ' + JSON.stringify(facts));
    }
}

// A policy made on the page is listed, switched and dropped there; the trail says it stays empty.
async function auditPolicies(page) {
    await page.click('#sidebar a[data-screen="admin-audit-policy"]');
    await page.fill('#policy-name', 'watch_pets');
    await page.fill('#policy-actions', 'SELECT, DELETE');
    await page.click('#policy-create');
    await page.waitForSelector('#policy-list tr:has(td:text-is("watch_pets")) td:text-is("SELECT, DELETE")');
    await page.click('#policy-list [data-toggle="watch_pets"]');
    await page.waitForSelector('#policy-list [data-toggle="watch_pets"]:text-is("Disable")');
    page.once('dialog', (d) => d.accept());
    await page.click('#policy-list [data-drop="watch_pets"]');
    await page.waitForFunction(() => !/watch_pets/.test(document.getElementById('policy-list').textContent));
    await page.click('#sidebar a[data-screen="admin-audit"]');
    await page.waitForSelector('#audit-note:has-text("No statement records audit entries in this version")');
}

// Forms on a table whose key is SERIAL: Delete removes the row named by its key; a delete that
// matches nothing, or names no row, is shown as the failure it is.
async function formsDeleteByKey(page) {
    await runEach(page, ['CREATE TABLE notes (id SERIAL PRIMARY KEY, body TEXT)',
                       "INSERT INTO notes (body) VALUES ('a'), ('b')"]);
    await page.click('#sidebar a[data-screen="forms"]');
    await page.waitForFunction(() => [...document.querySelectorAll('#form-table option')]
        .some((o) => o.textContent === 'notes'));
    await page.selectOption('#form-table', 'notes');
    const key = '#form-fields input[data-col="id"]';
    await page.fill(key, '1');
    await page.click('#form-delete');
    await page.waitForSelector('.toast.success:has-text("DELETE 1")');
    await page.click('#form-delete');
    await page.waitForSelector('.toast.error:has-text("No row has")');
    await page.fill(key, '');
    await page.click('#form-delete');
    await page.waitForSelector('.toast.error:has-text("Enter the id of the row to delete")');
    const status = await runSql(page, 'SELECT body FROM notes');
    const rows = await page.$$eval('#result-grid td', (tds) => tds.map((td) => td.textContent));
    if (JSON.stringify(rows) !== '["b"]') fail('notes after the deletes: ' + status + ' ' + JSON.stringify(rows));
}

// The feature screens: what Create makes is listed; the buttons whose statement the engine
// refuses are not offered; a refusal is shown red beside its button.
async function featureButtons(page) {
    const row = (screen, label) => `#screen-${screen} .row:has(button:text-is("${label}"))`;
    await page.click('#sidebar a[data-screen="feature-queues"]');
    await page.fill(row('feature-queues', 'Create queue table') + ' input[data-field="name"]', 'ui_queue');
    await page.click(row('feature-queues', 'Create queue table') + ' button');
    await page.waitForSelector('#screen-feature-queues h3:text-is("Queue tables (1)")');
    await page.waitForSelector('#screen-feature-queues td:text-is("ui_queue")');
    await page.click('#sidebar a[data-screen="feature-replication"]');
    const offered = await page.$$eval('#screen-feature-replication button[data-command]',
                                      (b) => b.filter((x) => !x.disabled).map((x) => x.textContent));
    if (offered.length) fail('replication buttons offered: ' + offered);
    await page.waitForSelector('#screen-feature-replication .command-outcome.refused:has-text("the engine refuses")');
    await page.click('#sidebar a[data-screen="feature-plsql"]');
    await page.fill(row('feature-plsql', 'Drop') + ' input[data-field="name"]', 'no_such_package');
    await page.click(row('feature-plsql', 'Drop') + ' button');
    await page.waitForSelector('#screen-feature-plsql .command-outcome.failed:has-text("does not exist")');
    await page.waitForSelector('.toast.error:has-text("does not exist")');
}

// The scheduler refuses an interval it does not understand; a run's time reads as a date; the
// run is no XA branch; the restore screen names what a restore does not bring back.
async function schedulerAndRestore(page) {
    await page.click('#sidebar a[data-screen="admin-scheduler"]');
    await page.fill('#job-name', 'every_five');
    await page.fill('#job-interval', '*/5 * * * *');
    await page.click('#job-create');
    await page.waitForSelector('.toast.error:has-text("unrecognised job interval")');
    await page.fill('#job-interval', 'HOURLY');
    await page.click('#job-create');
    await page.waitForSelector('#job-list [data-run="every_five"]');
    await page.click('#job-list [data-run="every_five"]');
    await page.waitForFunction(() => {
        const cells = document.querySelectorAll('#job-history tr:nth-child(2) td');
        return cells.length && /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC$/.test(cells[2].textContent);
    });
    await page.click('#sidebar a[data-screen="xa"]');
    await page.waitForSelector('#screen-xa h3:text-is("XA branches")');
    if (/job_history|every_five/.test(await page.textContent('#screen-xa'))) {
        fail('XA screen: ' + await page.textContent('#screen-xa'));
    }
    await page.click('#sidebar a[data-screen="admin-backup"]');
    await page.waitForSelector('#restore-losses:has-text("A restore does not bring back scheduled jobs and their run history")');
}

// Forms on a composite key: Delete names the row by every key column and removes it alone. On a
// table without a key, a condition that names two rows changes nothing, and the screen says why.
async function formsCompositeKey(page) {
    await runEach(page, ['CREATE TABLE pairs (a INT, b TEXT, val TEXT, PRIMARY KEY (a, b))',
                       "INSERT INTO pairs VALUES (1, 'x', 'p'), (1, 'y', 'q'), (2, 'x', 'r')",
                       'CREATE TABLE loose (k INT, v TEXT)',
                       "INSERT INTO loose VALUES (1, 'a'), (1, 'b')"]);
    await page.click('#sidebar a[data-screen="forms"]');
    await page.waitForFunction(() => [...document.querySelectorAll('#form-table option')]
        .some((o) => o.textContent === 'pairs'));
    await page.selectOption('#form-table', 'pairs');
    await page.fill('#form-fields input[data-col="a"]', '1');
    await page.fill('#form-fields input[data-col="b"]', 'y');
    await page.fill('#form-fields input[data-col="val"]', 'changed');
    await page.click('#form-update');
    await page.waitForSelector('.toast.success:has-text("UPDATE 1")');
    await page.click('#form-delete');
    await page.waitForSelector('.toast.success:has-text("DELETE 1")');
    await runSql(page, 'SELECT val FROM pairs ORDER BY a, b');
    let rows = await page.$$eval('#result-grid td', (tds) => tds.map((td) => td.textContent));
    if (JSON.stringify(rows) !== '["p","r"]') fail('pairs after the form: ' + JSON.stringify(rows));
    await page.click('#sidebar a[data-screen="forms"]');
    await page.waitForFunction(() => [...document.querySelectorAll('#form-table option')]
        .some((o) => o.textContent === 'loose'));
    await page.selectOption('#form-table', 'loose');
    await page.fill('#form-fields input[data-col="k"]', '1');
    await page.click('#form-delete');
    await page.waitForSelector('.toast.error:has-text("2 rows have")');
    await runSql(page, 'SELECT count(*) FROM loose');
    rows = await page.$$eval('#result-grid td', (tds) => tds.map((td) => td.textContent));
    if (JSON.stringify(rows) !== '["2"]') fail('loose after a refused delete: ' + JSON.stringify(rows));
}

// Pages of another origin cannot run a statement through the signed-in console: one served from
// another port of localhost (the same site: the session cookie goes with its requests) and one
// from 127.0.0.1 (another site), each posting a text/plain form and a text/plain fetch on load.
async function foreignPages(page, pgPort) {
    const http = require('http');
    const attack = (tag) => `<!DOCTYPE html><body>
<form id="f" method="POST" enctype="text/plain" action="${base}/api/sql" target="sink">
<input name='{"sql":"CREATE TABLE evil_form_${tag} (a int)","x":"' value='"}'></form>
<iframe name="sink"></iframe><script>
fetch('${base}/api/sql', {method: 'POST', mode: 'no-cors', credentials: 'include',
  headers: {'Content-Type': 'text/plain'}, body: JSON.stringify({sql: 'CREATE TABLE evil_fetch_${tag} (a int)'})})
  .finally(function () { document.getElementById('f').submit(); document.title = 'sent'; });
</script></body>`;
    const server = http.createServer((req, res) => {
        res.writeHead(200, {'Content-Type': 'text/html'});
        res.end(attack(req.headers.host.startsWith('localhost') ? 'port' : 'host'));
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    const other = server.address().port;
    try {
        for (const origin of [`http://localhost:${other}`, `http://127.0.0.1:${other}`]) {
            const foreign = await page.context().newPage();
            await foreign.goto(origin + '/');
            await foreign.waitForFunction(() => document.title === 'sent');
            await foreign.waitForTimeout(1000);
            await foreign.close();
        }
    } finally {
        server.close();
    }
    const made = execFileSync('psql', ['-X', '-w', `host=127.0.0.1 port=${pgPort} user=admin dbname=kivdb sslmode=disable`,
                                       '-Atc', "SELECT count(*) FROM pg_tables WHERE tablename LIKE 'evil%'"],
                              {env: {...process.env, PGPASSWORD: password}}).toString().trim();
    if (made !== '0') fail(made + ' tables made by foreign pages');
    // The console's own page still runs statements.
    const status = await runSql(page, 'SELECT 1');
    if (!/^SELECT 1 /.test(status)) fail('own page after the foreign ones: ' + status);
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
    await runEach(page, ['CREATE TABLE pets (id INTEGER PRIMARY KEY, code CHAR(3), seen TIMESTAMPTZ)',
                       "INSERT INTO pets VALUES (1, 'abc', '2026-01-02 03:04:05+00')",
                       'CREATE TABLE gone (x INTEGER)', 'DROP TABLE gone',
                       'CREATE DATABASE archive']);

    await dataAndAdministration(page);
    await sidebarGroups(page);
    await oneFigurePerFact(page, pgPort);
    await auditPolicies(page);
    await formsDeleteByKey(page);
    await formsCompositeKey(page);
    await foreignPages(page, pgPort);
    await featureButtons(page);
    await schedulerAndRestore(page);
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
        // One context, so that a page of another origin opened in it carries the console's cookie.
        const context = await browser.newContext({viewport: {width: 1280, height: 900}});
        const page = await context.newPage();
        page.setDefaultTimeout(kPatienceMs);
        watch(page, problems);
        const count = phase === 'first' ? await first(page) : await second(page);
        // A wrong password is the login page's own business (401), and the refusals the page is
        // made to show come as 400: both are expected.
        const unexpected = problems.filter((p) => !/status of 40[01]\b/.test(p));
        if (unexpected.length) fail(unexpected.join('\n'));
        console.log(`${phase}: ok` + (count ? ` (${count} screens)` : ''));
    } finally {
        await browser.close();
    }
}

main().catch((e) => fail(e.stack || String(e)));
