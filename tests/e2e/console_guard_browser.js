// The console's guards and SQL screen in headless Chromium (Debian's, driven by playwright-core).
//   node console_guard_browser.js STUDIO PASSWORD DECOY_PORT PGPORT
// A page on another localhost port cannot frame the console and a click on it presses nothing; a
// page under another name resolved to 127.0.0.1 gets no answer from any route, the login included,
// and counts no failed password; the SQL screen cuts scripts as psql does, says what a script
// kept and undid, and draws the first page of a 100,000-row answer at once; job and policy names
// with blanks work from every button, and a failed job run shows as failed.
'use strict';
const path = require('path');
const {chromium} = require(path.join(__dirname, 'node', 'node_modules', 'playwright-core'));
const {kChromiumArgs, fail, psqlRunner, signIn, runSql} =
    require(path.join(__dirname, 'console_page.js'));

const [studio, password, decoyPort, pgPort] = process.argv.slice(2);
const base = `http://localhost:${studio}`;
const kPatienceMs = 60000;
const psql = psqlRunner(pgPort, password);

async function backups(page) {
    return page.evaluate(() => fetch('/api/backup/history').then((r) => r.text()));
}

// The decoy page frames the console over a button; the frame stays empty and a click on it
// changes nothing.
async function framing(context, page) {
    const before = await backups(page);
    const decoy = await context.newPage();
    await decoy.goto(`http://localhost:${decoyPort}/decoy.html`);
    await decoy.waitForTimeout(1500);
    const frame = decoy.frames().find((f) => f !== decoy.mainFrame());
    if (!frame) fail('the decoy has no frame');
    if (frame.url().startsWith(base)) {
        const inside = await frame.evaluate(() => document.querySelectorAll('#sidebar, #signin').length)
            .catch(() => 0);
        if (inside !== 0) fail('the console was drawn inside another page\'s frame');
    }
    await decoy.mouse.click(200, 150);
    await decoy.waitForTimeout(1000);
    if (await backups(page) !== before) fail('a click on the framing page took a backup');
    await decoy.close();
}

// A name made to resolve to this machine: every route answers 421 and no password is counted.
async function rebinding() {
    const rebound = await chromium.launch({
        executablePath: process.env.CHROMIUM,
        args: [...kChromiumArgs, '--host-resolver-rules=MAP evil.test 127.0.0.1'],
    });
    try {
        const page = await rebound.newPage();
        const answer = await page.goto(`http://evil.test:${studio}/login`);
        if (answer.status() !== 421) fail('the login page answered ' + answer.status() + ' under evil.test');
        const statuses = await page.evaluate(async () => {
            const out = [];
            for (let i = 0; i < 6; i++) {
                const r = await fetch('/api/login', {method: 'POST', headers: {'Content-Type': 'application/json'},
                                                     body: JSON.stringify({password: 'wrong-' + i})});
                out.push(r.status);
            }
            for (const target of ['/', '/api/health', '/api/tables']) out.push((await fetch(target)).status);
            return out;
        });
        if (statuses.some((s) => s !== 421)) fail('a route answered under evil.test: ' + statuses);
    } finally {
        await rebound.close();
    }
    // Had a failure been counted, the right password would now be held back (429).
    const r = await fetch(base + '/api/login', {method: 'POST', headers: {'Content-Type': 'application/json'},
                                                body: JSON.stringify({password})});
    return r.status;
}

async function grid(page) {
    return page.$$eval('#result-grid tr', (rows) => rows.slice(1).map((r) =>
        [...r.querySelectorAll('td')].map((td) => td.textContent).join('|')));
}

