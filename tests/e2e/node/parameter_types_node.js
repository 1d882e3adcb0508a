// node-postgres sends its values with no declared type: usage node parameter_types_node.js PORT
// POSTGRES_PORT. Each statement's column types and the values node-postgres reads from them
// must be PostgreSQL 15's.
'use strict';
const pg = require('pg');
const { compareWithPeer } = require('./peer_answers');

const [port, pgPort] = process.argv.slice(2).map(Number);
const server = { host: '127.0.0.1', port, user: 'admin', password: 'secret', database: 'kivdb' };
const peer = { host: '127.0.0.1', port: pgPort, user: 'postgres', database: 'kivdb' };

const FIXTURE = [
  'CREATE TABLE node_params (b BOOLEAN, a INT[], n NUMERIC, x INT)',
  "INSERT INTO node_params VALUES (true, '{1,2,3}', 1.5, 4)",
];

const STATEMENTS = [
  ['SELECT generate_series(1, $1) AS g', [3]],
  ['SELECT unnest(a) AS u, $1::int AS i FROM node_params', [7]],
  ['SELECT coalesce($1, b) AS c FROM node_params', [true]],
  ['SELECT coalesce($1, b) AS c FROM node_params', [null]],
  ['SELECT coalesce($1, a) AS c FROM node_params', [[1, 2, 3]]],
  ['SELECT coalesce($1, a) AS c FROM node_params', [null]],
  ['SELECT coalesce($1, x) AS c FROM node_params', [2]],
  ['SELECT round($1) AS r', [2.5]],
  ['SELECT round($1) AS r', [-0.5]],
  ['SELECT round($1, 1) AS r', [2.45]],
  ['SELECT abs($1) AS a, floor($2) AS f', [-2.5, 2.5]],
];

async function answers(options) {
  const client = new pg.Client(options);
  await client.connect();
  for (const sql of FIXTURE) await client.query(sql);
  const out = [];
  for (const [text, values] of STATEMENTS) {
    try {
      const r = await client.query(text, values);
      out.push({ text, types: r.fields.map((f) => f.dataTypeID), rows: r.rows });
    } catch (e) {
      out.push({ text, error: e.code });
    }
  }
  await client.end();
  return out;
}

compareWithPeer(STATEMENTS, answers, server, peer);
