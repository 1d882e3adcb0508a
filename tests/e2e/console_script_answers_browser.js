// The SQL screen's account of a script, and a large answer, in headless Chromium (Debian's,
// driven by playwright-core).
//   node console_script_answers_browser.js STUDIO PASSWORD PGPORT
// A ROLLBACK TO shows what it undid as undone and the count is of what was kept; a ROLLBACK'd
// transaction counts nothing; statements after a failure are listed as not run, on the page and
// by /api/sql; a 200,000-row answer is drawn, shown whole, scrolled to its end, exported and
// left and come back to with the page holding a bounded number of rows.
'use strict';
const fs = require('fs');
const path = require('path');
const {chromium} = require(path.join(__dirname, 'node', 'node_modules', 'playwright-core'));
const {kChromiumArgs, fail, psqlRunner, signIn, runSql} =
    require(path.join(__dirname, 'console_page.js'));

const [studio, password, pgPort] = process.argv.slice(2);
const base = `http://localhost:${studio}`;
const kPatienceMs = 60000;
const psql = psqlRunner(pgPort, password);

// The script list as "class:text" per statement.
async function listed(page) {
    return page.$$eval('#sql-script li', (li) => li.map((x) => x.className + ':' + x.textContent));
}

async function apiSql(page, sql) {
    return page.evaluate((text) => fetch('/api/sql', {
        method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify({sql: text}),
    }).then((r) => r.json()), sql);
}

function classes(items) { return items.map((x) => x.split(':')[0]).join(','); }

// What a script kept, undid and never ran, as the page and /api/sql tell it.
async function accounts(page) {
    psql('CREATE TABLE ms (a int)');
    const cases = [
        {sql: 'BEGIN; INSERT INTO ms VALUES (25); SAVEPOINT s1; INSERT INTO ms VALUES (26),(27); ' +
              'ROLLBACK TO SAVEPOINT s1; COMMIT',
         status: /^COMMIT — 1 affected/, fates: 'kept,kept,kept,undone,kept,kept', table: '25'},
        // An inner savepoint is dropped by going back to the outer one; what came after either
        // is undone, and the rows counted are the ones the table holds.
        {sql: 'BEGIN; SAVEPOINT a; INSERT INTO ms VALUES (40); SAVEPOINT b; INSERT INTO ms VALUES (41); ' +
              'ROLLBACK TO a; INSERT INTO ms VALUES (42), (43); RELEASE SAVEPOINT a; COMMIT',
         status: /^COMMIT — 2 affected/, fates: 'kept,kept,undone,undone,undone,kept,kept,kept,kept',
         table: '25,42,43'},
        {sql: 'BEGIN; INSERT INTO ms VALUES (30); SAVEPOINT s; INSERT INTO ms VALUES (31); ROLLBACK',
         status: /^ROLLBACK — 0 affected/, fates: 'undone,undone,undone,undone,kept', table: '25,42,43'},
        {sql: 'INSERT INTO ms VALUES (10); SELEC 1; INSERT INTO ms VALUES (11)',
         status: /^Error in statement 2 of 3 \(SELEC 1\).*1 statement\(s\) before it kept.*1 statement\(s\) after it not run.*1 affected/,
         fates: 'kept,failed,not-run', table: '10,25,42,43'},
        // A failure inside a transaction: what ran inside is undone at the end, what follows
        // never ran.
        {sql: 'BEGIN; INSERT INTO ms VALUES (50); SELECT 1/0; INSERT INTO ms VALUES (51); COMMIT',
         status: /^Error in statement 3 of 5 .*2 statement\(s\) after it not run.*0 affected/,
         fates: 'undone,undone,failed,not-run,not-run', table: '25,42,43'},
    ];
    for (const c of cases) {
        const status = await runSql(page, c.sql);
        if (!c.status.test(status)) fail(JSON.stringify(c.sql) + ' reads ' + status);
        const items = await listed(page);
        if (classes(items) !== c.fates) fail(JSON.stringify(c.sql) + ' lists ' + items.join(' | '));
        const held = psql("SELECT coalesce(string_agg(a::text, ',' ORDER BY a), '') FROM ms");
        if (held !== c.table) fail(JSON.stringify(c.sql) + ' left ' + held + ', not ' + c.table);
        psql('DELETE FROM ms WHERE a IN (10, 11)');
    }
    const items = await (async () => {
        await runSql(page, 'INSERT INTO ms VALUES (10); SELEC 1; INSERT INTO ms VALUES (11)');
        return listed(page);
    })();
    if (!/^not-run:not run — INSERT INTO ms VALUES \(11\)$/.test(items[2] || '')) fail('the third reads ' + items[2]);

    const answer = await apiSql(page, 'INSERT INTO ms VALUES (12); SELEC 1; INSERT INTO ms VALUES (13)');
    const fates = (answer.statements || []).map((s) => s.fate).join(',');
    if (fates !== 'kept,failed,not run' || answer.failed_statement !== 2 || answer.rows_affected !== 1 ||
        answer.statements[2].sql !== 'INSERT INTO ms VALUES (13)') {
        fail('/api/sql answered ' + JSON.stringify(answer));
    }
    if (psql('SELECT count(*) FROM ms WHERE a = 13') !== '0') fail('a statement after the failure ran');
}