// Each script as psql sends it: its last answer in the grid, or its effect in the table.
async function scripts(page) {
    psql('CREATE TABLE ms (a int)');
    const cases = [
        ['CREATE TABLE "semi;colon" (a int); INSERT INTO "semi;colon" VALUES (1); SELECT * FROM "semi;colon"', ['1']],
        ["-- it's a comment\nINSERT INTO ms VALUES (5); SELECT count(*) FROM ms", ['1']],
        ['DO $body$ BEGIN INSERT INTO ms VALUES (6); INSERT INTO ms VALUES (7); END $body$', []],
        ["SELECT E'a\\'b; c' AS x", ["a'b; c"]],
        ['SELECT 1 /* a; b */ AS one', ['1']],
    ];
    for (const [sql, rows] of cases) {
        const status = await runSql(page, sql);
        if (status.startsWith('Error')) fail(JSON.stringify(sql) + ': ' + status);
        const shown = await grid(page);
        if (JSON.stringify(shown) !== JSON.stringify(rows)) fail(JSON.stringify(sql) + ' showed ' + shown);
    }
    if (psql('SELECT string_agg(a::text, \',\' ORDER BY a) FROM ms') !== '5,6,7') fail('the DO body did not run whole');

    // A transaction left open: its results, and the notice that it was undone.
    let status = await runSql(page, 'BEGIN; INSERT INTO ms VALUES (100)');
    const notice = await page.textContent('#sql-notice').catch(() => '');
    if (!/rolled back/.test(notice) || !/rolled back/.test(status)) fail('no rollback notice: ' + status);
    if (!/undone/.test(await page.textContent('#sql-script'))) fail('the undone insert is not listed');
    if (psql('SELECT count(*) FROM ms WHERE a = 100') !== '0') fail('the open transaction was kept');
    // A failure part way: the failing statement named, what ran before it listed as kept.
    status = await runSql(page, 'INSERT INTO ms VALUES (3); SELEC 1; INSERT INTO ms VALUES (4)');
    if (!/^Error in statement 2 of 3 \(SELEC 1\)/.test(status) || !/1 statement\(s\) before it kept/.test(status) ||
        !/1 affected/.test(status)) {
        fail('the failure part way reads ' + status);
    }
    const listed = await page.$$eval('#sql-script li', (li) => li.map((x) => x.className + ':' + x.textContent));
    if (!/^kept:.*INSERT INTO ms VALUES \(3\)/.test(listed[0] || '') || !/^failed:.*SELEC 1/.test(listed[1] || '')) {
        fail('the script list reads ' + listed);
    }
    if (psql('SELECT string_agg(a::text, \',\' ORDER BY a) FROM ms WHERE a IN (3, 4)') !== '3') fail('row 3 not kept alone');
}

// 100,000 rows: a first page of 1,000 is drawn, with the total and more to see.
async function largeAnswer(page) {
    psql("CREATE TABLE big AS SELECT g AS id, 'row ' || g AS label FROM generate_series(1, 100000) g");
    await page.click('#sidebar a[data-screen="sql-editor"]');
    await page.fill('#sql-input', 'SELECT * FROM big ORDER BY id');
    const answered = page.waitForResponse((r) => r.url().endsWith('/api/sql'));
    await page.click('#run-sql');
    await (await answered).finished();
    const started = Date.now();
    await page.waitForSelector('#sql-shown');
    const drawn = Date.now() - started;
    // The page stays usable because what is drawn is bounded, whatever the answer's size; the time is reported, not judged.
    const elements = await page.evaluate(() => document.getElementsByTagName('*').length);
    if (elements > 20000) fail(elements + ' elements in the page for the first page of rows');
    const rows = await page.$$eval('#result-grid tr', (r) => r.length);
    if (rows !== 1001) fail(rows + ' table rows drawn');
    if (!/1,000 of 100,000/.test(await page.textContent('#sql-shown'))) fail('no total shown');
    await page.click('#sql-more-rows');
    if (await page.$$eval('#result-grid tr', (r) => r.length) !== 2001) fail('Show more drew no more');
    console.log(`first page of 100,000 rows drawn ${drawn} ms after the answer`);
}

