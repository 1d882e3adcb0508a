// mysql2 against the MySQL door: placeholders stay data, NULL is not the text 'NULL',
// multipleStatements gives one result per statement, and execute() is refused at once.
const mysql = require('mysql2/promise');

const [port, password] = process.argv.slice(2);

function check(condition, what) {
    if (!condition) {
        console.error('FAIL: ' + what);
        process.exit(1);
    }
}

async function main() {
    const conn = await mysql.createConnection({
        host: '127.0.0.1', port: Number(port), user: 'app', password, multipleStatements: true,
    });
    await conn.query('CREATE TABLE people (id INTEGER, name TEXT)');
    const tricky = ["O'Brien", 'a\\b', "' OR 1=1 -- ", 'tab\there', '"quoted"', 'NULL'];
    for (let i = 0; i < tricky.length; i++) {
        await conn.query('INSERT INTO people VALUES (?, ?)', [i + 1, tricky[i]]);
    }
    await conn.query('INSERT INTO people VALUES (?, ?)', [100, null]);
    const [rows] = await conn.query('SELECT id, name FROM people ORDER BY id');
    check(rows.length === tricky.length + 1, 'row count ' + JSON.stringify(rows));
    tricky.forEach((name, i) => check(rows[i].name === name, 'round trip of ' + name));
    check(rows[tricky.length].name === null, 'SQL NULL is null');

    const [match] = await conn.query('SELECT id FROM people WHERE name = ?', ["' OR 1=1 -- "]);
    check(match.length === 1 && match[0].id === '3', 'injection text matches itself only');
    const [none] = await conn.query('SELECT id FROM people WHERE id = 999');
    check(Array.isArray(none) && none.length === 0, 'no rows is an empty row set');

    const [results] = await conn.query('SELECT 1 AS a; SELECT 2 AS b; UPDATE people SET id = id');
    check(results.length === 3, 'three results');
    check(results[0][0].a === '1' && results[1][0].b === '2', 'first two row sets');
    check(results[2].affectedRows === tricky.length + 1, 'update count');

    let failed = null;
    try {
        await conn.query('SELECT 1; SELEC oops; SELECT 3');
    } catch (e) {
        failed = e;
    }
    check(failed && failed.errno === 1064 && failed.sqlState === '42000', 'bad statement: ' + failed);

    failed = null;
    try {
        await conn.execute('SELECT ?', [1]);
    } catch (e) {
        failed = e;
    }
    check(failed && failed.errno === 1047, 'execute refused: ' + failed);
    // The connection survives the refusal.
    const [[one]] = await conn.query('SELECT 1 AS x');
    check(one.x === '1', 'still usable');
    await conn.end();
    console.log('ok');
}

main().catch((e) => {
    console.error('FAIL: ' + e.stack);
    process.exit(1);
});
