// node-postgres binding postal codes as text parameters, declared by a cast or by PREPARE: a code
// that looks like a number is still compared as a text. Usage: node text_parameters_node.js PORT
// POSTGRES_PORT. Each statement's rows and row counts must be PostgreSQL 15's.
'use strict';
const pg = require('pg');
const { compareWithPeer } = require('./peer_answers');

const [port, pgPort] = process.argv.slice(2).map(Number);
const server = { host: '127.0.0.1', port, user: 'admin', password: 'secret', database: 'kivdb' };
const peer = { host: '127.0.0.1', port: pgPort, user: 'postgres', database: 'kivdb' };

const FIXTURE = [
  'CREATE TABLE node_codes (id INT PRIMARY KEY, code TEXT, zip VARCHAR(5))',
  "INSERT INTO node_codes VALUES (1, '9', '9'), (2, '09', '09'), (3, '10', '10'), (4, '1e1', '1e1')",
  'PREPARE zip_rows(varchar) AS SELECT id FROM node_codes WHERE zip = $1 ORDER BY id',
];

const CODES = ['009', '09', '9', '10.0', '1e1', '10'];
const STATEMENTS = [];
for (const code of CODES) {
  STATEMENTS.push(['SELECT id FROM node_codes WHERE code = $1::text ORDER BY id', [code]]);
  STATEMENTS.push(['SELECT id FROM node_codes WHERE zip = $1::varchar OR code < $2::text ORDER BY id',
    [code, code]]);
  STATEMENTS.push(['SELECT id FROM node_codes WHERE code = ANY($1::text[]) ORDER BY id', [[code, 'x']]]);
  STATEMENTS.push(['SELECT id FROM node_codes WHERE code IN ($1::text, $2) ORDER BY id', [code, code]]);
  STATEMENTS.push(['SELECT nullif($1::text, $2::text) AS n, $1::text = $2::text AS e', [code, '9']]);
  STATEMENTS.push([`EXECUTE zip_rows('${code}')`, []]);
}
for (const code of CODES) {
  STATEMENTS.push(['DELETE FROM node_codes WHERE code = $1::varchar', [code]]);
}

async function answers(options) {
  const client = new pg.Client(options);
  await client.connect();
  for (const sql of FIXTURE) await client.query(sql);
  const out = [];
  for (const [text, values] of STATEMENTS) {
    try {
      const r = await client.query(text, values);
      out.push({ text, rows: r.rows, count: r.rowCount });
    } catch (e) {
      out.push({ text, error: e.code });
    }
  }
  await client.query('DROP TABLE node_codes');
  await client.end();
  return out;
}

compareWithPeer(STATEMENTS, answers, server, peer);