async function toastAfter(page, click) {
    await page.evaluate(() => document.querySelectorAll('#toasts .toast').forEach((t) => t.remove()));
    await click();
    const toast = await page.waitForSelector('#toasts .toast');
    return {kind: await toast.getAttribute('class'), text: await toast.textContent()};
}

// Names with blanks work from every button; a job whose statement fails shows a failed run.
async function namesFromButtons(page) {
    psql('CREATE SCHEDULED JOB "night run" REPEAT DAILY AS SELECT 1');
    psql("CREATE SCHEDULED JOB bare_action REPEAT DAILY AS SELECT 'x''y';");
    psql('CREATE SCHEDULED JOB broken REPEAT DAILY AS SELECT * FROM nosuch');
    psql('CREATE AUDIT POLICY "p q" ACTIONS SELECT');
    await page.evaluate(() => { window.confirm = () => true; });
    await page.click('#sidebar a[data-screen="admin-scheduler"]');
    await page.waitForSelector('#job-list td:text-is("night run")');
    if (!await page.$('#job-list td:text-is("SELECT \'x\'\'y\'")')) fail('the action lost its closing quote');
    let t = await toastAfter(page, () => page.click('#job-list [data-run="night run"]'));
    if (!/success/.test(t.kind)) fail('Run "night run": ' + t.text);
    t = await toastAfter(page, () => page.click('#job-list [data-run="bare_action"]'));
    if (!/success/.test(t.kind)) fail('Run bare_action: ' + t.text);
    t = await toastAfter(page, () => page.click('#job-list [data-run="broken"]'));
    if (!/error/.test(t.kind) || !/FAILED/.test(t.text)) fail('a failed run showed as ' + t.kind + ' ' + t.text);
    t = await toastAfter(page, () => page.click('#job-list [data-switch="night run"]'));
    if (!/success/.test(t.kind)) fail('Disable "night run": ' + t.text);
    if (psql("SELECT enabled FROM dba_scheduler_jobs WHERE job_name = 'night run'") !== 'N') fail('not disabled');
    await page.click('#job-list [data-drop="night run"]');
    await page.waitForFunction(() => !document.querySelector('#job-list [data-drop="night run"]'));

    await page.click('#sidebar a[data-screen="admin-audit-policy"]');
    await page.waitForSelector('#policy-list [data-toggle="p q"]');
    t = await toastAfter(page, () => page.click('#policy-list [data-toggle="p q"]'));
    if (!/success/.test(t.kind)) fail('Toggle "p q": ' + t.text);
    // Created off, the policy is now on: its button offers to switch it off.
    await page.waitForSelector('#policy-list [data-toggle="p q"][data-on=""]');
    if (psql("SELECT enabled FROM audit_policies WHERE policy_name = 'p q'") !== 't') fail('not enabled');
    await page.click('#policy-list [data-drop="p q"]');
    await page.waitForFunction(() => !document.querySelector('#policy-list [data-drop="p q"]'));
    await page.fill('#policy-name', 'Mixed Case');
    await page.click('#policy-create');
    await page.waitForSelector('#policy-list td:text-is("Mixed Case")');
}

async function main() {
    const browser = await chromium.launch({executablePath: process.env.CHROMIUM, args: kChromiumArgs});
    try {
        const context = await browser.newContext({viewport: {width: 1280, height: 900}});
        const page = await context.newPage();
        page.setDefaultTimeout(kPatienceMs);
        const errors = [];
        page.on('pageerror', (e) => errors.push(e.message));
        await signIn(page, base, password);
        await framing(context, page);
        const login = await rebinding();
        if (login !== 200) fail('the right password after the foreign page answered ' + login);
        await scripts(page);
        await largeAnswer(page);
        await namesFromButtons(page);
        if (errors.length) fail(errors.join('\n'));
        console.log('ok');
    } finally {
        await browser.close();
    }
}

main().catch((e) => fail(e.stack || String(e)));
