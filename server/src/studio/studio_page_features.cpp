// The console page's data and feature screens: tables, relationships, routines, reports,
// import, the package builder, support tickets, offline updates and the feature screens of the
// pluggable databases, replication, data pump and the other feature statements. They are added
// to the page's frame at run time through the page's one interface for screens
// (window.studioConsole).
#include "studio/studio_page.h"

namespace qorkiv {

namespace {

// Markup for the data and service screens, then one script that registers them and builds the
// feature screens. The script runs once, as it is parsed, so the sections it finds by id must
// stand above it and window.studioConsole must already exist. In the features table a command is
// [route, label, fields, refusal, hints]; refusal text disables its inputs and button, so Remove
// node passes null there to reach its hint. Table, routine and report rows carry array indexes,
// not names: data-drop 2 in the table list drops schema.tables[2], so a list and its array must be
// refreshed together.
constexpr std::string_view kFeatureScreens = R"HTML(
<section class="screen" id="screen-tables">
<div class="row"><button class="plain" id="tables-reload">Reload</button></div>
<div class="grid-wrap"><table id="tables-list"></table></div>
<h3 id="tables-detail-title"></h3>
<div class="grid-wrap"><table id="tables-detail"></table></div>
<div class="grid-wrap"><table id="tables-rows"></table></div>
</section>

<section class="screen" id="screen-relationships">
<div class="grid-wrap"><table id="fk-list"></table></div>
<h3>New foreign key</h3>
<div class="row">
<input id="fk-child" placeholder="child table.column">
<input id="fk-parent" placeholder="parent table.column">
<select id="fk-action"><option>RESTRICT</option><option>CASCADE</option><option>SET NULL</option></select>
<button id="fk-create">Create</button>
</div>
</section>

<section class="screen" id="screen-procedures">
<div class="grid-wrap"><table id="proc-list"></table></div>
<textarea id="proc-source" spellcheck="false" placeholder="CREATE FUNCTION ... / CALL ..."></textarea>
<div class="row"><button id="proc-run">Save / Run</button></div>
</section>

<section class="screen" id="screen-migration">
<div class="row">
<select id="mig-source"><option value="postgresql">PostgreSQL (pg_dump)</option>
<option value="mysql">MySQL (mysqldump)</option><option value="csv">CSV</option></select>
<input id="mig-table" placeholder="table for CSV (imported_data)">
<input type="file" id="mig-file">
</div>
<textarea id="mig-content" spellcheck="false" placeholder="Paste a dump or CSV text, or choose a file"></textarea>
<div class="row"><button class="plain" id="mig-preview">Preview</button><button id="mig-import">Import</button></div>
<div id="mig-summary"></div>
<div class="grid-wrap"><table id="mig-statements"></table></div>
</section>

<section class="screen" id="screen-reports">
<div class="grid-wrap"><table id="report-list"></table></div>
<div class="row"><input id="report-name" placeholder="report name">
<select id="report-layout"><option>default</option><option>table</option><option>summary</option></select></div>
<textarea id="report-sql" spellcheck="false" placeholder="SELECT ..."></textarea>
<div class="row"><button id="report-save">Save</button><button class="plain" id="report-run">Run</button>
<button class="plain" id="report-csv">Export CSV</button><button class="plain" id="report-html">Export HTML</button></div>
<div class="grid-wrap"><table id="report-grid"></table></div>
</section>

<section class="screen" id="screen-installer">
<div class="row"><input id="pkg-product" placeholder="product name" value="myapp">
<select id="pkg-platform"></select></div>
<div class="row">
<label><input type="checkbox" id="pkg-schema" checked> schema</label>
<label><input type="checkbox" id="pkg-procedures" checked> procedures</label>
<label><input type="checkbox" id="pkg-views" checked> views</label>
<label><input type="checkbox" id="pkg-seed"> seed data</label>
<button id="pkg-build">Build package</button></div>
<div id="pkg-summary"></div>
</section>

<section class="screen" id="screen-support">
<div class="row"><input id="ticket-subject" placeholder="subject">
<select id="ticket-priority"><option>low</option><option selected>medium</option><option>high</option>
<option>critical</option></select>
<label><input type="checkbox" id="ticket-diag"> attach diagnostics</label></div>
<textarea id="ticket-description" placeholder="description"></textarea>
<div class="row"><button id="ticket-submit">Submit ticket</button></div>
<div class="grid-wrap"><table id="ticket-list"></table></div>
</section>

<section class="screen" id="screen-updates">
<dl id="update-info"></dl>
<div class="grid-wrap"><table id="update-list"></table></div>
</section>


<script>
(function () {
  'use strict';
  var studio = window.studioConsole;
  var esc = studio.esc, apiGet = studio.apiGet, apiPost = studio.apiPost, toast = studio.toast;
  // This script's screen loaders by screen id, handed to the page with the screens at the end.
  var loaders = {};
  function $(id) { return document.getElementById(id); }
  var quoteName = studio.quoteName, quoteText = studio.quoteText;
  function grid(id, columns, rows) {
    $(id).innerHTML = '<tr>' + columns.map(function (c) { return '<th>' + esc(c) + '</th>'; }).join('') +
      '</tr>' + rows.map(function (row) {
        return '<tr>' + row.map(function (c) {
          return c === null ? '<td class="null">NULL</td>' : '<td>' + esc(c) + '</td>';
        }).join('') + '</tr>';
      }).join('');
  }
  function sql(text) {
    return apiPost('/api/sql', {sql: text}).then(function (r) {
      if (r.error) toast(r.error, 'error'); else toast(r.message, r.ok ? 'success' : 'error');
      return r;
    });
  }
  function answered(r, done) {
    if (r.error) { toast(r.error, 'error'); return; }
    toast(r.message || 'Done');
    if (done) done();
  }
  function download(name, type, text) {
    var link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([text], {type: type}));
    link.download = name;
    link.click();
  }

  // A command whose statement this engine refuses whatever its input (an operation it does not
  // carry out): its button is not offered, and the screen says why.
  var refused = 'not offered: the engine refuses this statement (it does not carry out this operation)';
  var features = {
    'replication': {title: 'Replication', views: [['/api/replication', 'Status'], ['/api/replication/lag', 'Lag']],
      commands: [['/api/replication/create', 'Create', ['name'], refused],
                 ['/api/replication/start', 'Start', ['name'], refused],
                 ['/api/replication/stop', 'Stop', ['name'], refused],
                 ['/api/replication/replay', 'Replay', ['name'], refused],
                 ['/api/replication/drop', 'Drop', ['name'], refused]]},
    'datapump': {title: 'Data Pump', views: [['/api/datapump/jobs', 'Jobs']],
      commands: [['/api/datapump/export-table', 'Export table', ['table'], refused],
                 ['/api/datapump/export-schema', 'Export schema', ['schema'], refused],
                 ['/api/datapump/export-database', 'Export database', [], refused],
                 ['/api/datapump/import', 'Import', ['path'], refused]]},
    'spatial': {title: 'Spatial', views: [['/api/spatial/tables', 'Tables']],
      commands: [['/api/spatial/create-index', 'Create index', ['table', 'column']],
                 ['/api/spatial/query', 'Query', ['distance', 'table']]]},
    'graph': {title: 'Graph', views: [['/api/graph/list', 'Graphs']],
      commands: [['/api/graph/query', 'Run query', ['query']],
                 ['/api/graph/shortest-path', 'Shortest path', ['from', 'to'], refused]]},
    'queues': {title: 'Queues', views: [['/api/queues', 'Queues'], ['sql:SELECT * FROM kiv_queue_tables', 'Queue tables']],
      commands: [['/api/queues/create', 'Create queue table', ['name']],
                 ['/api/queues/create-queue', 'Create queue', ['name', 'queue_table']],
                 ['/api/queues/start', 'Start', ['name']],
                 ['/api/queues/stop', 'Stop', ['name']], ['/api/queues/drop', 'Drop', ['name'], refused],
                 ['/api/queues/enqueue', 'Enqueue', ['queue', 'payload']],
                 ['/api/queues/dequeue', 'Dequeue', ['queue']]]},
    'inmemory': {title: 'In-Memory', views: [['/api/inmemory/stats', 'Memory areas'], ['/api/inmemory/segments', 'Segments']],
      commands: [['/api/inmemory/enable', 'Enable', ['table']], ['/api/inmemory/disable', 'Disable', ['table']],
                 ['/api/inmemory/repopulate', 'Repopulate', ['table']]]},
    'connections': {title: 'Connections', views: [['/api/broker/status', 'Sessions']],
      commands: [['/api/broker/kill-session', 'Kill session', ['sid']]]},
    'autorest': {title: 'REST APIs', views: [['/api/autorest/tables', 'Tables']],
      commands: [['/api/autorest/enable', 'Enable', ['table']],
                 ['/api/autorest/disable', 'Disable', ['table'], refused]]},
    'editions': {title: 'Editions', views: [['/api/editions', 'Editions']],
      commands: [['/api/editions/create', 'Create', ['name']], ['/api/editions/drop', 'Drop', ['name']],
                 ['/api/editions/set-default', 'Set default', ['name'], refused]]},
    'plsql': {title: 'PL/SQL', views: [['/api/plsql/packages', 'Procedures and packages']],
      commands: [['/api/plsql/compile', 'Compile', ['name'], refused], ['/api/plsql/drop', 'Drop', ['name']]]},
    'pdb': {title: 'Databases', views: [['sql:SHOW DATABASES', 'Databases'], ['/api/pdb/list', 'Pluggable databases']],
      commands: [['/api/pdb/create', 'Create', ['name', 'admin_user', 'password']],
                 ['/api/pdb/open', 'Open', ['name']], ['/api/pdb/close', 'Close', ['name']],
                 ['/api/pdb/clone', 'Clone', ['target', 'source']], ['/api/pdb/plug', 'Plug', ['name', 'path']],
                 ['/api/pdb/unplug', 'Unplug', ['name', 'path']], ['/api/pdb/drop', 'Drop', ['name']]]},
    'cluster': {title: 'Cluster', views: [['/api/cluster/distributed', 'Distributed tables'], ['/api/cluster/nodes', 'Nodes']],
      commands: [['/api/cluster/add-node', 'Add node', ['host', 'port']],
                 ['/api/cluster/remove-node', 'Remove node', ['node_id'], null, ['id or host:port as added']],
                 ['/api/cluster/rebalance', 'Rebalance', [], refused]]},
    'resources': {title: 'Resources', views: [['/api/resource-manager', 'Plans']],
      commands: [['/api/resource-manager/plan', 'Create plan', ['name']],
                 ['/api/resource-manager/group', 'Create group', ['name'], refused],
                 ['/api/resource-manager/mapping', 'Map user', ['user', 'group'], refused],
                 ['/api/resource-manager/kill', 'Kill session', ['sid']]]}
  };

  // Tables and relationships.
  var schema = {tables: [], foreign_keys: []};
  function loadSchema() {
    return apiGet('/api/tables').then(function (r) { if (!r.error) schema = r; return schema; });
  }
  function showTable(name) {
    var table = schema.tables.filter(function (t) { return t.name === name; })[0];
    if (!table) return;
    $('tables-detail-title').textContent = table.name;
    grid('tables-detail', ['Column', 'Type', 'Nullable', 'Constraint'], table.columns.map(function (c) {
      var kinds = ['', 'NOT NULL', 'UNIQUE', 'PRIMARY KEY'];
      return [c.name, c.type, c.nullable ? 'yes' : 'no',
              c.constraint in kinds ? kinds[c.constraint] : String(c.constraint)];
    }));
    $('tables-rows').innerHTML = '';
  }
  loaders['tables'] = function () {
    loadSchema().then(function () {
      $('tables-list').innerHTML = '<tr><th>Table</th><th>Rows</th><th>Columns</th><th></th></tr>' +
        schema.tables.map(function (t, i) {
          return '<tr><td><a data-show="' + i + '">' + esc(t.name) + '</a></td><td>' + esc(t.row_count) +
            '</td><td>' + esc(t.col_count) + '</td><td><button class="plain" data-query="' + i +
            '">Query</button> <button class="plain" data-drop="' + i + '">Drop</button></td></tr>';
        }).join('');
    });
  };
  $('tables-reload').addEventListener('click', loaders['tables']);
  $('tables-list').addEventListener('click', function (e) {
    var t = e.target, i;
    if ((i = t.getAttribute('data-show')) !== null) showTable(schema.tables[i].name);
    if ((i = t.getAttribute('data-query')) !== null) {
      showTable(schema.tables[i].name);
      sql('SELECT * FROM ' + quoteName(schema.tables[i].name) + ' LIMIT 100').then(function (r) {
        if (r.columns) grid('tables-rows', r.columns.map(function (c) { return c.name; }), r.rows);
      });
    }
    if ((i = t.getAttribute('data-drop')) !== null &&
        window.confirm('Drop table ' + schema.tables[i].name + '?')) {
      sql('DROP TABLE ' + quoteName(schema.tables[i].name)).then(loaders['tables']);
    }
  });
  loaders['relationships'] = function () {
    loadSchema().then(function () {
      grid('fk-list', ['Name', 'Child', 'Parent', 'On delete'], schema.foreign_keys.map(function (f) {
        return [f.name, f.child_table + '(' + f.child_columns.join(', ') + ')',
                f.parent_table + '(' + f.parent_columns.join(', ') + ')', f.on_delete];
      }));
    });
  };
  $('fk-create').addEventListener('click', function () {
    var child = $('fk-child').value.split('.'), parent = $('fk-parent').value.split('.');
    if (child.length !== 2 || parent.length !== 2) { toast('Write table.column on both sides', 'error'); return; }
    sql('ALTER TABLE ' + quoteName(child[0]) + ' ADD CONSTRAINT ' +
        quoteName('fk_' + child[0] + '_' + child[1]) + ' FOREIGN KEY (' + quoteName(child[1]) +
        ') REFERENCES ' + quoteName(parent[0]) + '(' + quoteName(parent[1]) + ') ON DELETE ' +
        $('fk-action').value).then(loaders['relationships']);
  });

  // Procedures and functions.
  var routines = [];
  loaders['procedures'] = function () {
    apiGet('/api/procedures').then(function (r) {
      routines = r.procedures || [];
      $('proc-list').innerHTML = '<tr><th>Name</th><th>Kind</th><th>Parameters</th><th></th></tr>' +
        routines.map(function (p, i) {
          return '<tr><td><a data-load="' + i + '">' + esc(p.name) + '</a></td><td>' +
            (p.is_function ? 'function' : 'procedure') + '</td><td>' + esc(p.params) +
            '</td><td><button class="plain" data-drop="' + i + '">Drop</button></td></tr>';
        }).join('');
    });
  };
  $('proc-list').addEventListener('click', function (e) {
    var i;
    if ((i = e.target.getAttribute('data-load')) !== null) $('proc-source').value = routines[i].source;
    if ((i = e.target.getAttribute('data-drop')) !== null) {
      var p = routines[i];
      sql('DROP ' + (p.is_function ? 'FUNCTION ' : 'PROCEDURE ') + quoteName(p.name))
        .then(loaders['procedures']);
    }
  });
  $('proc-run').addEventListener('click', function () {
    sql($('proc-source').value).then(loaders['procedures']);
  });

  // Import.
  $('mig-file').addEventListener('change', function () {
    var file = $('mig-file').files[0];
    if (file) file.text().then(function (text) { $('mig-content').value = text; });
  });
  function migrationBody() {
    return {source: $('mig-source').value, content: $('mig-content').value,
            table_name: $('mig-table').value || 'imported_data'};
  }
  $('mig-preview').addEventListener('click', function () {
    apiPost('/api/migrate/parse', migrationBody()).then(function (r) {
      if (r.error) { toast(r.error, 'error'); return; }
      $('mig-summary').innerHTML = '<p>' + esc(r.total_statements) + ' statements: ' + esc(r.creates) +
        ' tables, ' + esc(r.inserts) + ' rows, ' + esc(r.alters) + ' constraints, ' + esc(r.sequences) +
        ' sequences, ' + esc(r.ignored) + ' ignored.</p>' + r.tables.map(function (t) {
          return '<p><b>' + esc(t.name) + '</b>: ' + t.columns.map(function (c) {
            return esc(c.name + ' ' + c.type);
          }).join(', ') + '</p>';
        }).join('') + r.warnings.map(function (w) { return '<p>' + esc(w) + '</p>'; }).join('');
      grid('mig-statements', ['Kind', 'Table', 'Statement'], r.statements.slice(0, 200).map(function (st) {
        return [st.kind, st.table, st.sql];
      }));
    });
  });
  $('mig-import').addEventListener('click', function () {
    apiPost('/api/migrate/execute', migrationBody()).then(function (r) {
      if (r.error) { toast(r.error, 'error'); return; }
      $('mig-summary').innerHTML = '<p>' + esc(r.succeeded) + ' of ' + esc(r.total) + ' statements succeeded, ' +
        esc(r.failed) + ' failed.</p>' + r.errors.map(function (x) { return '<p>' + esc(x) + '</p>'; }).join('');
      toast(r.failed ? 'Imported with ' + r.failed + ' failures' : 'Imported', r.failed ? 'error' : 'success');
    });
  });

  // Saved reports.
  var reports = [], lastReport = null;
  loaders['reports'] = function () {
    apiGet('/api/reports').then(function (r) {
      reports = r.reports || [];
      $('report-list').innerHTML = '<tr><th>Report</th><th>Layout</th><th>Query</th></tr>' +
        reports.map(function (x, i) {
          return '<tr><td><a data-edit="' + i + '">' + esc(x.name) + '</a></td><td>' + esc(x.layout) +
            '</td><td>' + esc(x.query_sql) + '</td></tr>';
        }).join('');
    });
  };
  $('report-list').addEventListener('click', function (e) {
    var i = e.target.getAttribute('data-edit');
    if (i === null) return;
    $('report-name').value = reports[i].name;
    $('report-sql').value = reports[i].query_sql;
    $('report-layout').value = reports[i].layout || 'default';
  });
  $('report-save').addEventListener('click', function () {
    apiPost('/api/reports', {name: $('report-name').value, query_sql: $('report-sql').value,
                             layout: $('report-layout').value}).then(function (r) {
      answered(r, loaders['reports']);
    });
  });
  $('report-run').addEventListener('click', function () {
    sql($('report-sql').value).then(function (r) {
      if (!r.columns) return;
      lastReport = r;
      grid('report-grid', r.columns.map(function (c) { return c.name; }), r.rows);
    });
  });
  function reportName() { return ($('report-name').value || 'report').replace(/[^A-Za-z0-9_-]/g, '_'); }
  $('report-csv').addEventListener('click', function () {
    if (!lastReport) { toast('Run the report first', 'error'); return; }
    function cell(v) {
      if (v === null) return '';
      var t = String(v);
      return /[",\n\r]/.test(t) ? '"' + t.replace(/"/g, '""') + '"' : t;
    }
    var lines = [lastReport.columns.map(function (c) { return cell(c.name); }).join(',')];
    lastReport.rows.forEach(function (row) { lines.push(row.map(cell).join(',')); });
    download(reportName() + '.csv', 'text/csv', lines.join('\n') + '\n');
  });
  $('report-html').addEventListener('click', function () {
    if (!lastReport) { toast('Run the report first', 'error'); return; }
    download(reportName() + '.html', 'text/html', '<!DOCTYPE html><meta charset="utf-8"><title>' +
      esc($('report-name').value) + '</title><table border="1">' + $('report-grid').innerHTML + '</table>');
  });

  // The package builder: the script arrives as a download.
  loaders['installer'] = function () {
    apiGet('/api/emit/platforms').then(function (list) {
      if (Array.isArray(list)) {
        $('pkg-platform').innerHTML = list.map(function (p) { return '<option>' + esc(p) + '</option>'; }).join('');
        $('pkg-platform').value = 'linux-generic';
      }
    });
    Promise.all([apiGet('/api/tables'), apiGet('/api/procedures')]).then(function (r) {
      $('pkg-summary').textContent = (r[0].tables || []).length + ' tables, ' +
        (r[1].procedures || []).length + ' procedures and functions in this database.';
    });
  };
  $('pkg-build').addEventListener('click', function () {
    var body = {product_name: $('pkg-product').value || 'myapp', platform: $('pkg-platform').value || 'linux-generic',
                include_schema: String($('pkg-schema').checked), include_procedures: String($('pkg-procedures').checked),
                include_views: String($('pkg-views').checked), include_seed_data: String($('pkg-seed').checked)};
    fetch('/api/installer/build', {method: 'POST', credentials: 'same-origin',
                                   headers: {'Content-Type': 'application/json'}, body: JSON.stringify(body)})
      .then(function (r) {
        if (!r.ok) throw new Error('status ' + r.status);
        var disposition = r.headers.get('Content-Disposition') || '';
        var match = /filename="([^"]*)"/.exec(disposition);
        return r.text().then(function (text) { download(match ? match[1] : 'package.kivpkg.sql', 'application/sql', text); });
      }).then(function () { toast('Package built'); }, function (e) { toast('Build failed: ' + e.message, 'error'); });
  });

