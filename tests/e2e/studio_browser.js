// Drives headless Chromium over the DevTools protocol: loads the console's login page, signs in,
// opens the SQL editor, runs a statement and reads the result grid, then imports a CSV through
// the migration screen and finds it in the table browser and the forms. Run with
// node --experimental-websocket studio_browser.js CHROMIUM PORT PASSWORD PROFILE_DIR.
'use strict';
const {spawn} = require('child_process');

const [chromium, port, password, profile] = process.argv.slice(2);
const base = `http://localhost:${port}`;

function fail(message) {
    console.error('FAIL: ' + message);
    process.exit(1);
}

function devtoolsUrl(browser) {
    return new Promise((resolve, reject) => {
        let seen = '';
        browser.stderr.on('data', (chunk) => {
            seen += chunk.toString();
            const m = seen.match(/DevTools listening on (ws:\/\/\S+)/);
            if (m) resolve(m[1]);
        });
        browser.on('exit', () => reject(new Error('chromium exited: ' + seen)));
    });
}

// How long the page may take to reach a state: generous, since a loaded machine runs Chromium
// and a sanitizer build of the server side by side with other tests.
const kPatienceMs = 60000;

async function pageSocket(wsUrl) {
    const http = wsUrl.replace(/^ws:\/\//, 'http://').replace(/\/devtools\/.*$/, '');
    for (const deadline = Date.now() + kPatienceMs; Date.now() < deadline;) {
        const targets = await (await fetch(http + '/json/list')).json();
        const page = targets.find((t) => t.type === 'page');
        if (page) return page.webSocketDebuggerUrl;
        await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error('no page target');
}

function session(url) {
    const ws = new WebSocket(url);
    let next = 1;
    const waiting = new Map();
    ws.onmessage = (event) => {
        const message = JSON.parse(event.data);
        if (message.id && waiting.has(message.id)) {
            waiting.get(message.id)(message);
            waiting.delete(message.id);
        }
    };
    const opened = new Promise((resolve) => (ws.onopen = resolve));
    return {
        opened,
        close: () => ws.close(),
        send(method, params) {
            const id = next++;
            ws.send(JSON.stringify({id, method, params}));
            return new Promise((resolve) => waiting.set(id, resolve));
        },
    };
}

// Evaluates an expression in the page; a promise is awaited. Returns its value.
async function evaluate(page, expression) {
    const reply = await page.send('Runtime.evaluate',
                                  {expression, awaitPromise: true, returnByValue: true});
    if (reply.error || reply.result.exceptionDetails) {
        throw new Error(JSON.stringify(reply.error || reply.result.exceptionDetails));
    }
    return reply.result.result.value;
}

// Polls an expression until it is truthy (the page's own progress, not a fixed sleep).
async function until(page, expression, what) {
    for (const deadline = Date.now() + kPatienceMs; Date.now() < deadline;) {
        try {
            const value = await evaluate(page, expression);
            if (value) return value;
        } catch (e) {
            // The page is navigating; try again.
        }
        await new Promise((r) => setTimeout(r, 50));
    }
    fail('timed out waiting for ' + what);
}

// The administration screens: the users list, a user created and its detail, a backup taken
// and listed, and the settings figures.
async function administrationScreens(page) {
    await until(page, `document.querySelectorAll('#dash-counters .card').length === 4`,
                'the dashboard counters');
    await evaluate(page, `document.querySelector('[data-screen="admin-users"]').click()`);
    await until(page, `[...document.querySelectorAll('#users-list td')].some((td) => td.textContent === 'admin')`,
                'the users list');
    await evaluate(page, `document.getElementById('user-name').value = 'carol';
        document.getElementById('user-password').value = "it's-secret";
        document.getElementById('user-create').click()`);
    await until(page, `[...document.querySelectorAll('#users-list td')].some((td) => td.textContent === 'carol')`,
                'the created user');
    await evaluate(page, `document.getElementById('user-show').click()`);
    await until(page, `document.getElementById('user-detail').textContent.includes('carol')`,
                'the user detail');
    await evaluate(page, `document.querySelector('[data-screen="admin-backup"]').click()`);
    await evaluate(page, `document.querySelector('#screen-admin-backup [data-backup]').click()`);
    await until(page, `/^backup_.*\\.kivbak$/.test(document.querySelector('#backup-list td')?.textContent || '')`,
                'the backup in the list');
    await evaluate(page, `document.querySelector('[data-screen="admin-dbsettings"]').click()`);
    await until(page, `document.getElementById('dbsettings').textContent.includes('15432')`,
                'the settings figures');
    if (await evaluate(page, `document.getElementById('title').textContent`) !== 'DB Settings') {
        fail('the screen title');
    }
}

async function main() {
    const browser = spawn(chromium, ['--headless=new', '--no-sandbox', '--disable-gpu',
                                     '--remote-debugging-port=0', `--user-data-dir=${profile}`,
                                     '--no-first-run', `${base}/`]);
    try {
        const page = session(await pageSocket(await devtoolsUrl(browser)));
        await page.opened;
        // Not logged in: the page sends the browser to the login page.
        await until(page, `location.pathname === '/login' && !!document.getElementById('signin')`,
                    'the login page');
        await evaluate(page, `document.getElementById('signin').click()`);
        await until(page, `document.getElementById('error').textContent === 'Enter a password'`,
                    'the empty-password message');
        await evaluate(page, `document.getElementById('password').value = 'wrong-password';
                              document.getElementById('signin').click()`);
        await until(page, `document.getElementById('error').textContent === 'Invalid password'`,
                    'the wrong-password message');
        // The lockout gate holds the source back for a second after a failure.
        await new Promise((r) => setTimeout(r, 1500));
        await evaluate(page, `document.getElementById('password').value = ${JSON.stringify(password)};
                              document.getElementById('signin').click()`);
        await until(page, `location.pathname === '/' && !!document.getElementById('run-sql')`,
                    'the console page');
        await until(page, `document.querySelectorAll('#dash-cards .card').length >= 7`,
                    'the dashboard cards');
        if (await evaluate(page, `document.cookie`) !== '') fail('the session cookie is readable');
        await evaluate(page, `document.querySelector('[data-screen="sql-editor"]').click();
            document.getElementById('sql-input').value =
                "SELECT 'a<b>' AS t, NULL AS n, 'NULL' AS s";
            document.getElementById('run-sql').click()`);
        const grid = await until(page,
            `document.querySelectorAll('#result-grid td').length === 3 &&
             JSON.stringify([...document.querySelectorAll('#result-grid td')]
                 .map((td) => [td.className, td.textContent]))`, 'the result grid');
        if (grid !== JSON.stringify([['', 'a<b>'], ['null', 'NULL'], ['', 'NULL']])) {
            fail('grid: ' + grid);
        }
        const status = await evaluate(page, `document.getElementById('sql-status').textContent`);
        if (!/^SELECT 1 — 1 row\(s\) — \d+\.\d\d ms$/.test(status)) fail('status: ' + status);
        // A CSV imported through the migration screen shows in the table browser and the forms.
        await evaluate(page, `document.querySelector('[data-screen="migration"]').click();
            document.getElementById('mig-source').value = 'csv';
            document.getElementById('mig-table').value = 'pets';
            document.getElementById('mig-content').value = 'name,born\\nRex,2020-01-02\\n';
            document.getElementById('mig-import').click()`);
        await until(page, `/2 of 2 statements succeeded/.test(
            document.getElementById('mig-summary').textContent)`, 'the import report');
        await evaluate(page, `document.querySelector('[data-screen="tables"]').click()`);
        await until(page, `[...document.querySelectorAll('#tables-list a')]
            .some((a) => a.textContent === 'pets')`, 'the imported table in the browser');
        await evaluate(page, `document.querySelector('[data-screen="forms"]').click()`);
        await until(page, `document.querySelector('#form-fields input[data-col="born"]') &&
            document.querySelector('#form-fields input[data-col="born"]').type === 'date'`,
            'the form of the imported table');
        await evaluate(page, `document.querySelector('[data-screen="feature-pdb"]').click()`);
        await until(page, `document.getElementById('screen-feature-pdb').classList.contains('visible') &&
            /\\/api\\/pdb\\/list/.test(document.getElementById('screen-feature-pdb').textContent)`,
            'a feature screen');
        await administrationScreens(page);
        page.close();
        console.log('ok');
    } finally {
        browser.kill('SIGKILL');
    }
}

main().catch((e) => fail(e.stack || String(e)));
