// node-postgres and postgres.js against the server: usage node drivers_node.js PORT
// [POSTGRES_PORT]; with a PostgreSQL port, the NUMERIC session, the statements with declared
// parameter types and those whose $n belong to a body are compared with PostgreSQL 15's.
'use strict';
const assert = require('assert/strict');
const pg = require('pg');
const postgres = require('postgres');
const util = require('util');

const port = Number(process.argv[2]);
const options = { host: '127.0.0.1', port, user: 'admin', password: 'secret', database: 'kivdb' };

async function nodePostgres() {
  const client = new pg.Client(options);
  await client.connect();
  await client.query('CREATE TABLE node_rows (id INTEGER PRIMARY KEY, note TEXT, raw BYTEA, born DATE)');
  const bytes = Buffer.from([0, 1, 254, 255, 39]);
  await client.query('INSERT INTO node_rows VALUES ($1, $2, $3, $4)', [1, "it's ünïcode", bytes, '1999-12-31']);
  await client.query('INSERT INTO node_rows VALUES ($1, $2, $3, $4)', [2, null, null, null]);
  const got = await client.query('SELECT id, note, raw FROM node_rows WHERE id = $1', [1]);
  assert.deepEqual(got.rows, [{ id: 1, note: "it's ünïcode", raw: bytes }]);
  const empty = await client.query('SELECT note, raw FROM node_rows WHERE id = $1', [2]);
  assert.deepEqual(empty.rows, [{ note: null, raw: null }]);
  // A named statement reused with new values.
  for (const id of [1, 2]) {
    const r = await client.query({ name: 'by_id', text: 'SELECT id FROM node_rows WHERE id = $1', values: [id] });
    assert.deepEqual(r.rows, [{ id }]);
  }
  await client.query('BEGIN');
  await client.query('INSERT INTO node_rows (id) VALUES ($1)', [3]);
  await client.query('ROLLBACK');
  // A read-only transaction reads, and refuses a write as PostgreSQL does.
  await client.query('BEGIN READ ONLY');
  assert.equal((await client.query('SELECT count(*) AS n FROM node_rows')).rows[0].n, '2');
  await assert.rejects(client.query('INSERT INTO node_rows (id) VALUES ($1)', [3]),
                       (e) => e.code === '25006');
  await client.query('ROLLBACK');
  assert.equal((await client.query('SELECT count(*) AS n FROM node_rows')).rows[0].n, '2');
  for (const [sql, code] of [['INSERT INTO node_rows (id) VALUES ($1)', '23505'],
                             ['SELECT * FROM no_such_table WHERE id = $1', '42P01']]) {
    await assert.rejects(client.query(sql, [1]), (e) => e.code === code);
  }
  // A Date (milliseconds) is an instant: it comes back equal from a TIMESTAMPTZ column.
  await client.query('CREATE TABLE node_times (id INTEGER PRIMARY KEY, at TIMESTAMPTZ)');
  const at = new Date(Date.UTC(2024, 4, 1, 13, 45, 6, 789));
  await client.query('INSERT INTO node_times VALUES ($1, $2)', [1, at]);
  const times = await client.query('SELECT at FROM node_times WHERE at = $1', [at]);
  assert.deepEqual(times.rows, [{ at }]);
  const types = await client.query('SELECT 42 AS i, 1 < 2 AS b, $1::int + 1 AS p', [1]);
  assert.deepEqual(types.rows, [{ i: 42, b: true, p: 2 }]);
  await client.end();
}

// NUMERIC values reach node-postgres as strings with every digit; parameters sent as strings
// keep theirs, and a value too wide for its column is refused with 22003.
async function exactNumerics(connection) {
  const client = new pg.Client(connection);
  await client.connect();
  await client.query('DROP TABLE IF EXISTS node_exact');
  await client.query('CREATE TABLE node_exact (id INTEGER PRIMARY KEY, n NUMERIC, p NUMERIC(12,4))');
  const sent = [['12345678901234567890.123456789', '-1.23455'],
                ['-0.000000000000000000000000000001', '99999999.99994'], ['2.50', '0.5']];
  for (const [i, [n, p]] of sent.entries()) {
    await client.query('INSERT INTO node_exact VALUES ($1, $2, $3)', [i + 1, n, p]);
  }
  await assert.rejects(client.query('INSERT INTO node_exact VALUES ($1, $2, $3)', [9, '1', '100000000']),
                       (e) => e.code === '22003');
  const rows = await client.query(
    'SELECT id, n, p, n * p AS product, n / 7 AS quotient, round(p, 1) AS r FROM node_exact ORDER BY id');
  assert.equal(rows.rows[0].n, sent[0][0]);
  assert.equal(rows.rows[0].p, '-1.2346');
  const totals = await client.query('SELECT sum(n) AS s, avg(p) AS a, $1::numeric * 3 AS m FROM node_exact',
                                    [sent[0][0]]);
  await client.end();
  return { rows: rows.rows, totals: totals.rows };
}

