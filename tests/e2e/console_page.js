// What the console's browser tests do on its page alike.
'use strict';

// Runs a statement in the SQL editor and waits for its status line.
async function runSql(page, sql) {
    await page.click('#sidebar a[data-screen="sql-editor"]');
    await page.fill('#sql-input', sql);
    await page.click('#run-sql');
    await page.waitForFunction(() => !/^Running/.test(document.getElementById('sql-status').textContent));
    return page.textContent('#sql-status');
}

module.exports = {runSql};
