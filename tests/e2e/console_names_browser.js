// The console's buttons work on the name the user gave and on nothing else, in headless Chromium
// (Debian's, driven by playwright-core).
//   node console_names_browser.js STUDIO PASSWORD PGPORT
// Schemas, restore points and users that differ only by case ("Sales" and "sales"), or hold a
// blank or a quote ("sales team", "o'k"), are dropped and made as the names they are; a name that
// is not stored is refused, naming it, with nothing sent. Forms › Update writes only the fields
// the user changed. The Table Designer refuses a column named twice, and the Job Scheduler a job
// whose action holds two statements.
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

async function schemasAndRestorePoints(page) {
    psql('CREATE SCHEMA "Sales"');
    psql('CREATE SCHEMA sales');
    psql('CREATE TABLE "Sales".upper_t (id int)');
    psql('CREATE TABLE sales.lower_t (id int)');
    const schemas = () => psql("SELECT string_agg(schema_name, ',' ORDER BY schema_name) FROM " +
                               "information_schema.schemata WHERE lower(schema_name) = 'sales'");

    // A look-alike that is not stored is refused by name, and nothing is dropped.
    for (const name of ['SALES', 'sales team']) {
        const got = await catalogCommand(page, 'schemas', name);
        expectToast(got, 'error', name, `Drop schema ${name}`);
    }
    if (schemas() !== 'Sales,sales') fail('a refused drop changed the schemas: ' + schemas());

    const got = await catalogCommand(page, 'schemas', 'Sales');
    expectToast(got, 'success', 'DROP SCHEMA', 'Drop schema Sales');
    if (confirmed.pop() !== 'DROP SCHEMA "Sales" CASCADE?') fail('the confirmation did not quote the name');
    if (schemas() !== 'sales') fail('Drop Sales left: ' + schemas());
    if (psql("SELECT count(*) FROM pg_tables WHERE tablename = 'lower_t'") !== '1') {
        fail('Drop Sales took lower_t with it');
    }

    psql('CREATE RESTORE POINT "Before Load"');
    psql('CREATE RESTORE POINT before_load');
    const refused = await catalogCommand(page, 'restore-points', 'no_such_rp');
    expectToast(refused, 'error', 'no_such_rp', 'Drop restore point no_such_rp');
    const dropped = await catalogCommand(page, 'restore-points', 'Before Load');
    expectToast(dropped, 'success', 'DROP RESTORE POINT', 'Drop restore point "Before Load"');
    const left = psql("SELECT string_agg(name, ',') FROM kiv_restore_points");
    if (left !== 'before_load') fail('restore points left: ' + left);
}

async function userButton(page, name, button) {
    await show(page, 'admin-users');
    await page.fill('#user-name', name);
    await page.fill('#user-password', 'pw-of-' + name.length);
    return toastOf(page, () => page.click(button));
}

async function users(page) {
    psql('CREATE USER "Sales"');
    psql('CREATE USER sales');
    const stored = () => psql("SELECT string_agg(rolname, ',' ORDER BY rolname) FROM pg_roles " +
                              "WHERE lower(rolname) IN ('sales', 'bob9', 'sales team', 'o''k')");

    expectToast(await userButton(page, 'Sales', '#user-drop'), 'success', 'DROP', 'Drop Sales');
    if (stored() !== 'sales') fail('Drop Sales left: ' + stored());
    expectToast(await userButton(page, 'sales team', '#user-drop'), 'error', 'sales team',
                'Drop of a user that does not exist');

    for (const name of ['Bob9', 'sales team', "o'k"]) {
        expectToast(await userButton(page, name, '#user-create'), 'success', 'CREATE', `Create ${name}`);
        await page.evaluate(() => { document.getElementById('user-detail').textContent = ''; });
        await page.click('#user-show');
        await page.waitForFunction(() => document.getElementById('user-detail').textContent !== '');
        const text = await page.textContent('#user-detail');
        if (!text.startsWith('Name' + name + 'Superuser')) fail(`Details of ${name} after Create: ${text}`);
    }
    if (stored() !== "Bob9,o'k,sales,sales team") fail('users after Create: ' + stored());
    expectToast(await userButton(page, 'BOB9', '#user-drop'), 'error', 'BOB9', 'Drop BOB9');
    expectToast(await userButton(page, "o'k", '#user-drop'), 'success', 'DROP', "Drop o'k");
    if (stored() !== 'Bob9,sales,sales team') fail("users after Drop o'k: " + stored());
}