  // Support tickets.
  loaders['support'] = function () {
    apiGet('/api/support/tickets').then(function (r) {
      if (r.ok) grid('ticket-list', ['Ticket', 'Subject', 'Priority', 'Status', 'SLA', 'Created', 'Reply'], r.rows);
      else if (r.error) toast(r.error, 'error');
    });
  };
  $('ticket-submit').addEventListener('click', function () {
    apiPost('/api/support/ticket', {subject: $('ticket-subject').value, description: $('ticket-description').value,
                                    priority: $('ticket-priority').value,
                                    auto_diag: String($('ticket-diag').checked)}).then(function (r) {
      answered(r, loaders['support']);
    });
  });

  // Offline updates.
  loaders['updates'] = function () {
    apiGet('/api/update/check').then(function (r) {
      if (r.error) { toast(r.error, 'error'); return; }
      $('update-info').innerHTML = [['Running version', r.current_version], ['Latest version', r.latest_version],
        ['Update directory', r.update_dir], ['Rollback copy', r.rollback_available ? 'yes' : 'no']].map(function (f) {
          return '<dt>' + esc(f[0]) + '</dt><dd>' + esc(f[1]) + '</dd>';
        }).join('');
      $('update-list').innerHTML = '<tr><th>Archive</th><th>Bytes</th><th></th></tr>' +
        r.offline_updates.map(function (u) {
          return '<tr><td>' + esc(u.filename) + '</td><td>' + esc(u.size) +
            '</td><td><button class="plain" data-apply="' + esc(u.filename) + '">Apply</button></td></tr>';
        }).join('');
    });
  };
  $('update-list').addEventListener('click', function (e) {
    var name = e.target.getAttribute('data-apply');
    if (name === null || !window.confirm('Apply ' + name + '?')) return;
    apiPost('/api/update/apply', {filename: name}).then(function (r) {
      answered(r, loaders['updates']);
    });
  });

