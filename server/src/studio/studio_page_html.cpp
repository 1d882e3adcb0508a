// The console's single page: style sheet and script inline, no external file.
#include <string>

#include "studio/studio_page.h"

namespace qorkiv {

namespace {

// Holds the console's frame, styles and main script, and joins the separately kept screens to them
// as one page, built once and handed out as a view. In the browser, show(id) makes one section
// visible and runs its entry in loaders, which typically fetches JSON through apiGet and writes
// escaped markup into the section. The SQL editor works through runSql instead, which keeps the
// answer in lastResult for the grid, the scrolling window and the CSV export. Other scripts join
// through window.studioConsole, so that object has to be set before they run.
constexpr std::string_view kPageHtml = R"HTML(<!DOCTYPE html>
<html lang="en" data-theme="light">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>VELTRA Studio</title>
<style>
:root{--bg:#f8fafc;--panel:#fff;--text:#0f172a;--muted:#64748b;--line:#e2e8f0;--accent:#1d4ed8;
--side:#0f172a;--side-text:#e2e8f0;--ok:#15803d;--bad:#b91c1c}
[data-theme=dark]{--bg:#0b1120;--panel:#111827;--text:#e5e7eb;--muted:#9ca3af;--line:#1f2937;
--accent:#60a5fa;--side:#030712;--side-text:#d1d5db}
[data-theme=midnight]{--bg:#020617;--panel:#0f172a;--text:#e2e8f0;--muted:#94a3b8;--line:#1e293b;
--accent:#818cf8;--side:#000;--side-text:#c7d2fe}
[data-theme=corporate-blue]{--bg:#eff6ff;--panel:#fff;--accent:#1e40af;--side:#1e3a8a;--side-text:#dbeafe}
[data-theme=corporate-green]{--bg:#f0fdf4;--panel:#fff;--accent:#166534;--side:#14532d;--side-text:#dcfce7}
[data-theme=kivmora-gold]{--bg:#fffbeb;--panel:#fff;--accent:#b45309;--side:#451a03;--side-text:#fde68a}
[data-theme=high-contrast]{--bg:#000;--panel:#000;--text:#fff;--muted:#ff0;--line:#fff;--accent:#0ff;
--side:#000;--side-text:#fff}
*{box-sizing:border-box}
body{margin:0;font-family:system-ui,-apple-system,"Segoe UI",sans-serif;background:var(--bg);color:var(--text)}
#sidebar{position:fixed;top:0;bottom:0;left:0;width:220px;background:var(--side);color:var(--side-text);
padding:18px 0;overflow-y:auto}
#sidebar h1{margin:0 20px;font-size:22px;letter-spacing:.1em}
#sidebar .sub{margin:2px 20px 18px;font-size:12px;opacity:.7}
#sidebar .section{margin:14px 20px 4px;font-size:11px;text-transform:uppercase;opacity:.6}
#sidebar a{display:block;padding:7px 20px;color:inherit;text-decoration:none;font-size:14px;cursor:pointer}
#sidebar a.active,#sidebar a:hover{background:rgba(255,255,255,.12)}
#main{margin-left:220px}
#topbar{display:flex;align-items:center;gap:12px;padding:12px 24px;background:var(--panel);
border-bottom:1px solid var(--line)}
#title{flex:1;margin:0;font-size:18px}
.badge{padding:3px 10px;border-radius:10px;background:var(--ok);color:#fff;font-size:12px}
.screen{display:none;padding:24px}
.screen.visible{display:block}
.cards{display:grid;grid-template-columns:repeat(auto-fill,minmax(170px,1fr));gap:14px}
.card{background:var(--panel);border:1px solid var(--line);border-radius:8px;padding:14px}
.card .label{font-size:12px;color:var(--muted)}
.card .value{font-size:22px;margin-top:4px}
button{padding:7px 14px;border:0;border-radius:6px;background:var(--accent);color:#fff;cursor:pointer}
button.plain{background:transparent;color:var(--accent);border:1px solid var(--line)}
button:disabled{opacity:.4;cursor:not-allowed}
textarea{width:100%;min-height:140px;font-family:ui-monospace,monospace;font-size:14px;padding:10px;
background:var(--panel);color:var(--text);border:1px solid var(--line);border-radius:6px}
table{border-collapse:collapse;font-size:13px;background:var(--panel)}
th,td{border:1px solid var(--line);padding:4px 8px;text-align:left;white-space:pre}
td.null{color:var(--muted);font-style:italic}
.row{display:flex;gap:10px;align-items:center;margin:10px 0}
#sql-status{color:var(--muted);font-size:13px}
#sql-history div{cursor:pointer;font-family:ui-monospace,monospace;font-size:12px;padding:3px 0;
border-bottom:1px solid var(--line);white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
#toasts{position:fixed;right:16px;bottom:16px;display:flex;flex-direction:column;gap:8px}
.toast{padding:10px 14px;border-radius:6px;color:#fff;font-size:13px;max-width:360px}
.toast.success{background:var(--ok)}.toast.error{background:var(--bad)}
.note{color:var(--muted);font-style:italic}
.command-outcome{font-size:13px}.command-outcome.failed{color:var(--bad)}
.command-outcome.succeeded{color:var(--ok)}.command-outcome.refused{color:var(--muted)}
.grid-wrap{overflow:auto;max-height:60vh}
#sql-script ol{margin:6px 0;padding-left:22px;font-size:13px}#sql-script li{font-family:ui-monospace,monospace}
#sql-script .undone,#sql-script .failed{color:var(--bad)}#sql-script .kept{color:var(--ok)}
#sql-script .not-run{color:var(--muted)}
#result-grid.windowed th{position:sticky;top:0;z-index:1;background:var(--panel)}
#result-grid.windowed td>div{white-space:pre;height:18px;line-height:18px;overflow:hidden;text-overflow:ellipsis}
#result-grid tr.pad td{padding:0;border:0}
canvas{background:var(--panel);border:1px solid var(--line);border-radius:8px}
dl{display:grid;grid-template-columns:160px 1fr;gap:6px 12px}dt{color:var(--muted)}dd{margin:0}
</style>
</head>
<body>
<nav id="sidebar">
<h1>VELTRA</h1>
<div class="sub">Studio 1.4.0</div>
<div class="nav-group" data-group="Database"><div class="section">Database</div>
<a data-screen="dashboard">Dashboard</a>
<a data-screen="sql-editor">SQL Editor</a>
<a data-screen="performance">Performance</a>
<a data-screen="qoreye">QOR-EYE</a>
</div>
<div class="nav-group" data-group="Administration"><div class="section">Administration</div>
<a data-screen="admin-sysinfo">System Info</a>
</div>
<a id="logout">Log out</a>
</nav>
<div id="main">
<header id="topbar">
<h2 id="title">Dashboard</h2>
<select id="theme">
<option value="light">Light</option><option value="dark">Dark</option>
<option value="midnight">Midnight</option><option value="corporate-blue">Corporate Blue</option>
<option value="corporate-green">Corporate Green</option><option value="kivmora-gold">VELTRA Gold</option>
<option value="high-contrast">High Contrast</option>
</select>
<span class="badge">Connected</span>
</header>

<section class="screen" id="screen-dashboard">
<div class="cards" id="dash-cards"></div>
<div class="row"><button data-go="sql-editor">SQL Editor</button></div>
</section>

<section class="screen" id="screen-sql-editor">
<textarea id="sql-input" spellcheck="false" placeholder="SELECT 1;  (Ctrl+Enter runs)"></textarea>
<div class="row">
<button id="run-sql">Run</button>
<button class="plain" id="export-csv">Export CSV</button>
<span id="sql-status"></span>
</div>
<div id="sql-script"></div>
<div class="grid-wrap"><table id="result-grid"></table></div>
<div class="row" id="sql-more"></div>
<h3>History</h3>
<div id="sql-history"></div>
</section>

<section class="screen" id="screen-performance">
<p>Statements per second, sampled every 2 seconds while this screen is open.</p>
<canvas id="perf-chart" width="720" height="220"></canvas>
</section>

<section class="screen" id="screen-qoreye">
<div class="cards" id="qoreye-cards"></div>
<h3>Alerts</h3>
<div class="grid-wrap"><table id="qoreye-alerts"></table></div>
<h3>Connections</h3>
<div class="grid-wrap"><table id="qoreye-connections"></table></div>
<h3>Slow statements</h3>
<div class="grid-wrap"><table id="qoreye-slow"></table></div>
</section>

<section class="screen" id="screen-admin-sysinfo">
<dl id="sysinfo"></dl>
</section>
</div>
<div id="toasts"></div>

<script>
(function () {
  'use strict';
  var titles = {'dashboard': 'Dashboard', 'sql-editor': 'SQL Editor', 'performance': 'Performance',
                'qoreye': 'QOR-EYE Monitoring', 'admin-sysinfo': 'System Info'};
  var loaders = {};
  var history = [];
  var lastResult = null;
  var perfSamples = [];
  var perfTimer = null;

  function esc(value) {
    return String(value).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
  }
  function toast(text, kind) {
    var el = document.createElement('div');
    el.className = 'toast ' + (kind || 'success');
    el.textContent = text;
    document.getElementById('toasts').appendChild(el);
    setTimeout(function () { el.remove(); }, 4000);
  }
  function reply(r) {
    if (r.status === 401) { window.location.href = '/login'; }
    return r.json();
  }
  function failure(e) { return {error: 'Request failed: ' + e}; }
  // A screen whose data could not be read says so, rather than showing an empty list.
  function apiGet(path) {
    return fetch(path, {credentials: 'same-origin'}).then(reply).then(function (body) {
      if (body && body.error) toast(body.error, 'error');
      return body;
    }).catch(failure);
  }
  // A name written into a statement as the name it is: double-quoted, inner quotes doubled, so
  // capitals, blanks and quotes are kept and no text can reach past it.
  function quoteName(name) { return '"' + String(name).replace(/"/g, '""') + '"'; }
  function quoteText(text) { return "'" + String(text).replace(/'/g, "''") + "'"; }
  // The stored name that is exactly `typed` (no case folding, no trimming of quotes), or null with
  // a red message naming it: a look-alike is never worked on in its place.
  function storedName(kind, typed, names) {
    if (names.indexOf(typed) >= 0) return typed;
    toast('No ' + kind + ' is named ' + typed + ': nothing changed', 'error');
    return null;
  }
  function apiPost(path, body) {
    return fetch(path, {method: 'POST', credentials: 'same-origin',
                        headers: {'Content-Type': 'application/json'},
                        body: JSON.stringify(body || {})}).then(reply).catch(failure);
  }

  function show(id) {
    // A message belongs to the screen it came from.
    document.getElementById('toasts').innerHTML = '';
    document.querySelectorAll('.screen').forEach(function (s) {
      s.classList.toggle('visible', s.id === 'screen-' + id);
    });
    document.querySelectorAll('#sidebar a[data-screen]').forEach(function (a) {
      a.classList.toggle('active', a.getAttribute('data-screen') === id);
    });
    document.getElementById('title').textContent = titles[id] || id;
    if (perfTimer && id !== 'performance') { clearInterval(perfTimer); perfTimer = null; }
    if (loaders[id]) loaders[id]();
  }

  // A time the server gives in Unix seconds, as a date and time (UTC); empty for none.
  function when(seconds) {
    var n = Number(seconds);
    if (seconds === null || seconds === '' || !isFinite(n) || n <= 0) return '';
    return new Date(n * 1000).toISOString().replace('T', ' ').replace(/\.\d+Z$/, ' UTC');
  }
  function card(label, value) {
    return '<div class="card"><div class="label">' + esc(label) + '</div><div class="value">' +
      esc(value) + '</div></div>';
  }
  // Every screen takes a fact from one route: the counters and the version from the summary
  // (/api/stats), the ports from /api/ports.
  loaders['dashboard'] = function () {
    Promise.all([apiGet('/api/stats'), apiGet('/api/status'), apiGet('/api/ports')]).then(function (r) {
      var stats = r[0], status = r[1], ports = r[2];
      document.getElementById('dash-cards').innerHTML =
        card('Uptime (s)', stats.uptime_secs) + card('Tables', stats.table_count) +
        card('Total queries', stats.total_queries) + card('Connections', status.connections) +
        card('Version', stats.version) +
        card('PostgreSQL port', ports.db_port) + card('Console port', ports.studio_port);
    });
  };

  // A large answer is drawn a page at a time: building 100,000 table rows would hold the page
  // for many seconds. Up to kDrawnRows rows are drawn whole; past that (Show all, or page after
  // page) the grid becomes a window: every row shown can be scrolled to, each one line high (its
  // whole text in the cell, the rest clipped), and only those in view are drawn, so the page
  // holds a few dozen rows whatever the answer's size. The whole answer stays in hand for the
  // export and for "Show more".
  var kPageRows = 1000;
  var kDrawnRows = 5000;
  var kOverscanRows = 30;
  var shownRows = 0;
  var windowed = null;  // {rowHeight, headHeight, first, last} while the grid is a window
  var resultGrid = document.getElementById('result-grid');
  var resultWrap = resultGrid.parentNode;
  function cellHtml(cell, wrapped) {
    var text = cell === null ? 'NULL' : esc(cell);
    return (cell === null ? '<td class="null">' : '<td>') + (wrapped ? '<div>' + text + '</div>' : text) + '</td>';
  }
  function rowHtml(row) {
    return '<tr>' + row.map(function (cell) { return cellHtml(cell, false); }).join('') + '</tr>';
  }
  function windowRowHtml(row) {
    return '<tr>' + row.map(function (cell) { return cellHtml(cell, true); }).join('') + '</tr>';
  }
  function headHtml(res) {
    return '<tr>' + res.columns.map(function (c) { return '<th>' + esc(c.name) + '</th>'; }).join('') + '</tr>';
  }
  function padHtml(res, height) {
    return '<tr class="pad"><td colspan="' + res.columns.length + '" style="height:' + height + 'px"></td></tr>';
  }
  function renderMore(res) {
    var more = document.getElementById('sql-more');
    var total = res.rows ? res.rows.length : 0;
    if (shownRows >= total) {
      more.innerHTML = windowed ? '<span id="sql-shown">Showing all ' + total.toLocaleString('en-US') +
        ' rows (scroll the grid)</span>' : '';
      return;
    }
    more.innerHTML = '<span id="sql-shown">Showing the first ' + shownRows.toLocaleString('en-US') + ' of ' +
      total.toLocaleString('en-US') + ' rows</span><button class="plain" id="sql-more-rows">Show ' +
      Math.min(kPageRows, total - shownRows).toLocaleString('en-US') + ' more</button>' +
      '<button class="plain" id="sql-all-rows">Show all</button>';
  }
  // Draws the rows in view (and a margin either side) between two spacers as tall as the rows
  // left out; `force` draws even when the same rows are in view.
  function drawWindow(res, force) {
    var h = windowed.rowHeight;
    var top = Math.max(0, resultWrap.scrollTop - windowed.headHeight);
    var first = Math.min(Math.max(0, Math.floor(top / h) - kOverscanRows), shownRows);
    var last = Math.min(shownRows, first + Math.ceil(resultWrap.clientHeight / h) + 2 * kOverscanRows);
    if (!force && first === windowed.first && last === windowed.last) return;
    windowed.first = first;
    windowed.last = last;
    resultGrid.tBodies[0].innerHTML = padHtml(res, first * h) +
      res.rows.slice(first, last).map(windowRowHtml).join('') + padHtml(res, (shownRows - last) * h);
  }
  // Turns the grid into a window: the columns keep the widths the first rows gave them, and a
  // row's height is measured once.
  function startWindow(res) {
    resultGrid.className = 'windowed';
    resultGrid.innerHTML = '<thead>' + headHtml(res) + '</thead><tbody></tbody>';
    windowed = {rowHeight: 27, headHeight: 0, first: -1, last: -1};
    drawWindow(res, true);
    var drawn = resultGrid.tBodies[0].rows;
    if (drawn.length > 2) {
      var span = drawn[drawn.length - 2].getBoundingClientRect().bottom - drawn[1].getBoundingClientRect().top;
      windowed.rowHeight = span / (drawn.length - 2);
    }
    windowed.headHeight = resultGrid.tHead.getBoundingClientRect().height;
    Array.prototype.forEach.call(resultGrid.tHead.rows[0].cells, function (th) {
      th.style.width = th.getBoundingClientRect().width + 'px';
    });
    resultGrid.style.width = resultGrid.getBoundingClientRect().width + 'px';
    resultGrid.style.tableLayout = 'fixed';
    drawWindow(res, true);
  }
  function showRows(res, upTo) {
    var end = Math.min(upTo, res.rows.length);
    if (windowed || end > kDrawnRows) {
      shownRows = end;
      if (windowed) drawWindow(res, true); else startWindow(res);
    } else {
      resultGrid.insertAdjacentHTML('beforeend', res.rows.slice(shownRows, end).map(rowHtml).join(''));
      shownRows = end;
    }
    renderMore(res);
  }
  function renderResult(res) {
    shownRows = 0;
    windowed = null;
    resultGrid.className = '';
    resultGrid.removeAttribute('style');
    resultWrap.scrollTop = 0;
    resultGrid.innerHTML = res.columns && res.columns.length ? headHtml(res) : '';
    if (res.columns && res.columns.length) showRows(res, kPageRows); else renderMore(res);
  }
  resultWrap.addEventListener('scroll', function () {
    if (!windowed || windowed.pending) return;
    windowed.pending = true;
    requestAnimationFrame(function () {
      if (!windowed) return;
      windowed.pending = false;
      drawWindow(lastResult, false);
    });
  });
  // A hidden screen forgets where its grid was scrolled: the window follows.
  loaders['sql-editor'] = function () { if (windowed) drawWindow(lastResult, true); };
  // What each statement of a script left behind, when that is more than the last answer says:
  // several statements, a failure part way, or a transaction rolled back at the end.
  function renderScript(res) {
    var box = document.getElementById('sql-script');
    var steps = res.statements || [];
    if (steps.length < 2 && !res.notice && !res.failed_statement) { box.innerHTML = ''; return; }
    box.innerHTML = (res.notice ? '<p class="note" id="sql-notice">' + esc(res.notice) + '</p>' : '') +
      '<ol>' + steps.map(function (s) {
        return '<li class="' + esc(s.fate.replace(/ /g, '-')) + '">' + esc(s.fate) + ' \u2014 ' + esc(s.sql) +
          (s.fate === 'not run' ? '' : ' \u2014 ' + esc(s.message)) + '</li>';
      }).join('') + '</ol>';
  }
  function statusText(res) {
    var count = res.is_query ? res.rows.length + ' row(s)' : res.rows_affected + ' affected';
    var steps = res.statements || [];
    var head = res.ok ? res.message : res.failed_statement ?
      'Error in statement ' + res.failed_statement + ' of ' + steps.length + ' (' +
        steps[res.failed_statement - 1].sql + '): ' + res.message : 'Error: ' + res.message;
    var kept = steps.filter(function (s) { return s.fate === 'kept'; }).length;
    var notRun = steps.length - (res.failed_statement || steps.length);
    if (!res.ok && res.failed_statement > 1) head += ' \u2014 ' + kept + ' statement(s) before it kept';
    if (!res.ok && notRun > 0) head += ' \u2014 ' + notRun + ' statement(s) after it not run';
    if (res.notice) head += ' \u2014 ' + res.notice;
    return head + ' \u2014 ' + count + ' \u2014 ' + Number(res.elapsed_ms).toFixed(2) + ' ms';
  }
  function renderHistory() {
    document.getElementById('sql-history').innerHTML = history.slice(0, 20).map(function (sql, i) {
      return '<div data-index="' + i + '">' + esc(sql) + '</div>';
    }).join('');
  }
  function runSql() {
    var sql = document.getElementById('sql-input').value;
    if (!sql.trim()) { toast('Nothing to run', 'error'); return; }
    var status = document.getElementById('sql-status');
    status.textContent = 'Running...';
    apiPost('/api/sql', {sql: sql}).then(function (res) {
      if (res.error) { status.textContent = res.error; toast(res.error, 'error'); return; }
      history = [sql].concat(history.filter(function (h) { return h !== sql; })).slice(0, 100);
      renderHistory();
      lastResult = res;
      renderScript(res);
      renderResult(res);
      status.textContent = statusText(res);
      toast(res.notice ? res.notice : res.message, res.ok && !res.notice ? 'success' : 'error');
    });
  }
  function csvCell(v) {
    if (v === null) return '';
    var s = String(v);
    return /[",\n\r]/.test(s) ? '"' + s.replace(/"/g, '""') + '"' : s;
  }
  function exportCsv() {
    if (!lastResult || !lastResult.columns.length) { toast('No result to export', 'error'); return; }
    var lines = [lastResult.columns.map(function (c) { return csvCell(c.name); }).join(',')];
    lastResult.rows.forEach(function (row) { lines.push(row.map(csvCell).join(',')); });
    var link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([lines.join('\n') + '\n'], {type: 'text/csv'}));
    link.download = 'query_results.csv';
    link.click();
  }

  function drawPerf() {
    var canvas = document.getElementById('perf-chart');
    var ctx = canvas.getContext('2d');
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    var rates = [];
    // Each rate covers the time between the server's readings of two samples.
    for (var i = 1; i < perfSamples.length; i++) {
      var dt = (perfSamples[i].ms - perfSamples[i - 1].ms) / 1000;
      rates.push(dt > 0 ? Math.max(0, perfSamples[i].runs - perfSamples[i - 1].runs) / dt : 0);
    }
    var max = Math.max.apply(null, rates.concat([1]));
    canvas.setAttribute('data-rate', Math.max.apply(null, rates.concat([0])).toFixed(2));
    ctx.strokeStyle = getComputedStyle(document.documentElement).getPropertyValue('--accent');
    ctx.beginPath();
    rates.forEach(function (r, k) {
      var x = (k / Math.max(1, rates.length - 1)) * (canvas.width - 10) + 5;
      var y = canvas.height - 5 - (r / max) * (canvas.height - 20);
      if (k === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y);
    });
    ctx.stroke();
    ctx.fillStyle = ctx.strokeStyle;
    ctx.fillText('max ' + max.toFixed(1) + ' stmt/s', 8, 12);
  }
  // The statements of every client, as the server sampled them once a second (a COPY is one).
  function samplePerf() {
    apiGet('/api/stats/history').then(function (h) {
      if (h.error) return;
      perfSamples = h.points || [];
      drawPerf();
    });
  }
  loaders['performance'] = function () {
    samplePerf();
    if (!perfTimer) perfTimer = setInterval(samplePerf, 2000);
  };

  function table(id, headings, rows) {
    document.getElementById(id).innerHTML =
      '<tr>' + headings.map(function (h) { return '<th>' + esc(h) + '</th>'; }).join('') + '</tr>' +
      rows.map(function (row) {
        return '<tr>' + row.map(function (c) { return '<td>' + esc(c) + '</td>'; }).join('') + '</tr>';
      }).join('');
  }
  loaders['qoreye'] = function () {
    apiGet('/api/qoreye/metrics').then(function (m) {
      document.getElementById('qoreye-cards').innerHTML =
        card('CPU', m.cpu_percent + ' %') +
        card('Memory', m.mem_used_mb + ' / ' + m.mem_total_mb + ' MB') +
        card('Disk', m.disk_used_gb + ' / ' + m.disk_total_gb + ' GB') +
        card('Tables', m.tables) + card('Rows', m.total_rows) + card('Databases', m.databases);
    });
    apiGet('/api/qoreye/alerts').then(function (a) {
      table('qoreye-alerts', ['Rule', 'Value', 'Severity'], (a.alerts || []).map(function (x) {
        return [x.rule, x.value, x.severity];
      }));
    });
    apiGet('/api/qoreye/connections').then(function (c) {
      table('qoreye-connections', ['Peer', 'Connected (s)', 'State', 'Statements', 'Current or last statement'],
        (c.connections || []).map(function (x) {
          return [x.peer, x.connected_secs, x.state, x.query_count, x.current_query];
        }));
    });
    apiGet('/api/qoreye/slow-queries').then(function (q) {
      table('qoreye-slow', ['Statement', 'ms', 'Peer', 'When'], (q.slow_queries || []).map(function (x) {
        return [x.sql, x.duration_ms, x.peer, when(x.timestamp)];
      }));
    });
  };

  loaders['admin-sysinfo'] = function () {
    Promise.all([apiGet('/api/system/info'), apiGet('/api/stats')]).then(function (r) {
      var info = r[0], stats = r[1];
      var fields = [['Version', stats.version], ['SQL version()', info.version],
                    ['Platform', info.platform], ['Data directory', info.data_dir],
                    ['Tables', info.table_count]];
      document.getElementById('sysinfo').innerHTML = fields.map(function (f) {
        return '<dt>' + esc(f[0]) + '</dt><dd>' + esc(f[1]) + '</dd>';
      }).join('');
    });
  };

  var stored = localStorage.getItem('qorkivdb-theme') || 'light';
  document.documentElement.setAttribute('data-theme', stored);
  var themeSelect = document.getElementById('theme');
  themeSelect.value = stored;
  themeSelect.addEventListener('change', function () {
    document.documentElement.setAttribute('data-theme', themeSelect.value);
    localStorage.setItem('qorkivdb-theme', themeSelect.value);
  });
  document.querySelectorAll('#sidebar a[data-screen]').forEach(function (a) {
    a.addEventListener('click', function () { show(a.getAttribute('data-screen')); });
  });
  document.querySelectorAll('[data-go]').forEach(function (b) {
    b.addEventListener('click', function () { show(b.getAttribute('data-go')); });
  });
  document.getElementById('logout').addEventListener('click', function () {
    apiPost('/api/logout').then(function () { window.location.href = '/login'; });
  });
  document.getElementById('run-sql').addEventListener('click', runSql);
  document.getElementById('export-csv').addEventListener('click', exportCsv);
  document.getElementById('sql-more').addEventListener('click', function (e) {
    if (!lastResult) return;
    if (e.target.id === 'sql-more-rows') showRows(lastResult, shownRows + kPageRows);
    if (e.target.id === 'sql-all-rows') showRows(lastResult, lastResult.rows.length);
  });
  document.getElementById('sql-input').addEventListener('keydown', function (e) {
    if (e.ctrlKey && e.key === 'Enter') { e.preventDefault(); runSql(); }
  });
  document.getElementById('sql-history').addEventListener('click', function (e) {
    var index = e.target.getAttribute('data-index');
    if (index !== null) document.getElementById('sql-input').value = history[Number(index)];
  });
  // The one interface of the screens kept in their own scripts: this script's helpers, a
  // heading in the sidebar, and addScreen, which puts a link at the end of the group of the last
  // heading named and records the screen's title and loader (if any). A heading already in the
  // sidebar (Database, Administration) takes further links under it; a new one is a new group
  // before "Log out". Given its html addScreen also adds the screen's element; given null it
  // takes the element already on the page. Returns the element.
  var currentGroup = null;
  function navGroup(text) {
    var groups = document.querySelectorAll('#sidebar .nav-group');
    for (var i = 0; i < groups.length; i++) {
      if (groups[i].getAttribute('data-group') === text) return groups[i];
    }
    var group = document.createElement('div');
    group.className = 'nav-group';
    group.setAttribute('data-group', text);
    var heading = document.createElement('div');
    heading.className = 'section';
    heading.textContent = text;
    group.appendChild(heading);
    document.getElementById('sidebar').insertBefore(group, document.getElementById('logout'));
    return group;
  }
  window.studioConsole = {
    apiGet: apiGet, apiPost: apiPost, esc: esc, toast: toast, table: table, card: card, show: show,
    when: when, quoteName: quoteName, quoteText: quoteText, storedName: storedName,
    // Loaders of screens whose script comes before the one that lists them in the sidebar.
    screenLoaders: {},
    addHeading: function (text) { currentGroup = navGroup(text); },
    addScreen: function (id, title, html, loader) {
      var link = document.createElement('a');
      link.setAttribute('data-screen', id);
      link.textContent = title;
      link.addEventListener('click', function () { show(id); });
      (currentGroup || navGroup('Database')).appendChild(link);
      titles[id] = title;
      if (loader) loaders[id] = loader;
      if (html === null) {
        // Markup kept in another file sits after the frame: into the content area with it,
        // so the sidebar does not cover it.
        var existing = document.getElementById('screen-' + id);
        document.getElementById('main').appendChild(existing);
        return existing;
      }
      var screen = document.createElement('section');
      screen.className = 'screen';
      screen.id = 'screen-' + id;
      screen.innerHTML = html;
      document.getElementById('main').appendChild(screen);
      return screen;
    }
  };
  show('dashboard');
})();
</script>
</body>
</html>
)HTML";

}  // namespace

// The page with the screens kept in their own files inserted before the end of its body: the
// Forms screen, the feature screens, the administration screens, then the SQL-route screens, whose
// scripts register with the page's own.
std::string_view studio_page_html() {
    // The page is put together on the first call and kept in a function-local static, whose
    // initialisation runs once even when several threads call at the same time. Later calls reuse
    // the same string. Its text is therefore fixed for the life of the process, so nothing that
    // depends on a user or a request may be put in here. Should building it throw, the static
    // stays uninitialised and the next call tries again.
    static const std::string page = [] {
        // kPageHtml is a read-only view of a literal, so the insertion needs a string that owns
        // its characters.
        std::string html(kPageHtml);
        // rfind takes the last closing body tag, so an earlier mention of it in a script would not
        // be mistaken for the end. The tag has to stay in kPageHtml: without it rfind gives npos
        // and insert throws std::out_of_range. The order of the parts matters because browsers run
        // inline scripts in document order: the main script stands before this point and sets
        // window.studioConsole, and the Forms section and loader precede the feature screens that
        // list them. The parts become std::string because before C++26 there is no + for a string
        // and a string_view.
        html.insert(html.rfind("</body>"), std::string(studio_forms_screen_html()) +
                                               std::string(studio_feature_screens_html()) +
                                               std::string(studio_admin_screens_html()) +
                                               std::string(studio_sql_screens_html()));
        return html;
    }();
    // The returned view refers to the static string, not to a local copy, so it stays valid after
    // the return; the string is const and keeps its address and contents until the program ends.
    return page;
}

}  // namespace qorkiv
