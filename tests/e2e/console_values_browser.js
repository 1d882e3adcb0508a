// The console writes each value and name as the user typed it, in headless Chromium (Debian's,
// driven by playwright-core); every outcome is read back over the PostgreSQL door with psql.
//   node console_values_browser.js STUDIO PASSWORD PGPORT
// Forms writes a field as a value of its column's type (a text column's "007", "-0", "TRUE" and
// "NULL" as text), leaves the fields left empty out of an insert so their defaults apply, and
// does not type over a field the user is changing when the row arrives. Typed names keep their
// blanks; an edition named "Sales" is itself and not sales; the Cluster screen lists the nodes
// and removes one by its id or its address.
'use strict';
const path = require('path');
const {chromium} = require(path.join(__dirname, 'node', 'node_modules', 'playwright-core'));
const {kChromiumArgs, fail, psqlRunner, signIn, show, toastOf, expectToast, catalogCommand} =
    require(path.join(__dirname, 'console_page.js'));

const [studio, password, pgPort] = process.argv.slice(2);
const base = `http://localhost:${studio}`;
const psql = psqlRunner(pgPort, password);

// The confirmations the page asked for, each accepted.
const confirmed = [];

function expectEqual(got, want, what) {
    if (got !== want) fail(`${what}: expected ${JSON.stringify(want)}, got ${JSON.stringify(got)}`);
}

const field = (col) => `#form-fields [data-col="${col}"]`;
const nullOf = (col) => `#form-fields [data-null-for="${col}"]`;

async function openForm(page, table) {
    await show(page, 'forms');
    await page.waitForFunction((t) => [...document.querySelectorAll('#form-table option')]
        .some((o) => o.textContent === t), table);
    await page.selectOption('#form-table', table);
}

// Names the row by its key and waits until `col` shows `value`.
async function loadRow(page, id, col, value) {
    await page.fill(field('id'), id);
    await page.dispatchEvent(field('id'), 'change');
    await page.waitForFunction(([sel, v]) => document.querySelector(sel).value === v, [field(col), value])
        .catch(() => fail(`row ${id} was not loaded into the form`));
}

// A field is a value of its column's type: text stays text whatever it looks like.
async function formValues(page) {
    psql('CREATE TABLE vals (id int PRIMARY KEY, note text NOT NULL, v varchar(10), n numeric, ' +
         'b bigint, flag boolean, d date, j json, t timestamp)');
    psql("INSERT INTO vals (id, note) VALUES (1, 'first')");
    await openForm(page, 'vals');
    await loadRow(page, '1', 'note', 'first');
    const row = () => psql("SELECT '[' || note || '|' || coalesce(v, '~') || ']' FROM vals WHERE id = 1");
    for (const typed of ['007', '-0', 'TRUE', 'NULL', ' x ']) {
        await page.fill(field('note'), typed);
        await page.fill(field('v'), typed);
        expectToast(await toastOf(page, () => page.click('#form-update')), 'success', 'UPDATE 1', `Update to ${typed}`);
        expectEqual(row(), `[${typed}|${typed}]`, `text columns after Update to "${typed}"`);
    }
    // A new row: numbers, a date, JSON and a timestamp as their types read them.
    await page.fill(field('id'), '2');
    await page.fill(field('note'), '0.50');
    await page.fill(field('v'), '');
    await page.fill(field('n'), '-0.50');
    await page.fill(field('b'), '9007199254740993');
    await page.check(field('flag'));
    await page.fill(field('d'), '2024-02-29');
    await page.fill(field('j'), '{"a": [1, "NULL"]}');
    await page.fill(field('t'), '2024-02-29 13:45:00');
    expectToast(await toastOf(page, () => page.click('#form-insert')), 'success', 'INSERT', 'Insert of typed values');
    expectEqual(psql('SELECT note, v IS NULL, n, b, flag, d, j::text, t FROM vals WHERE id = 2'),
                '0.50|t|-0.50|9007199254740993|t|2024-02-29|{"a": [1, "NULL"]}|2024-02-29 13:45:00',
                'the inserted row');
    // A value its type cannot read is the engine's refusal, shown, and nothing changes.
    await loadRow(page, '2', 'note', '0.50');
    await page.fill(field('n'), '1;2');
    expectToast(await toastOf(page, () => page.click('#form-update')), 'error', 'numeric', 'a number that is none');
    expectEqual(psql('SELECT n FROM vals WHERE id = 2'), '-0.50', 'the number after a refused Update');
    // An emptied nullable field and the NULL control write NULL; an emptied NOT NULL text the empty text.
    await page.fill(field('n'), '');
    await page.check(nullOf('flag'));
    await page.fill(field('note'), '');
    expectToast(await toastOf(page, () => page.click('#form-update')), 'success', 'UPDATE 1', 'Update to NULL');
    expectEqual(psql("SELECT n IS NULL, flag IS NULL, note = '' FROM vals WHERE id = 2"), 't|t|t', 'NULLs written');
}