  // Feature screens: the views they read and a small form per command.
  // One list of a feature screen under its label: a view route's columns and rows, or a
  // statement's ("sql:" before it) run through the SQL route.
  function viewRows(source) {
    if (source.indexOf('sql:') !== 0) return apiGet(source);
    return apiPost('/api/sql', {sql: source.slice(4)}).then(function (r) {
      if (r.error || !r.ok) return {error: r.error || r.message};
      return {columns: r.columns.map(function (c) { return c.name; }), rows: r.rows, total: r.rows.length};
    });
  }
  // Times the engine's views give in Unix seconds (a session's LOGON_TIME, the instance's
  // STARTUP_TIME) read as dates, as the other screens show them.
  function datedCells(columns, rows) {
    var times = columns.map(function (c) { return /_TIME$/i.test(c); });
    return rows.map(function (row) {
      return row.map(function (cell, i) { return times[i] && /^\d{9,}$/.test(cell) ? studio.when(cell) : cell; });
    });
  }
  function renderView(box, view) {
    viewRows(view[0]).then(function (r) {
      if (r.error) { box.textContent = r.error; return; }
      box.innerHTML = '<h3>' + esc(view[1]) + ' (' + esc(r.total) + ')</h3><div class="grid-wrap"><table></table></div>';
      box.querySelector('table').id = 'view-' + view[0].replace(/[^A-Za-z0-9]/g, '-');
      grid(box.querySelector('table').id, r.columns, datedCells(r.columns, r.rows));
    });
  }
  function addFeatureScreen(key) {
    var f = features[key];
    var html = f.views.map(function () { return '<div class="feature-view"></div>'; }).join('') +
      '<h3>Commands</h3>' + f.commands.map(function (c, i) {
        // A field's placeholder is its name unless the command gives a hint for it.
        return '<div class="row">' + c[2].map(function (field, k) {
          var hint = (c[4] || [])[k] || field;
          return '<input data-field="' + esc(field) + '" placeholder="' + esc(hint) + '"' + (c[3] ? ' disabled' : '') + '>';
        }).join('') + '<button data-command="' + i + '"' + (c[3] ? ' disabled' : '') + '>' + esc(c[1]) + '</button>' +
          '<span class="command-outcome' + (c[3] ? ' refused' : '') + '">' + (c[3] ? esc(c[3]) : '') + '</span></div>';
      }).join('');
    var section = studio.addScreen('feature-' + key, f.title, html, refresh);
    function refresh() {
      section.querySelectorAll('.feature-view').forEach(function (box, i) { renderView(box, f.views[i]); });
    }
    section.addEventListener('click', function (e) {
      var i = e.target.getAttribute('data-command');
      if (i === null || e.target.disabled) return;
      var body = {};
      e.target.parentNode.querySelectorAll('[data-field]').forEach(function (input) {
        body[input.getAttribute('data-field')] = input.value;
      });
      var outcome = e.target.parentNode.querySelector('.command-outcome');
      apiPost(f.commands[i][0], body).then(function (r) {
        // The engine's answer stays beside the button: a refusal in red, as an error.
        outcome.textContent = r.ok ? r.message : (r.error || 'Failed');
        outcome.className = 'command-outcome ' + (r.ok ? 'succeeded' : 'failed');
        if (r.ok) { toast(r.message); refresh(); } else toast(r.error || 'Failed', 'error');
      });
    });
  }