// Parameters in the types a client declares in Parse (pg's `types`), each used as a typed value
// is: in operators, function arguments, the select list and LIMIT; a value its declared type
// refuses is refused. Answers each statement's column types and rows, or its SQLSTATE.
const DECLARED = [
  ['SELECT $1 + 1 AS d', [1082], ['2024-02-28']],
  ["SELECT $1 + INTERVAL '1 hour' AS t", [1114], ['2024-01-31 23:30:00']],
  ['SELECT $1 AS b, NOT $2 AS nb', [16, 16], [true, 'no']],
  ['SELECT round($1) AS r, $2 * 3 AS f', [701, 701], [2.5, 0.1]],
  ['SELECT $1 / 2 AS n', [1700], ['5']],
  ['SELECT $1 AS i, pg_typeof($1)::text AS t', [20], [5]],
  ['SELECT $1 + 1 AS s', [21], [32767]],
  [`SELECT $1 || '{"z":0}' AS j, $1 -> 'a' AS a`, [3802], [{ a: [1, 2] }]],
  ['SELECT $1 || 9 AS a, array_length($1, 1) AS n', [1007], [[1, 2, 3]]],
  ['SELECT $1 AS a, $2 = ANY($1) AS found', [1009, 25], [['a', null, 'b c', 'NULL'], 'b c']],
  ['SELECT $1 AS u, $1::text AS t', [2950], ['A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11']],
  ['SELECT $1 * 2 AS i', [1186], ['1 day 02:00']],
  ['SELECT $1 - $2 AS span', [1184, 1184], ['2024-03-10 12:00+02', '2024-03-09 00:00Z']],
  ["SELECT $1 + INTERVAL '90 minutes' AS t", [1083], ['23:00']],
  ['SELECT extract(year FROM $1) AS y, $2::text AS d', [1114, 1082], ['2024-05-01 10:00', '20240229']],
  ['SELECT $1 AS d, $2 AS j, $3 AS b', [1082, 3802, 16], [null, null, null]],
  ['SELECT x FROM generate_series(1, 9) AS g(x) ORDER BY x LIMIT $1 OFFSET $2', [20, 23], [2, 3]],
  ["SELECT $1 AS v, $1 || '!' AS w, length($1) AS n", [1043], ['abc']],
  ['SELECT $1 = 1 AS bad', [1043], ['1']],
  ['SELECT $1::int + 1 AS i, $2 AS t', [1043, 25], ['41', null]],
  ['SELECT id FROM node_declared WHERE id = $1', [1043], ['1']],
  ['SELECT $1 AS bad', [21], ['x']],
  ['SELECT $1 AS bad', [2950], ['nope']],
  ['SELECT $1 AS bad', [1082], ['2024-02-30']],
  ['SELECT $1 AS bad', [1007], ['{a}']],
  ['SELECT $1 AS bad', [16], ['maybe']],
  ['INSERT INTO node_declared VALUES ($1, $2, $3, $4, $5) RETURNING *', [23, 1082, 3802, 1007, 16],
   [1, '2024-01-01', { k: 'v' }, [4, 5], true]],
  ['SELECT id FROM node_declared WHERE born = $1 AND doc @> $2 AND $3 = ANY(nums) AND ok = $4',
   [1082, 3802, 23, 16], ['2024-01-01', { k: 'v' }, 5, 't']],
];