// Insert leaves out the fields left empty: their DEFAULTs apply, or the engine refuses.
async function formDefaults(page) {
    psql("CREATE TABLE defs (id int PRIMARY KEY, st text NOT NULL DEFAULT 'new', flag boolean DEFAULT true, " +
         "k int NOT NULL DEFAULT 0, d date DEFAULT '2020-01-01', note text)");
    psql('CREATE TABLE musts (id int PRIMARY KEY, must text NOT NULL)');
    await openForm(page, 'defs');
    await page.fill(field('id'), '1');
    expectToast(await toastOf(page, () => page.click('#form-insert')), 'success', 'INSERT', 'Insert of the key alone');
    expectEqual(psql("SELECT id, st, flag, k, d, coalesce(note, '~') FROM defs"), '1|new|t|0|2020-01-01|~',
                'the row with its defaults');
    // The NULL control writes NULL over a default.
    await page.fill(field('id'), '2');
    await page.check(nullOf('flag'));
    await page.check(nullOf('note'));
    expectToast(await toastOf(page, () => page.click('#form-insert')), 'success', 'INSERT', 'Insert with NULLs');
    expectEqual(psql('SELECT st, flag IS NULL, note IS NULL FROM defs WHERE id = 2'), 'new|t|t', 'explicit NULLs');

    await openForm(page, 'musts');
    await page.fill(field('id'), '1');
    expectToast(await toastOf(page, () => page.click('#form-insert')), 'error', 'not-null', 'a NOT NULL column left empty');
    expectEqual(psql('SELECT count(*) FROM musts'), '0', 'rows after a refused insert');
}

// The row arrives while the user is already in the next field: what is typed there stays.
async function formTyping(page) {
    psql("CREATE TABLE acc (id int PRIMARY KEY, amount int, memo text)");
    psql("INSERT INTO acc VALUES (1, 10, 'm1'), (2, 20, 'm2')");
    await openForm(page, 'acc');
    // The row's answer is held back until the user has typed into the amount.
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    await page.route('**/api/sql', async (route) => {
        if (/^SELECT \* FROM/.test(JSON.parse(route.request().postData()).sql)) await held;
        await route.continue();
    });
    await page.fill(field('id'), '1');
    await page.press(field('id'), 'Tab');
    await page.keyboard.type('5');
    release();
    await page.waitForFunction((sel) => document.querySelector(sel).value === 'm1', field('memo'));
    await page.unroute('**/api/sql');
    expectEqual(await page.inputValue(field('amount')), '5', 'the amount typed before the row arrived');
    expectToast(await toastOf(page, () => page.click('#form-update')), 'success', 'UPDATE 1', 'Update of the amount');
    expectEqual(psql('SELECT amount, memo FROM acc WHERE id = 1'), '5|m1', 'row 1');

    // The row arrives first, into the field the user has entered: the next key press replaces it.
    await page.fill(field('id'), '2');
    await page.press(field('id'), 'Tab');
    await page.waitForFunction((sel) => document.querySelector(sel).value === 'm2', field('memo'));
    await page.keyboard.type('7');
    expectToast(await toastOf(page, () => page.click('#form-update')), 'success', 'UPDATE 1', 'Update of row 2');
    expectEqual(psql('SELECT amount FROM acc WHERE id = 2'), '7', 'row 2');
}

// Blanks are part of a name: "pad " is not pad, " sp " is not sp.
async function blanks(page) {
    psql('CREATE SCHEMA pad');
    psql('CREATE SCHEMA "pad "');
    psql('CREATE SCHEMA " lead"');
    const schemas = () => psql("SELECT string_agg('[' || schema_name || ']', ',' ORDER BY schema_name) FROM " +
                               "information_schema.schemata WHERE schema_name LIKE '%pad%' OR schema_name LIKE '%lead%'");
    expectToast(await catalogCommand(page, 'schemas', 'pad '), 'success', 'DROP', 'Drop "pad "');
    expectEqual(confirmed.pop(), 'DROP SCHEMA "pad " CASCADE?', 'the confirmation of "pad "');
    expectToast(await catalogCommand(page, 'schemas', ' lead'), 'success', 'DROP', 'Drop " lead"');
    expectToast(await catalogCommand(page, 'schemas', 'lead'), 'error', 'lead', 'Drop lead');
    expectEqual(schemas(), '[pad]', 'schemas left');

    await show(page, 'admin-users');
    await page.fill('#user-name', ' sp ');
    await page.fill('#user-password', 'pw-sp-1234');
    expectToast(await toastOf(page, () => page.click('#user-create')), 'success', 'CREATE', 'Create " sp "');
    expectEqual(psql("SELECT string_agg('[' || rolname || ']', ',') FROM pg_roles WHERE rolname IN ('sp', ' sp ')"),
                '[ sp ]', 'the user made');
    await page.fill('#user-name', 'sp');
    expectToast(await toastOf(page, () => page.click('#user-drop')), 'error', 'sp', 'Drop sp');
}

