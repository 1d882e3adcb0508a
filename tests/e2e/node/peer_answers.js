// The comparison of the node clients' answers with PostgreSQL 15's: each statement's answer on
// this server beside the peer's, every difference printed, the process ending 1 when any differs.
'use strict';
const assert = require('assert/strict');

// Runs `answers(options)` against `server` then `peer` (each an array, one answer a statement)
// and compares them statement by statement.
function compareWithPeer(statements, answers, server, peer) {
  (async () => {
    const ours = await answers(server);
    const theirs = await answers(peer);
    let differ = 0;
    for (let i = 0; i < statements.length; i++) {
      try {
        assert.deepEqual(ours[i], theirs[i]);
      } catch (e) {
        differ++;
        console.log(`DIFF ${statements[i][0]} ${JSON.stringify(statements[i][1])}\n  qorkivdb:   ` +
                    `${JSON.stringify(ours[i])}\n  postgresql: ${JSON.stringify(theirs[i])}`);
      }
    }
    console.log(`${statements.length} node-postgres statements compared, ${differ} differ`);
    process.exit(differ ? 1 : 0);
  })().catch((e) => {
    console.error(e);
    process.exit(1);
  });
}

module.exports = { compareWithPeer };
