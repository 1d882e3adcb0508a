// The console page's screens that work through the SQL route alone: the Table Designer, the
// page's own user list, and the catalog screens that run a fixed statement (schemas,
// tablespaces, statistics, snapshots, replication status, vector and model records, full-text
// search, XA, contraventions, restore points, wait events) or point to the SQL editor. One script
// that registers each screen with the page (window.studioConsole.addScreen).
#include "studio/studio_page.h"

namespace qorkiv {

namespace {

// Holds a complete script element that the page runs once to build its SQL-driven screens. Each
// action turns form fields or a fixed table entry into one statement text, posts it through sql(),
// and ends in a toast (runAndReport) or a result grid (show, which calls grid). The helpers come
// from window.studioConsole and are read as soon as the script starts, so that object must already
// exist. Screens are built in call order, and handlers are attached by looking up elements right
// after addScreen, so addScreen has to put the markup into the document before it returns.
constexpr std::string_view kSqlScreens = R"HTML(<script>
(function () {
  'use strict';
  var c = window.studioConsole;
  var esc = c.esc;
  function $(id) { return document.getElementById(id); }
  var quoteName = c.quoteName, literal = c.quoteText;
  function sql(text) { return c.apiPost('/api/sql', {sql: text}); }
  // The engine's record views that give times in Unix seconds, by column name: shown as dates.
  var timeColumns = ['created_at', 'snap_time', 'sample_time', 'run_timestamp'];
  function grid(table, result, withDates) {
    var columns = result.columns || [];
    var isTime = columns.map(function (col) {
      return withDates === true && timeColumns.indexOf(String(col.name).toLowerCase()) >= 0;
    });
    table.innerHTML = '<tr>' + columns.map(function (col) { return '<th>' + esc(col.name) + '</th>'; }).join('') +
      '</tr>' + (result.rows || []).map(function (row) {
        return '<tr>' + row.map(function (cell, i) {
          if (cell === null) return '<td class="null">NULL</td>';
          return '<td>' + esc(isTime[i] && /^\d+$/.test(cell) ? c.when(cell) : cell) + '</td>';
        }).join('') + '</tr>';
      }).join('');
  }
  // A statement's outcome under a heading of its own: its rows, or its message. `withDates`: the
  // statement reads an engine record view, whose Unix-second columns are shown as dates.
  function show(box, heading, text, withDates) {
    sql(text).then(function (r) {
      box.innerHTML = '<h3>' + esc(heading) + '</h3>';
      if (r.error || !r.ok) {
        var p = document.createElement('p');
        p.textContent = r.error || r.message;
        box.appendChild(p);
        return;
      }
      if (!r.is_query) {
        var done = document.createElement('p');
        done.textContent = r.message;
        box.appendChild(done);
        return;
      }
      var wrap = document.createElement('div');
      wrap.className = 'grid-wrap';
      var table = document.createElement('table');
      wrap.appendChild(table);
      box.appendChild(wrap);
      grid(table, r, withDates);
    });
  }
  function runAndReport(text, after) {
    sql(text).then(function (r) {
      if (r.error || !r.ok) { c.toast(r.error || r.message, 'error'); return; }
      c.toast(r.message);
      if (after) after();
    });
  }

  c.addHeading('Design');
  // Table Designer: rows of name, type and constraint make a CREATE TABLE text, previewed, then
  // run.
  var types = ['INTEGER', 'BIGINT', 'SMALLINT', 'SERIAL', 'NUMERIC', 'REAL', 'DOUBLE PRECISION', 'TEXT',
               'VARCHAR(255)', 'BOOLEAN', 'DATE', 'TIMESTAMP', 'TIMESTAMPTZ', 'UUID', 'JSON', 'BYTEA'];
  var constraints = ['', 'PRIMARY KEY', 'NOT NULL', 'UNIQUE'];
  function options(list) {
    return list.map(function (x) { return '<option value="' + esc(x) + '">' + esc(x || '(none)') + '</option>'; }).join('');
  }
  function addColumnRow() {
    var row = document.createElement('div');
    row.className = 'row designer-column';
    row.innerHTML = '<input data-part="name" placeholder="column name"><select data-part="type">' + options(types) +
      '</select><select data-part="constraint">' + options(constraints) + '</select>' +
      '<button class="plain" data-remove>Remove</button>';
    $('designer-columns').appendChild(row);
  }
  // Names are kept as typed (quoted); a column named twice is refused before anything is sent.
  function designerText() {
    var table = $('designer-table').value;
    if (!table) return {error: 'Enter the table name'};
    var columns = [], names = [];
    var rows = document.querySelectorAll('#designer-columns .designer-column');
    for (var i = 0; i < rows.length; i++) {
      var name = rows[i].querySelector('[data-part=name]').value;
      if (!name) continue;
      if (names.indexOf(name) >= 0) return {error: 'Column ' + name + ' is named twice'};
      names.push(name);
      var constraint = rows[i].querySelector('[data-part=constraint]').value;
      columns.push(quoteName(name) + ' ' + rows[i].querySelector('[data-part=type]').value +
                   (constraint ? ' ' + constraint : ''));
    }
    if (!columns.length) return {error: 'Add at least one column'};
    return {sql: 'CREATE TABLE ' + quoteName(table) + ' (\n  ' + columns.join(',\n  ') + '\n)'};
  }
  c.addScreen('designer', 'Table Designer',
    '<div class="row"><input id="designer-table" placeholder="table name"><button class="plain" id="designer-add">Add column</button></div>' +
    '<div id="designer-columns"></div>' +
    '<div class="row"><button class="plain" id="designer-preview">Preview</button><button id="designer-create">Create table</button></div>' +
    '<textarea id="designer-sql" readonly spellcheck="false"></textarea>', function () {
      if (!document.querySelector('#designer-columns .designer-column')) addColumnRow();
    });
  $('designer-add').addEventListener('click', addColumnRow);
  $('designer-columns').addEventListener('click', function (e) {
    if (e.target.hasAttribute('data-remove')) e.target.parentNode.remove();
  });
  $('designer-preview').addEventListener('click', function () {
    var made = designerText();
    if (made.error) { c.toast(made.error, 'error'); return; }
    $('designer-sql').value = made.sql;
  });
  $('designer-create').addEventListener('click', function () {
    var made = designerText();
    if (made.error) { c.toast(made.error, 'error'); return; }
    $('designer-sql').value = made.sql;
    runAndReport(made.sql);
  });
  // The dashboard's quick action to the designer.
  var quick = document.querySelector('#screen-dashboard .row');
  quick.insertAdjacentHTML('beforeend', '<button class="plain" data-new-table>New Table</button>');
  quick.querySelector('[data-new-table]').addEventListener('click', function () { c.show('designer'); });

  // Users: a list kept in this page only; adding or removing a name changes nothing on the
  // server (Users & Roles is where accounts are made).
  var pageUsers = ['admin'];
  function drawPageUsers() {
    $('page-users').innerHTML = '<tr><th>Name</th><th></th></tr>' + pageUsers.map(function (name, i) {
      return '<tr><td>' + esc(name) + '</td><td>' +
        (i === 0 ? '' : '<button class="plain" data-forget="' + i + '">Remove</button>') + '</td></tr>';
    }).join('');
  }
  c.addScreen('users', 'Users',
    '<p>A list kept in this page only: it changes nothing on the server.</p>' +
    '<div class="row"><input id="page-user-name" placeholder="name"><button id="page-user-add">Add</button></div>' +
    '<table id="page-users"></table>', drawPageUsers);
  $('page-user-add').addEventListener('click', function () {
    var name = $('page-user-name').value;
    if (!name || pageUsers.indexOf(name) >= 0) { c.toast('Enter a new name', 'error'); return; }
    pageUsers.push(name);
    $('page-user-name').value = '';
    drawPageUsers();
  });
  $('page-users').addEventListener('click', function (e) {
    var i = e.target.getAttribute('data-forget');
    if (i !== null) { pageUsers.splice(Number(i), 1); drawPageUsers(); }
  });

  // Catalog screens: each runs its statements when shown; some take a name for one command.
  // {id, title, statements: [[heading, sql]], command: {label, placeholder, kind, names, sql(name)}}:
  // the typed name must be one of those `names` lists (its first column), exactly, and is written
  // quoted, so a look-alike differing in case is never worked on.
  var catalogScreens = [
    {id: 'schemas', title: 'Schemas',
     statements: [['Schemas', 'SELECT * FROM information_schema.schemata'],
                  ['Current schema', 'SELECT CURRENT_SCHEMA'], ['Search path', 'SHOW search_path']],
     command: {label: 'Drop schema', placeholder: 'schema name', confirm: true, kind: 'schema',
               names: 'SELECT schema_name FROM information_schema.schemata',
               sql: function (n) { return 'DROP SCHEMA ' + quoteName(n) + ' CASCADE'; }}},
    {id: 'tablespaces', title: 'Tablespaces', statements: [['Tablespaces', 'SELECT * FROM dba_tablespaces']]},
    {id: 'cbo-stats', title: 'CBO Statistics', statements: [],
     command: {label: 'Analyze', placeholder: 'table (empty: every table)', optional: true, kind: 'table',
               names: 'SELECT tablename FROM pg_tables',
               sql: function (n) { return n ? 'ANALYZE TABLE ' + quoteName(n) : 'ANALYZE'; }}},
    {id: 'awr', title: 'AWR Snapshots', statements: [['Snapshots', 'SELECT * FROM kiv_awr_snapshots']]},
    {id: 'ash', title: 'Session History', statements: [['Active session history', 'SELECT * FROM kiv_ash_history']]},
    {id: 'dataguard', title: 'Data Guard', statements: [['Status', 'SELECT * FROM v$dataguard_status']]},
    {id: 'vector-indexes', title: 'Vector Indexes', statements: [['Vector indexes', 'SELECT * FROM kiv_vector_indexes']]},
    {id: 'model-tables', title: 'Model Tables', statements: [['Model versions', 'SELECT * FROM kiv_model_versions']]},
    {id: 'scheduler-jobs', title: 'Scheduled Jobs', statements: [['Jobs', 'SELECT * FROM dba_scheduler_jobs']]},
    {id: 'xa', title: 'XA Transactions', statements: [['XA branches', 'XA RECOVER']]},
    {id: 'contraventions', title: 'Contraventions', statements: [['Contraventions', 'SELECT * FROM kiv_contraventions']]},
    {id: 'restore-points', title: 'Restore Points', statements: [['Restore points', 'SELECT * FROM kiv_restore_points']],
     command: {label: 'Drop restore point', placeholder: 'restore point', confirm: true, kind: 'restore point',
               names: 'SELECT name FROM kiv_restore_points',
               sql: function (n) { return 'DROP RESTORE POINT ' + quoteName(n); }}},
    {id: 'wait-events', title: 'Wait Events', statements: [['Wait events', 'SELECT * FROM kiv_wait_events']]}
  ];
  function addCatalogScreen(s) {
    var html = s.statements.map(function () { return '<div class="catalog-view"></div>'; }).join('');
    if (s.command) {
      html += '<div class="row"><input data-command-name placeholder="' + esc(s.command.placeholder) +
        '"><button data-command>' + esc(s.command.label) + '</button></div><div class="catalog-outcome"></div>';
    }
    var screen;
    function load() {
      screen.querySelectorAll('.catalog-view').forEach(function (box, i) {
        show(box, s.statements[i][0], s.statements[i][1], true);
      });
    }
    screen = c.addScreen(s.id, s.title, html, load);
    if (!s.command) return;
    function run(name) {
      var text = s.command.sql(name);
      if (s.command.confirm && !window.confirm(text + '?')) return;
      runAndReport(text, load);
    }
    screen.querySelector('[data-command]').addEventListener('click', function () {
      var name = screen.querySelector('[data-command-name]').value;
      if (s.command.optional && !name) { run(name); return; }
      if (!name) { c.toast('Enter the ' + s.command.kind + ' name', 'error'); return; }
      sql(s.command.names).then(function (r) {
        if (r.error || !r.ok) { c.toast(r.error || r.message, 'error'); return; }
        var stored = c.storedName(s.command.kind, name, (r.rows || []).map(function (row) { return row[0]; }));
        if (stored !== null) run(stored);
      });
    });
  }

  // Full-text search over one column of one table.
  function addSearchScreen() {
    var screen = c.addScreen('fulltext', 'Full Text Search',
      '<div class="row"><input id="fts-table" placeholder="table"><input id="fts-column" placeholder="column">' +
      '<input id="fts-terms" placeholder="terms"><button id="fts-run">Search</button></div><div id="fts-result"></div>');
    // The table and the column are those stored under exactly the names typed.
    screen.querySelector('#fts-run').addEventListener('click', function () {
      var table = $('fts-table').value, column = $('fts-column').value;
      if (!table || !column) { c.toast('Enter the table and the column', 'error'); return; }
      sql('SELECT tablename FROM pg_tables').then(function (r) {
        if (r.error || !r.ok) { c.toast(r.error || r.message, 'error'); return; }
        if (c.storedName('table', table, (r.rows || []).map(function (row) { return row[0]; })) === null) return;
        sql('SELECT column_name FROM information_schema.columns WHERE table_name = ' + literal(table)).then(function (cols) {
          if (cols.error || !cols.ok) { c.toast(cols.error || cols.message, 'error'); return; }
          var names = (cols.rows || []).map(function (row) { return row[0]; });
          if (c.storedName('column of ' + table, column, names) === null) return;
          show($('fts-result'), 'Matches', 'SELECT * FROM ' + quoteName(table) + ' WHERE MATCH(' + quoteName(column) +
            ') AGAINST(' + literal($('fts-terms').value) + ')');
        });
      });
    });
  }

  // Features driven from the SQL editor: a short text and a way there.
  var pointers = [
    ['row-security', 'Row Security', 'Row security policies are created, enabled and dropped with SQL statements.'],
    ['matviews', 'Materialized Views', 'Materialized views are created and refreshed with SQL statements.'],
    ['partitions', 'Partitions', 'Partitioned tables and their partitions are created with SQL statements.'],
    ['sentient-fields', 'Sentient Fields', 'Sentient fields are declared and read with SQL statements.'],
    ['dna-protection', 'DNA Protection', 'Columns are DNA-protected with ALTER TABLE; V$DNA_PROTECTED lists them.'],
    ['trust-chains', 'Trust Chains', 'Ledgers are written and verified with SQL statements.']
  ];
  function addPointer(p) {
    var screen = c.addScreen(p[0], p[1], '<p></p><div class="row"><button data-editor>Open the SQL Editor</button></div>');
    screen.querySelector('p').textContent = p[2];
    screen.querySelector('[data-editor]').addEventListener('click', function () { c.show('sql-editor'); });
  }

  c.addHeading('Catalog');
  catalogScreens.forEach(addCatalogScreen);
  addSearchScreen();
  pointers.forEach(addPointer);
})();
</script>
)HTML";

}  // namespace

// Gives other source files access to the script, since kSqlScreens itself is visible only in this
// one. The view points at a string literal, which lives as long as the program, so callers may
// keep it without copying. The text already has its own script tags and must be placed in the page
// after the code that sets window.studioConsole and after the dashboard markup.
std::string_view studio_sql_screens_html() { return kSqlScreens; }

}  // namespace qorkiv