// A feature screen's command `index` with its fields filled: the outcome beside the button.
async function featureCommand(page, key, index, values) {
    await show(page, 'feature-' + key);
    const row = `#screen-feature-${key} .row:has([data-command="${index}"])`;
    for (const [name, value] of Object.entries(values)) await page.fill(`${row} [data-field="${name}"]`, value);
    return toastOf(page, () => page.click(`${row} [data-command="${index}"]`));
}

async function editions(page) {
    psql('CREATE EDITION "Sales"');
    psql('CREATE EDITION sales');
    const stored = () => psql('SELECT edition_name FROM dba_editions').split('\n').sort().join(',');
    expectEqual(stored(), 'ORA$BASE,Sales,sales', 'editions made over psql');
    expectToast(await featureCommand(page, 'editions', 0, {name: 'Q3 Plan'}), 'success', 'Q3 Plan', 'Create "Q3 Plan"');
    expectToast(await featureCommand(page, 'editions', 1, {name: 'SALES'}), 'error', 'SALES', 'Drop SALES');
    expectToast(await featureCommand(page, 'editions', 1, {name: 'Sales'}), 'success', 'Sales', 'Drop Sales');
    expectEqual(stored(), 'ORA$BASE,Q3 Plan,sales', 'editions after Drop Sales');

    // In-Memory names its table as stored, too.
    psql('CREATE TABLE "Big T" (id int)');
    expectToast(await featureCommand(page, 'inmemory', 0, {table: 'big t'}), 'error', 'big t', 'In-Memory big t');
    expectToast(await featureCommand(page, 'inmemory', 0, {table: 'Big T'}), 'success', 'Big T', 'In-Memory "Big T"');
    expectEqual(psql('SELECT segment_name FROM v$im_segments'), 'Big T', 'the table marked');
}

async function cluster(page) {
    psql("ALTER CLUSTER ADD NODE 'h11.example:7000'");
    let refusal = '';
    try { psql('ALTER CLUSTER ADD NODE node5'); } catch (e) { refusal = String(e.stderr); }
    if (!refusal.includes('node5')) fail('ADD NODE node5: ' + refusal);
    await show(page, 'feature-cluster');
    const nodes = '#screen-feature-cluster table#view--api-cluster-nodes';
    await page.waitForFunction((sel) => /h11\.example/.test((document.querySelector(sel) || {}).textContent || ''), nodes)
        .catch(() => fail('the added node is not listed'));
    const heading = await page.textContent(`#screen-feature-cluster .feature-view:has(${nodes.split(' ')[1]}) h3`);
    expectEqual(heading, 'Nodes (2)', 'the Nodes heading');
    const cells = await page.$$eval(`${nodes} tr`, (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent).join('|')));
    expectEqual(cells.join(';'), 'id|host|port|state;0|127.0.0.1|' + pgPort + '|ACTIVE;1|h11.example|7000|ACTIVE',
                'the Nodes list');

    expectToast(await featureCommand(page, 'cluster', 0, {host: 'h12.example', port: '7001'}), 'success', 'ADD NODE', 'Add node');
    expectToast(await featureCommand(page, 'cluster', 1, {node_id: 'h11.example:7000'}), 'success', 'REMOVE',
                'Remove by address');
    expectToast(await featureCommand(page, 'cluster', 1, {node_id: 'h11.example:7000'}), 'error', 'h11.example:7000',
                'Remove a removed node');
    expectEqual(psql("SELECT string_agg(node_id || '=' || host, ',' ORDER BY node_id) FROM v$cluster_members"),
                '0=127.0.0.1,1=h12.example', 'nodes after Remove by address');
    expectToast(await featureCommand(page, 'cluster', 1, {node_id: '1'}), 'success', 'REMOVE', 'Remove by id');
    expectEqual(psql('SELECT count(*) FROM v$cluster_members'), '1', 'nodes after Remove by id');
}

(async () => {
    const browser = await chromium.launch({executablePath: process.env.CHROMIUM, args: kChromiumArgs});
    try {
        const page = await browser.newPage();
        page.on('dialog', (dialog) => { confirmed.push(dialog.message()); dialog.accept(); });
        await signIn(page, base, password);
        await formValues(page);
        await formDefaults(page);
        await formTyping(page);
        await blanks(page);
        await editions(page);
        await cluster(page);
    } finally {
        await browser.close();
    }
})().catch((e) => fail(e.stack || String(e)));