async function declaredTypes(connection) {
  const client = new pg.Client(connection);
  await client.connect();
  await client.query("SET TIME ZONE 'UTC'");
  await client.query('DROP TABLE IF EXISTS node_declared');
  await client.query('CREATE TABLE node_declared (id INTEGER PRIMARY KEY, born DATE, doc JSONB, ' +
                     'nums INTEGER[], ok BOOLEAN)');
  const answers = [];
  for (const [text, oids, values] of DECLARED) {
    // pg reads the result's types through `types`: the declared OIDs carry its parser with them.
    const types = Object.assign([...oids], { getTypeParser: pg.types.getTypeParser });
    try {
      const r = await client.query({ text, values, types });
      answers.push([text, r.fields.map((f) => f.dataTypeID), r.rows]);
    } catch (e) {
      answers.push([text, 'error', e.code]);
    }
  }
  await client.end();
  return answers;
}

// Statements sent through Parse without parameters, whose $n belong to a PREPARE's body or to
// a function's body and not to the statement itself.
const PARSED = [
  'PREPARE node_plus(int) AS SELECT $1 + 1',
  'EXECUTE node_plus(41)',
  'PREPARE node_twice AS SELECT $1::int * 2',
  'EXECUTE node_twice(4)',
  'CREATE FUNCTION node_plus_two(int) RETURNS int LANGUAGE sql AS $$ SELECT $1 + 2 $$',
  'DROP FUNCTION node_plus_two',
];

async function preparedThroughParse(connection) {
  const client = new pg.Client(connection);
  await client.connect();
  const answers = [];
  for (const text of PARSED) {
    try {
      const r = await client.query({ text, values: [], queryMode: 'extended' });
      answers.push([text, r.command, r.fields.map((f) => [f.name, f.dataTypeID]), r.rows]);
    } catch (e) {
      answers.push([text, 'error', e.code]);
    }
  }
  await client.end();
  return answers;
}

async function postgresJs() {
  // Array types are read from the catalogs on connect; the test needs none.
  const sql = postgres({ ...options, username: options.user, max: 1, fetch_types: false });
  const rows = await sql`SELECT id, note FROM node_rows WHERE id = ${1}`;
  assert.deepEqual([...rows], [{ id: 1, note: "it's ünïcode" }]);
  const bytes = Buffer.from([0, 128, 255]);
  await sql`INSERT INTO node_rows (id, raw) VALUES (${5}, ${bytes})`;
  const [back] = await sql`SELECT raw FROM node_rows WHERE id = ${5}`;
  assert.deepEqual(Buffer.from(back.raw), bytes);
  // An error in a parameterised statement rejects its promise instead of hanging.
  await assert.rejects(sql`SELECT * FROM no_such_table WHERE id = ${1}`, (e) => e.code === '42P01');
  const described = await sql`SELECT id, born FROM node_rows WHERE id = ${1}`.describe();
  assert.deepEqual(described.types, [23]);
  assert.deepEqual(described.columns.map((c) => [c.name, c.type]), [['id', 23], ['born', 1082]]);
  await sql.end();
}

(async () => {
  await nodePostgres();
  await postgresJs();
  const ours = await exactNumerics(options);
  const declared = await declaredTypes(options);
  const parsed = await preparedThroughParse(options);
  assert.deepEqual(parsed[1], [PARSED[1], 'SELECT', [['?column?', 23]], [{ '?column?': 42 }]]);
  if (process.argv[3]) {
    const peer = { host: '127.0.0.1', port: Number(process.argv[3]), user: 'postgres', database: 'kivdb' };
    const theirs = await exactNumerics(peer);
    assert.deepEqual(ours, theirs);
    assert.deepEqual(parsed, await preparedThroughParse(peer));
    const expected = await declaredTypes(peer);
    const differ = declared.filter((answer, i) => !util.isDeepStrictEqual(answer, expected[i]));
    for (const answer of differ) {
      const i = declared.indexOf(answer);
      console.error(`DIFF ${answer[0]}\n  qorkivdb:   ${util.inspect(answer.slice(1), { depth: 5 })}` +
                    `\n  postgresql: ${util.inspect(expected[i].slice(1), { depth: 5 })}`);
    }
    assert.equal(differ.length, 0, `${differ.length} of ${declared.length} declared-type statements differ`);
  }
  console.log('ok');
})().catch((e) => {
  console.error('FAIL:', e);
  process.exit(1);
});