// Time from an action to the state `done` waits for, reported: the page stays usable because what
// it draws is bounded (checked by counting rows and elements), and times on a shared machine vary.
async function timed(what, action, done) {
    const started = Date.now();
    await action();
    await done();
    const took = Date.now() - started;
    console.log(`${what}: ${took} ms`);
    return took;
}

async function elementCount(page) {
    return page.evaluate(() => document.getElementsByTagName('*').length);
}

// 200,000 rows: drawn a page at first, shown whole as a window of the rows in view, scrolled to
// the end, exported whole, and the screen left and come back to, never drawing more than a window.
async function largeAnswer(page) {
    psql("CREATE TABLE huge AS SELECT g AS id, 'row ' || g AS label FROM generate_series(1, 200000) g");
    await page.click('#sidebar a[data-screen="sql-editor"]');
    await page.fill('#sql-input', 'SELECT * FROM huge ORDER BY id');
    const answered = page.waitForResponse((r) => r.url().endsWith('/api/sql'));
    await page.click('#run-sql');
    await (await answered).finished();
    await timed('first page', async () => {}, () => page.waitForSelector('#sql-shown'));
    if (!/1,000 of 200,000/.test(await page.textContent('#sql-shown'))) fail('no total shown');

    await timed('show all', () => page.click('#sql-all-rows'),
                () => page.waitForFunction(() => /Showing all 200,000 rows/.test(
                    document.getElementById('sql-shown').textContent)));
    const rows = await page.$$eval('#result-grid tr', (r) => r.length);
    if (rows > 400) fail(`${rows} table rows drawn for the whole answer`);
    const firstCells = await page.$$eval('#result-grid tbody tr:not(.pad)', (r) => r.slice(0, 2).map((x) => x.textContent));
    if (firstCells[0] !== '1row 1' || firstCells[1] !== '2row 2') fail('the window starts with ' + firstCells);

    // To the end of the grid: its last rows are drawn, the row before the last above the last.
    await timed('scroll to the end', () => page.$eval('.grid-wrap:has(#result-grid)', (w) => {
        w.scrollTop = w.scrollHeight;
    }), () => page.waitForFunction(() => [...document.querySelectorAll('#result-grid tbody tr')]
        .some((r) => r.textContent === '200000row 200000')));
    const ends = await page.evaluate(() => {
        const wrap = document.querySelector('.grid-wrap:has(#result-grid)');
        const rowsNow = [...document.querySelectorAll('#result-grid tbody tr:not(.pad)')];
        const last = rowsNow[rowsNow.length - 1];
        const box = wrap.getBoundingClientRect();
        const lastBox = last.getBoundingClientRect();
        return {text: last.textContent, inView: lastBox.bottom <= box.bottom + 1 && lastBox.top >= box.top,
                before: rowsNow[rowsNow.length - 2].textContent};
    });
    if (ends.text !== '200000row 200000' || !ends.inView || ends.before !== '199999row 199999') {
        fail('the end of the grid reads ' + JSON.stringify(ends));
    }
    // Half way: the rows there, in order.
    await page.$eval('.grid-wrap:has(#result-grid)', (w) => { w.scrollTop = w.scrollHeight / 2; });
    await page.waitForTimeout(200);
    const middle = await page.$$eval('#result-grid tbody tr:not(.pad)', (r) => r.map((x) => parseInt(x.textContent, 10)));
    if (!middle.every((n, i) => i === 0 || n === middle[i - 1] + 1) || middle[0] < 90000 || middle[0] > 110000) {
        fail('the middle of the grid holds ' + middle.slice(0, 3) + '…');
    }

    const download = page.waitForEvent('download');
    await timed('export', () => page.click('#export-csv'), () => download);
    const lines = fs.readFileSync(await (await download).path(), 'utf8').trimEnd().split('\n');
    if (lines.length !== 200001 || lines[200000] !== '200000,row 200000') fail('the export has ' + lines.length + ' lines');

    await timed('leave the editor', () => page.click('#sidebar a[data-screen="dashboard"]'),
                () => page.waitForSelector('#screen-dashboard.visible'));
    await timed('back to the editor', () => page.click('#sidebar a[data-screen="sql-editor"]'),
                () => page.waitForSelector('#screen-sql-editor.visible'));
    const drawnBack = await page.$$eval('#result-grid tbody tr:not(.pad)', (r) => r.length);
    if (drawnBack === 0 || drawnBack > 400) fail(`${drawnBack} rows drawn on coming back`);
    const elements = await elementCount(page);
    if (elements > 5000) fail(`the page holds ${elements} elements`);
    await timed('a statement after it', () => runSql(page, 'SELECT 1 AS one'), async () => {});
    if (await page.$$eval('#result-grid tr', (r) => r.length) !== 2) fail('the next answer is not drawn alone');
}

async function main() {
    const browser = await chromium.launch({executablePath: process.env.CHROMIUM, args: kChromiumArgs});
    try {
        const context = await browser.newContext({viewport: {width: 1280, height: 900}, acceptDownloads: true});
        const page = await context.newPage();
        page.setDefaultTimeout(kPatienceMs);
        const errors = [];
        page.on('pageerror', (e) => errors.push(e.message));
        await signIn(page, base, password);
        await accounts(page);
        await largeAnswer(page);
        if (errors.length) fail(errors.join('\n'));
        console.log('ok');
    } finally {
        await browser.close();
    }
}

main().catch((e) => fail(e.stack || String(e)));