// Update writes the fields the user changed: the others keep what the row holds, an empty NOT
// NULL field and an unticked checkbox among them.
async function formUpdate(page) {
    psql('CREATE TABLE dz9 (id SERIAL PRIMARY KEY, name VARCHAR(40) NOT NULL, amt NUMERIC, ' +
         'ok BOOLEAN, d DATE)');
    psql("INSERT INTO dz9 (name, amt, ok, d) VALUES ('Widget', 10, true, '2024-01-01')");
    await show(page, 'forms');
    await page.waitForFunction(() => [...document.querySelectorAll('#form-table option')]
        .some((o) => o.textContent === 'dz9'));
    await page.selectOption('#form-table', 'dz9');
    await page.fill('#form-fields [data-col="id"]', '1');
    await page.dispatchEvent('#form-fields [data-col="id"]', 'change');
    await page.waitForFunction(() => document.querySelector('#form-fields [data-col="name"]').value === 'Widget')
        .catch(() => fail('the row named by its key was not loaded into the form'));
    // The user empties nothing and types the new amount only.
    await page.fill('#form-fields [data-col="amt"]', '5');
    const got = await toastOf(page, () => page.click('#form-update'));
    expectToast(got, 'success', 'UPDATE 1', 'Forms Update');
    const row = psql('SELECT id, name, amt, ok, d FROM dz9');
    if (row !== '1|Widget|5|t|2024-01-01') fail('the row after Update: ' + row);

    // A second Update with nothing changed sends nothing.
    expectToast(await toastOf(page, () => page.click('#form-update')), 'error', 'Nothing changed',
                'Update without a change');
}

async function designer(page) {
    await show(page, 'designer');
    await page.fill('#designer-table', 'Dup Cols');
    await page.click('#designer-add');
    const names = await page.$$('#designer-columns [data-part=name]');
    await names[0].fill('x');
    await names[1].fill('x');
    expectToast(await toastOf(page, () => page.click('#designer-create')), 'error', 'x is named twice',
                'a column named twice');
    if (psql("SELECT count(*) FROM pg_tables WHERE tablename = 'Dup Cols'") !== '0') {
        fail('a table with a column named twice was made');
    }
    await names[1].fill('Y');
    expectToast(await toastOf(page, () => page.click('#designer-create')), 'success', 'CREATE TABLE',
                'a designed table');
    const columns = psql("SELECT string_agg(column_name, ',' ORDER BY ordinal_position) FROM " +
                         "information_schema.columns WHERE table_name = 'Dup Cols'");
    if (columns !== 'x,Y') fail('the designed table has: ' + columns);
}

// A job runs one statement: an action of two is refused when the job is made.
async function jobs(page) {
    psql('CREATE TABLE sink (id int, v text)');
    await show(page, 'admin-scheduler');
    await page.fill('#job-name', 'Two Steps');
    await page.fill('#job-interval', 'HOURLY');
    await page.fill('#job-action', "INSERT INTO sink VALUES (5001,'a'); INSERT INTO sink VALUES (5002,'b')");
    expectToast(await toastOf(page, () => page.click('#job-create')), 'error', 'one statement',
                'a job of two statements');
    if (psql('SELECT count(*) FROM kivdb_scheduled_jobs') !== '0') fail('the job of two statements was kept');

    await page.fill('#job-action', "INSERT INTO sink VALUES (5001,'a')");
    expectToast(await toastOf(page, () => page.click('#job-create')), 'success', 'JOB', 'a job of one statement');
    await page.waitForSelector('#job-list [data-run="Two Steps"]');
    const run = await toastOf(page, () => page.click('#job-list [data-run="Two Steps"]'));
    expectToast(run, 'success', 'Two Steps', 'Run');
    if (psql('SELECT count(*) FROM sink WHERE id = 5001') !== '1') fail('the job run added no row');
}

(async () => {
    const browser = await chromium.launch({executablePath: process.env.CHROMIUM, args: kChromiumArgs});
    try {
        const page = await browser.newPage();
        page.on('dialog', (dialog) => { confirmed.push(dialog.message()); dialog.accept(); });
        await signIn(page, base, password);
        await schemasAndRestorePoints(page);
        await users(page);
        await formUpdate(page);
        await designer(page);
        await jobs(page);
    } finally {
        await browser.close();
    }
})().catch((e) => fail(e.stack || String(e)));