  // The sidebar: three headed groups before "Log out". The data and service screens' elements
  // are in this file's markup; the feature screens are built from their table.
  function addScreens(heading, screens) {
    studio.addHeading(heading);
    screens.forEach(function (item) {
      studio.addScreen(item[0], item[1], null, loaders[item[0]] || studio.screenLoaders[item[0]]);
    });
  }
  addScreens('Data', [['tables', 'Tables'], ['relationships', 'Relationships'],
                      ['procedures', 'Procedures'], ['forms', 'Forms'], ['reports', 'Reports'],
                      ['migration', 'Migration'], ['installer', 'Installer']]);
  studio.addHeading('Features');
  Object.keys(features).forEach(addFeatureScreen);
  addScreens('Service', [['support', 'Support Tickets'], ['updates', 'Offline Updates']]);
})();
</script>
)HTML";

}  // namespace

// The view covers static storage and holds a fragment, not a document. The page that takes it in
// must have put the Forms loader in studio.screenLoaders beforehand: addScreens looks each loader
// up once, while the script loads, and would hand addScreen undefined for one registered later. A
// feature view's source decides how it is read: "sql:SHOW DATABASES" loses its first four
// characters and is posted to /api/sql as SHOW DATABASES, with the total counted from the rows,
// while any other source goes to apiGet and its route must answer columns, rows and total itself.
std::string_view studio_feature_screens_html() { return kFeatureScreens; }

}  // namespace qorkiv
