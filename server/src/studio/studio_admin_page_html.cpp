// The console page's administration screens: users and roles, privileges, the audit trail and
// policies, the job scheduler, backups and recovery, and the settings figures. One script that
// registers each screen with the page (window.studioConsole.addScreen).
#include "studio/studio_page.h"

namespace qorkiv {

namespace {

// Holds the markup and script of the administration screens as one constant text, the same for
// each request; the figures are fetched by the browser afterwards. The script takes its helpers
// from window.studioConsole and adds buttons to the dashboard, so both must exist before it runs.
// Each screen is registered with its markup and a loader that fetches JSON and redraws the lists.
// Most buttons post a change, show the outcome through report and call the loader again, so what
// is displayed comes from the server rather than from what was typed.
constexpr std::string_view kAdminScreens = R"HTML(<script>
(function () {
  'use strict';
  var c = window.studioConsole;
  var esc = c.esc;
  function $(id) { return document.getElementById(id); }
  function val(id) { return $(id).value.trim(); }
  // A name exactly as typed, blanks included: it is matched against stored names or made as it is.
  function typed(id) { return $(id).value; }
  // A reply with ok false or an error member is shown as an error toast; true when it succeeded.
  function report(r, success) {
    if (r && (r.ok === false || r.error)) { c.toast(r.error || r.message || 'Failed', 'error'); return false; }
    c.toast(success || (r && r.message) || 'Done');
    return true;
  }
  var quoteName = c.quoteName, literal = c.quoteText;
  function fields(pairs) {
    return '<dl>' + pairs.map(function (p) {
      return '<dt>' + esc(p[0]) + '</dt><dd>' + esc(p[1]) + '</dd>';
    }).join('') + '</dl>';
  }
  function bool(b) { return b ? 'yes' : 'no'; }

  // The administration screens sit under the sidebar's Administration heading, after System Info;
  // the Backup and Settings screens under Database, beside the dashboard.
  c.addHeading('Administration');

  // Users & Roles: the engine's roles, one user's detail, CREATE and DROP through the SQL route.
  // What the screens cannot change is said where a user is made or a privilege granted.
  var loginsAsAdmin = 'Users are recorded, but in this version every login runs as the administrator: ' +
    'a new user\'s own password does not log in, and "Login: yes" only says what the role records.';
  var grantsDecideNothing = 'Privileges are recorded and listed, but in this version grants decide nothing: ' +
    'every login runs as the administrator, who may do everything.';
  function loadUsers() {
    c.apiGet('/api/users').then(function (users) {
      c.table('users-list', ['Name', 'Type', 'Superuser', 'Login', 'Create DB', 'Create role', 'Valid until'],
        (Array.isArray(users) ? users : []).map(function (u) {
          return [u.name, u.type, bool(u.superuser), bool(u.can_login), bool(u.can_create_db),
                  bool(u.can_create_role), u.valid_until];
        }));
    });
  }
  function showUser(name, target) {
    c.apiGet('/api/users/' + encodeURIComponent(name) + '/detail').then(function (d) {
      if (!d.ok) { $(target).innerHTML = esc(d.error || 'Not found'); return; }
      $(target).innerHTML = fields([['Name', d.user.name], ['Superuser', bool(d.user.superuser)],
          ['Login', bool(d.user.can_login)], ['Valid until', d.user.valid_until]]) +
        '<h3>Table privileges</h3><table>' + d.privileges.map(function (p) {
          return '<tr><td>' + esc(p.table) + '</td><td>' + esc(p.privilege) + '</td></tr>';
        }).join('') + '</table>';
    });
  }
  c.addScreen('admin-users', 'Users & Roles',
    '<div class="row"><input id="user-name" placeholder="name"><input id="user-password" type="password" placeholder="password">' +
    '<button id="user-create">Create user</button><button class="plain" id="user-drop">Drop</button>' +
    '<button class="plain" id="user-show">Details</button></div>' +
    '<p class="note" id="users-note">' + esc(loginsAsAdmin) + '</p>' +
    '<div class="grid-wrap"><table id="users-list"></table></div><div id="user-detail"></div>', loadUsers);
  // The name is kept as typed (quoted), so Details finds the user Create made.
  $('user-create').addEventListener('click', function () {
    var name = typed('user-name');
    if (!name) { c.toast('Enter the user name', 'error'); return; }
    c.apiPost('/api/sql', {sql: 'CREATE USER ' + quoteName(name) + ' WITH PASSWORD ' + literal($('user-password').value)})
      .then(function (r) { if (report(r)) loadUsers(); });
  });
  // Only a user listed under exactly that name is dropped; a look-alike differing in case is not.
  $('user-drop').addEventListener('click', function () {
    var name = typed('user-name');
    if (!name) { c.toast('Enter the user name', 'error'); return; }
    c.apiGet('/api/users').then(function (users) {
      var stored = c.storedName('user', name, (Array.isArray(users) ? users : []).map(function (u) { return u.name; }));
      if (stored === null || !confirm('Drop user ' + stored + '?')) return;
      c.apiPost('/api/sql', {sql: 'DROP USER ' + quoteName(stored)}).then(function (r) { if (report(r)) loadUsers(); });
    });
  });
  $('user-show').addEventListener('click', function () { showUser(typed('user-name'), 'user-detail'); });

  // Privileges: GRANT and REVOKE of one privilege on one table, through the privileges route.
  function loadPrivileges() {
    c.apiGet('/api/users').then(function (users) {
      $('priv-user').innerHTML = (Array.isArray(users) ? users : []).map(function (u) {
        return '<option>' + esc(u.name) + '</option>';
      }).join('');
      if ($('priv-user').value) showUser($('priv-user').value, 'priv-detail');
    });
    c.apiGet('/api/tables').then(function (t) {
      var names = (Array.isArray(t) ? t : (t.tables || [])).map(function (x) { return x.name || x; });
      $('priv-tables').innerHTML = names.map(function (n) { return '<option value="' + esc(n) + '">'; }).join('');
    });
  }
  function changePrivilege(kind) {
    var user = $('priv-user').value, body = {};
    body[kind] = [{table: typed('priv-table'), priv: $('priv-kind').value}];
    c.apiPost('/api/users/' + encodeURIComponent(user) + '/privileges', body).then(function (r) {
      var d = (r.details || [])[0];
      if (d) report(d.ok ? {message: d.msg} : {ok: false, error: d.msg}); else report(r, 'Nothing to apply');
      showUser(user, 'priv-detail');
    });
  }
  c.addScreen('admin-privs', 'Privileges',
    '<div class="row"><select id="priv-user"></select><input id="priv-table" list="priv-tables" placeholder="table">' +
    '<datalist id="priv-tables"></datalist><select id="priv-kind"><option>SELECT</option><option>INSERT</option>' +
    '<option>UPDATE</option><option>DELETE</option><option>ALL</option></select>' +
    '<button id="priv-grant">Grant</button><button class="plain" id="priv-revoke">Revoke</button></div>' +
    '<p class="note" id="privs-note">' + esc(grantsDecideNothing) + '</p>' +
    '<div id="priv-detail"></div>', loadPrivileges);
  $('priv-grant').addEventListener('click', function () { changePrivilege('grants'); });
  $('priv-revoke').addEventListener('click', function () { changePrivilege('revokes'); });
  $('priv-user').addEventListener('change', function () { showUser($('priv-user').value, 'priv-detail'); });

  var noAuditEntries = 'No statement records audit entries in this version.';
  // Audit Trail: filtered entries, at most 200 shown, and the export in either format.
  function auditQuery() {
    var parts = ['limit=200'];
    ['user', 'from', 'to', 'action'].forEach(function (k) {
      var v = val('audit-' + k);
      if (v) parts.push(k + '=' + encodeURIComponent(v).replace(/%27/g, "'"));
    });
    return parts.join('&');
  }
  function loadAudit() {
    c.apiGet('/api/users').then(function (users) {
      $('audit-users').innerHTML = (Array.isArray(users) ? users : []).map(function (u) {
        return '<option value="' + esc(u.name) + '">';
      }).join('');
    });
    c.apiGet('/api/audit?' + auditQuery()).then(function (r) {
      var entries = (r.entries || []).slice(0, 200);
      // An empty trail is no sign that nothing happened: nothing writes to it.
      $('audit-entries').style.display = entries.length ? '' : 'none';
      c.table('audit-entries', ['Time', 'User', 'Action', 'Object', 'Statement', 'Status'],
        entries.map(function (e) {
          return [c.when(e.timestamp), e.user, e.action, e.object, e.sql, e.status];
        }));
    });
  }
  c.addScreen('admin-audit', 'Audit Trail',
    '<div class="row"><input id="audit-user" list="audit-users" placeholder="user"><datalist id="audit-users"></datalist>' +
    '<input id="audit-from" placeholder="from"><input id="audit-to" placeholder="to">' +
    '<input id="audit-action" placeholder="action"><button id="audit-search">Search</button>' +
    '<button class="plain" id="audit-csv">Export CSV</button><button class="plain" id="audit-json">Export JSON</button></div>' +
    '<p class="note" id="audit-note">' + esc(noAuditEntries) + ' The trail stays empty whatever policies are enabled.</p>' +
    '<div class="grid-wrap"><table id="audit-entries"></table></div>', loadAudit);
  $('audit-search').addEventListener('click', loadAudit);
  $('audit-csv').addEventListener('click', function () {
    window.location.href = '/api/audit/export?format=csv&' + auditQuery();
  });
  $('audit-json').addEventListener('click', function () {
    window.open('/api/audit/export?format=json&' + auditQuery());
  });

  // Audit Policies: list, create, switch on or off, drop.
  function loadPolicies() {
    c.apiGet('/api/audit/policies').then(function (r) {
      $('policy-list').innerHTML = '<tr><th>Name</th><th>Actions</th><th>Enabled</th><th></th></tr>' +
        (r.policies || []).map(function (p) {
          return '<tr><td>' + esc(p.name) + '</td><td>' + esc(p.actions.join(', ')) + '</td><td>' +
            bool(p.enabled) + '</td><td><button class="plain" data-toggle="' + esc(p.name) + '" data-on="' +
            (p.enabled ? '' : 'on') + '">' + (p.enabled ? 'Disable' : 'Enable') +
            '</button> <button class="plain" data-drop="' + esc(p.name) + '">Drop</button></td></tr>';
        }).join('');
    });
  }
  c.addScreen('admin-audit-policy', 'Audit Policies',
    '<div class="row"><input id="policy-name" placeholder="policy name"><input id="policy-actions" placeholder="actions (ALL)">' +
    '<button id="policy-create">Create</button></div><table id="policy-list"></table>' +
    '<p class="note">Policies are kept, switched and dropped here; ' + esc(noAuditEntries.toLowerCase()) + '</p>',
    loadPolicies);
  $('policy-create').addEventListener('click', function () {
    c.apiPost('/api/audit/policies', {name: typed('policy-name'), actions: val('policy-actions')})
      .then(function (r) { if (report(r)) loadPolicies(); });
  });
  $('policy-list').addEventListener('click', function (e) {
    var t = e.target, name = t.getAttribute('data-toggle');
    if (name !== null) {
      c.apiPost('/api/audit/policies/toggle', {name: name, enabled: t.getAttribute('data-on') === 'on'})
        .then(function (r) { report(r); loadPolicies(); });
    } else if ((name = t.getAttribute('data-drop')) !== null && confirm('Drop policy ' + name + '?')) {
      c.apiPost('/api/audit/policies/drop', {name: name}).then(function (r) { report(r); loadPolicies(); });
    }
  });

  // Job Scheduler: jobs with run and drop, creation, and the run history.
  function loadJobs() {
    c.apiGet('/api/scheduler/jobs').then(function (r) {
      $('job-list').innerHTML = '<tr><th>Name</th><th>Action</th><th>Interval (s)</th><th>Enabled</th><th></th></tr>' +
        (r.jobs || []).map(function (j) {
          return '<tr><td>' + esc(j.name) + '</td><td>' + esc(j.action) + '</td><td>' + esc(j.interval) +
            '</td><td>' + esc(j.enabled) + '</td><td><button class="plain" data-run="' + esc(j.name) +
            '">Run</button> <button class="plain" data-switch="' + esc(j.name) + '" data-to="' +
            (j.enabled === 'Y' ? 'disable' : 'enable') + '">' + (j.enabled === 'Y' ? 'Disable' : 'Enable') +
            '</button> <button class="plain" data-drop="' + esc(j.name) + '">Drop</button></td></tr>';
        }).join('');
    });
    c.apiGet('/api/scheduler/history').then(function (r) {
      c.table('job-history', ['Job', 'Status', 'Time', 'Message'], (r.history || []).map(function (h) {
        return [h.job, h.status, c.when(h.ts), h.msg];
      }));
    });
  }
  c.addScreen('admin-scheduler', 'Job Scheduler',
    '<div class="row"><input id="job-name" placeholder="job name">' +
    '<input id="job-interval" placeholder="HOURLY, DAILY, MINUTELY or EVERY MINUTE" size="34">' +
    '<input id="job-action" placeholder="statement (SELECT 1)" size="40"><button id="job-create">Create</button></div>' +
    '<table id="job-list"></table><h3>History</h3><div class="grid-wrap"><table id="job-history"></table></div>', loadJobs);
  $('job-create').addEventListener('click', function () {
    var body = {name: typed('job-name')};
    if (val('job-interval')) body.interval = val('job-interval');
    if (val('job-action')) body.action = val('job-action');
    c.apiPost('/api/scheduler/jobs', body).then(function (r) { if (report(r)) loadJobs(); });
  });
  $('job-list').addEventListener('click', function (e) {
    var run = e.target.getAttribute('data-run'), drop = e.target.getAttribute('data-drop');
    var flip = e.target.getAttribute('data-switch');
    if (run !== null) c.apiPost('/api/scheduler/jobs/run', {name: run}).then(function (r) { report(r); loadJobs(); });
    if (flip !== null) {
      c.apiPost('/api/scheduler/' + e.target.getAttribute('data-to'), {name: flip})
        .then(function (r) { report(r); loadJobs(); });
    }
    if (drop !== null && confirm('Drop job ' + drop + '?')) {
      c.apiPost('/api/scheduler/jobs/drop', {name: drop}).then(function (r) { report(r); loadJobs(); });
    }
  });

  // Active Sessions: the engine's sessions, and the engine's answer to ending one.
  function loadSessions() {
    c.apiGet('/api/sessions').then(function (r) {
      $('session-list').innerHTML = '<tr><th>#</th><th>User</th><th>Status</th><th>Statement</th><th>Connected (s)</th><th></th></tr>' +
        (r.sessions || []).map(function (s) {
          return '<tr><td>' + esc(s.sid) + '</td><td>' + esc(s.user) + '</td><td>' + esc(s.status) + '</td><td>' +
            esc(s.current_sql) + '</td><td>' + esc(s.elapsed) + '</td><td><button class="plain" data-kill="' +
            esc(s.sid) + '">End</button></td></tr>';
        }).join('');
    });
  }
  c.addScreen('admin-sessions', 'Active Sessions',
    '<div class="row"><button class="plain" id="sessions-reload">Reload</button></div><table id="session-list"></table>',
    loadSessions);
  $('sessions-reload').addEventListener('click', loadSessions);
  $('session-list').addEventListener('click', function (e) {
    var sid = e.target.getAttribute('data-kill');
    if (sid === null || !confirm('End session ' + sid + '?')) return;
    c.apiPost('/api/sessions/kill', {sid: sid}).then(function (r) { report(r); loadSessions(); });
  });

  // QOR-EYE Perf: the engine's sessions and slow statements.
  c.addScreen('admin-perf', 'QOR-EYE Perf',
    '<div class="cards" id="perf-cards"></div><h3>Slow statements</h3><div class="grid-wrap"><table id="perf-slow"></table></div>',
    function () {
      c.apiGet('/api/performance').then(function (p) {
        $('perf-cards').innerHTML = c.card('Active sessions', p.active_sessions) +
          c.card('Statements per second', p.qps) + c.card('Average latency (ms)', p.avg_latency_ms);
        c.table('perf-slow', ['Last run', 'Statement', 'ms', 'User'], (p.slow_queries || []).map(function (q) {
          return [c.when(q.time), q.sql, q.ms, q.user];
        }));
      });
    });

  // Backup and checkpoint buttons, shared by the two backup screens.
  function backupNow(after) {
    c.apiPost('/api/backup').then(function (r) {
      if (report(r, r.ok ? 'Backup created: ' + r.path + ' (' + r.bytes + ' bytes)' : '') && after) after();
    });
  }
  function checkpointNow() { c.apiPost('/api/checkpoint').then(function (r) { report(r); }); }
  var buttons = '<div class="row"><button data-backup>Backup now</button>' +
    '<button class="plain" data-checkpoint>Checkpoint</button></div>';
  function wire(screen, after) {
    screen.querySelector('[data-backup]').addEventListener('click', function () { backupNow(after); });
    screen.querySelector('[data-checkpoint]').addEventListener('click', checkpointNow);
  }
  // The dashboard's quick actions and statement counters: statements run, one each whatever
  // number of rows it touched.
  var dashboardRow = document.querySelector('#screen-dashboard .row');
  dashboardRow.insertAdjacentHTML('beforeend', '<button class="plain" data-backup>Backup Now</button>' +
    '<button class="plain" data-checkpoint>Checkpoint</button>');
  wire(document.getElementById('screen-dashboard'));
  var counters = document.createElement('div');
  counters.className = 'cards';
  counters.id = 'dash-counters';
  counters.style.marginTop = '14px';
  dashboardRow.parentNode.insertBefore(counters, dashboardRow);
  function loadCounters() {
    c.apiGet('/api/stats').then(function (s) {
      counters.innerHTML = [['INSERT statements', s.total_inserts], ['SELECT statements', s.total_selects],
        ['UPDATE statements', s.total_updates], ['DELETE statements', s.total_deletes]]
        .map(function (p) { return c.card(p[0], p[1]); }).join('');
    });
  }
  document.querySelector('#sidebar a[data-screen="dashboard"]').addEventListener('click', loadCounters);
  loadCounters();

  c.addHeading('Database');
  wire(c.addScreen('backup', 'Backup', buttons +
    '<p>Backups are written to the data directory\'s backups folder.</p>', function () {}));

  // Backup & Recovery: the folder's backups, restore from one of them or to a point in time.
  function loadBackups() {
    c.apiGet('/api/backup/history').then(function (r) {
      var list = r.backups || [];
      c.table('backup-list', ['Name', 'Type', 'Bytes', 'Modified', 'Status'], list.map(function (b) {
        return [b.name, b.type, b.size, c.when(b.modified), b.status];
      }));
      notRestored = r.not_restored || [];
      $('restore-losses').textContent = notRestored.length ?
        'A restore does not bring back ' + listed(notRestored) +
        ': the engine keeps them in memory only, and they are gone after it.' : '';
      $('restore-name').innerHTML = list.map(function (b) { return '<option>' + esc(b.name) + '</option>'; }).join('');
    });
  }
  var notRestored = [];
  function listed(items) {
    return items.length < 2 ? items.join('') : items.slice(0, -1).join(', ') + ' and ' + items[items.length - 1];
  }
  c.addHeading('Administration');
  var recovery = c.addScreen('admin-backup', 'Backup & Recovery', buttons +
    '<div class="grid-wrap"><table id="backup-list"></table></div>' +
    '<p class="note" id="restore-losses"></p>' +
    '<div class="row"><select id="restore-name"></select><button id="restore-run">Restore</button></div>' +
    '<div class="row"><input id="pitr-target" placeholder="point in time"><button id="pitr-run">Restore to time</button></div>',
    loadBackups);
  wire(recovery, loadBackups);
  $('restore-run').addEventListener('click', function () {
    var name = $('restore-name').value;
    var losses = notRestored.length ? '\n\nNot restored (gone afterwards): ' + listed(notRestored) + '.' : '';
    if (name && confirm('Replace the database with ' + name + '?' + losses)) {
      c.apiPost('/api/backup/restore', {backup: name}).then(function (r) {
        report(r, r.ok ? r.message + ' — not restored: ' + listed(r.not_restored || []) : '');
      });
    }
  });
  $('pitr-run').addEventListener('click', function () {
    c.apiPost('/api/backup/pitr', {target: val('pitr-target')}).then(function (r) { report(r); });
  });

  // Settings and DB Settings: the server's figures, each from one source: the counters and the
  // version from the summaries, the ports from the ports route (what the server listens on).
  c.addHeading('Database');
  c.addScreen('settings', 'Settings', '<div class="cards" id="settings-cards"></div>' +
    '<h3>Administrator password</h3><div class="row"><input id="pw-old" type="password" placeholder="current password">' +
    '<input id="pw-new" type="password" placeholder="new password (8 characters or more)">' +
    '<input id="pw-again" type="password" placeholder="new password again"><button id="pw-change">Change</button></div>', function () {
    c.apiGet('/api/stats').then(function (s) {
      $('settings-cards').innerHTML = [['Version', s.version], ['Uptime (s)', s.uptime_secs],
        ['Tables', s.table_count], ['Total queries', s.total_queries], ['INSERT statements', s.total_inserts],
        ['SELECT statements', s.total_selects], ['UPDATE statements', s.total_updates],
        ['DELETE statements', s.total_deletes]]
        .map(function (p) { return c.card(p[0], p[1]); }).join('');
    });
  });
  // The new password is the one the server starts with next time; this run keeps the old one.
  $('pw-change').addEventListener('click', function () {
    if ($('pw-new').value !== $('pw-again').value) { c.toast('The new passwords differ', 'error'); return; }
    // Not through apiPost: a wrong current password answers 401, which is no signed-out session.
    fetch('/api/change-password', {method: 'POST', credentials: 'same-origin',
      headers: {'Content-Type': 'application/json'},
      body: JSON.stringify({old_password: $('pw-old').value, new_password: $('pw-new').value})})
      .then(function (r) { return r.json(); })
      .catch(function (e) { return {error: 'Request failed: ' + e}; })
      .then(function (r) {
        if (report(r)) ['pw-old', 'pw-new', 'pw-again'].forEach(function (id) { $(id).value = ''; });
      });
  });
  c.addHeading('Administration');
  c.addScreen('admin-dbsettings', 'DB Settings', '<div id="dbsettings"></div>', function () {
    Promise.all([c.apiGet('/api/settings'), c.apiGet('/api/ports')]).then(function (r) {
      var s = r[0], ports = r[1];
      $('dbsettings').innerHTML = fields([['Version', s.version], ['Uptime (s)', s.uptime_secs],
        ['Tables', s.table_count], ['Queries', s.total_queries], ['Procedures', s.procedure_count],
        ['PostgreSQL port', ports.db_port], ['Console port', ports.studio_port]]);
    });
  });
})();
</script>
)HTML";

}  // namespace

// The view points at a constant that lives as long as the program, so a caller may keep it without
// copying the text.
std::string_view studio_admin_screens_html() { return kAdminScreens; }

}  // namespace qorkiv
