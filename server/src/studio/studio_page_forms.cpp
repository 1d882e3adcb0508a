// The console page's Forms screen: one row of a table inserted, updated or deleted through the
// SQL route. Its markup and script are placed before the feature screens, which list it in the
// sidebar; its loader is handed over through the page's interface (window.studioConsole).
#include "studio/studio_page.h"

namespace qorkiv {

namespace {

// Builds a form from the column list of the selected table and turns what the user enters into
// INSERT, UPDATE and DELETE statements posted to /api/sql. The loader fetches the tables from
// /api/forms, works out the key positions of each and draws the form; the button handlers then
// read the inputs back as SQL literals and conditions. The script's state is the table list, a
// request counter and the data-edited marks on the inputs themselves. It reads
// window.studioConsole as soon as it runs, so the page's main script has to come first.
constexpr std::string_view kFormsScreen = R"HTML(
<section class="screen" id="screen-forms">
<div class="row"><select id="form-table"></select>
<select id="form-cols"><option value="1">1 column</option><option value="2">2 columns</option>
<option value="3">3 columns</option></select></div>
<div id="form-fields" class="cards"></div>
<div class="row"><button id="form-insert">Insert</button><button class="plain" id="form-update">Update</button>
<button class="plain" id="form-delete">Delete</button></div>
<p class="note">An empty field is left out of an insert, so the column's default applies. Tick NULL to write NULL.</p>
</section>
<script>
(function () {
  'use strict';
  var studio = window.studioConsole;
  var esc = studio.esc, apiPost = studio.apiPost, toast = studio.toast;
  var quoteName = studio.quoteName, quoteText = studio.quoteText;
  function $(id) { return document.getElementById(id); }

  // A field is a value of its column's type, written as a literal of that type: the text as
  // typed, quoted, with a cast to the column's type where the type is not a text. A text column's
  // field is always text: "007", "-0", "TRUE" and "NULL" are written as those characters.
  // SERIAL is an integer; the rest of the text types (TEXT, VARCHAR, CHAR, JSON, ARRAY, ...)
  // take the quoted text as it is.
  var castTypes = {INTEGER: 'INTEGER', BIGINT: 'BIGINT', SMALLINT: 'SMALLINT', SERIAL: 'INTEGER',
                   NUMERIC: 'NUMERIC', REAL: 'REAL', 'DOUBLE PRECISION': 'DOUBLE PRECISION',
                   BOOLEAN: 'BOOLEAN', DATE: 'DATE', TIMESTAMP: 'TIMESTAMP', TIMESTAMPTZ: 'TIMESTAMPTZ',
                   TIME: 'TIME', INTERVAL: 'INTERVAL', UUID: 'UUID', BYTEA: 'BYTEA'};
  var textTypes = ['TEXT', 'VARCHAR', 'CHAR', 'JSON', 'JSONB', 'ARRAY'];
  function typedLiteral(column, text) {
    var cast = castTypes[column.type];
    return quoteText(text) + (cast ? '::' + cast : '');
  }

  // A row is named by every column of the table's primary key; a table without one by its first
  // SERIAL column, else its first column. An update or delete runs only when that names exactly
  // one row. Once a key field is left the row is loaded into the form; an update writes only the
  // fields the user changed since (marked data-edited), so a field left alone keeps what the row
  // holds.
  var formTables = [];
  function keyColumns(table) {
    var names = table.key || [];
    var positions = [];
    table.columns.forEach(function (c, i) { if (names.indexOf(c.name) >= 0) positions.push(i); });
    if (positions.length) return positions;
    for (var i = 0; i < table.columns.length; i++) if (table.columns[i].type === 'SERIAL') return [i];
    return [0];
  }
  function currentTable() { return formTables[$('form-table').selectedIndex]; }
  function inputFor(c, isKey) {
    var name = c.name.toLowerCase(), col = ' data-col="' + esc(c.name) + '"';
    // A SERIAL value is the engine's to give; as a key column it names the row to change.
    if (c.type === 'SERIAL') {
      return '<input type="number"' + col + ' data-serial="1"' +
        (isKey ? ' placeholder="(auto) key for update and delete"' : ' disabled placeholder="(auto)"') + '>';
    }
    // A checkbox starts holding no value (drawn half-ticked): left alone, it is left out.
    if (c.type === 'BOOLEAN') return '<input type="checkbox"' + col + '>';
    if (c.type === 'TEXT' && name.indexOf('desc') >= 0) return '<textarea' + col + '></textarea>';
    var type = {INTEGER: 'number', BIGINT: 'number', SMALLINT: 'number', DATE: 'date'}[c.type] || 'text';
    return '<input type="' + type + '"' + col + '>';
  }
  // The explicit NULL of a nullable column that is no key.
  function nullControl(c, isKey) {
    if (!c.nullable || isKey || c.type === 'SERIAL') return '';
    return '<label class="note"><input type="checkbox" data-null-for="' + esc(c.name) + '"> NULL</label>';
  }
  function formInputs() { return document.querySelectorAll('#form-fields [data-col]'); }
  function nullBoxes() { return document.querySelectorAll('#form-fields [data-null-for]'); }
  // The NULL control of field i, or null.
  function nullBoxOf(input) {
    var box = input.parentNode.querySelector('[data-null-for]');
    return box && box.checked ? box : null;
  }
  function renderForm() {
    var table = currentTable();
    var box = $('form-fields');
    box.style.gridTemplateColumns = 'repeat(' + $('form-cols').value + ', 1fr)';
    box.innerHTML = table ? table.columns.map(function (c, i) {
      var isKey = table.keys.indexOf(i) >= 0;
      return '<div class="card"><div class="label">' + esc(c.name + ' ' + c.type + (isKey ? ' (key)' : '')) +
        '</div>' + inputFor(c, isKey) + nullControl(c, isKey) + '</div>';
    }).join('') : '';
    formInputs().forEach(function (input, i) {
      if (input.type === 'checkbox') input.indeterminate = true;
      if (table.keys.indexOf(i) >= 0) {
        input.addEventListener('change', loadFormRow);
        return;
      }
      function edited() {
        input.setAttribute('data-edited', '1');
        var nullBox = input.parentNode.querySelector('[data-null-for]');
        if (nullBox) nullBox.checked = false;
      }
      input.addEventListener('input', edited);
      input.addEventListener('change', edited);
    });
    nullBoxes().forEach(function (nullBox) {
      nullBox.addEventListener('change', function () {
        nullBox.parentNode.parentNode.querySelector('[data-col]').setAttribute('data-edited', '1');
      });
    });
  }
  // A cell as its input shows it: a checkbox's state (half-ticked for NULL), a date's first ten
  // characters; NULL ticks the field's NULL control.
  function fillInput(input, cell) {
    var nullBox = input.parentNode.querySelector('[data-null-for]');
    if (nullBox) nullBox.checked = cell === null;
    if (input.type === 'checkbox') {
      input.indeterminate = cell === null;
      input.checked = cell === 't' || cell === 'true';
      return;
    }
    var text = cell === null ? '' : String(cell);
    if (input.type === 'date') text = text.slice(0, 10);
    input.value = text;
    // A field the user has just entered takes what is typed next in place of the loaded value,
    // not after it.
    if (input === document.activeElement && typeof input.select === 'function') {
      try { input.select(); } catch (e) { /* a type without a selection */ }
    }
  }
  // The row named by the key fields, read into the form when exactly one row has it. Only the
  // answer to the latest request is used; a field the user has started to change keeps the
  // change.
  var loadCount = 0;
  function loadFormRow() {
    var table = currentTable();
    var condition = keyCondition(table, null);
    if (condition === null) return;
    var mine = ++loadCount;
    apiPost('/api/sql', {sql: 'SELECT * FROM ' + quoteName(table.table) + ' WHERE ' + condition}).then(function (r) {
      if (mine !== loadCount || table !== currentTable()) return;
      if (r.error || !r.ok || !r.rows || r.rows.length !== 1) return;
      var names = r.columns.map(function (c) { return c.name; });
      formInputs().forEach(function (input, i) {
        var at = names.indexOf(input.getAttribute('data-col'));
        if (table.keys.indexOf(i) < 0 && at >= 0 && !input.getAttribute('data-edited')) {
          fillInput(input, r.rows[0][at]);
        }
      });
    });
  }
  function load() {
    studio.apiGet('/api/forms').then(function (r) {
      formTables = r.forms || [];
      formTables.forEach(function (t) { t.keys = keyColumns(t); });
      $('form-table').innerHTML = formTables.map(function (t) { return '<option>' + esc(t.table) + '</option>'; }).join('');
      renderForm();
    });
  }
  studio.screenLoaders['forms'] = load;
  $('form-table').addEventListener('change', renderForm);
  $('form-cols').addEventListener('change', renderForm);

  // What a field holds: {empty} when it holds nothing (an empty text, a checkbox never set),
  // else {sql}: NULL for a ticked NULL control, TRUE or FALSE for a checkbox, else the typed text
  // as a literal of the column's type.
  function fieldValue(input, column) {
    if (nullBoxOf(input)) return {sql: 'NULL'};
    if (input.type === 'checkbox') return input.indeterminate ? {empty: true} : {sql: input.checked ? 'TRUE' : 'FALSE'};
    if (input.value === '') return {empty: true};
    return {sql: typedLiteral(column, input.value)};
  }
  // The fields to insert: every non-SERIAL field holding a value. One left empty is left out, so
  // the column's DEFAULT applies (or the engine refuses a NOT NULL column without one).
  function insertValues(table) {
    var values = [];
    formInputs().forEach(function (input, i) {
      if (input.getAttribute('data-serial')) return;
      var v = fieldValue(input, table.columns[i]);
      if (!v.empty) values.push([table.columns[i].name, v.sql]);
    });
    return values;
  }
  // The fields to update: only those the user changed. One emptied is NULL on a nullable column,
  // the empty text on a NOT NULL text column, and refused on any other (naming it): nothing is
  // sent then.
  function editedValues(table) {
    var values = [];
    var inputs = formInputs();
    for (var i = 0; i < inputs.length; i++) {
      var input = inputs[i], column = table.columns[i];
      if (!input.getAttribute('data-edited') || table.keys.indexOf(i) >= 0) continue;
      var v = fieldValue(input, column);
      if (v.empty && column.nullable) v = {sql: 'NULL'};
      if (v.empty && textTypes.indexOf(column.type) >= 0) v = {sql: "''"};
      if (v.empty) return {error: 'Enter a value for ' + column.name + ': it cannot be empty'};
      values.push([column.name, v.sql]);
    }
    return {values: values};
  }
  // The condition naming the row by every key column; null (and, when `action` is given, a red
  // message) when one is empty.
  function keyCondition(table, action) {
    var inputs = formInputs(), parts = [];
    for (var k = 0; k < table.keys.length; k++) {
      var i = table.keys[k], input = inputs[i];
      var v = input.type === 'checkbox' ? fieldValue(input, table.columns[i]) :
        input.value === '' ? {empty: true} : {sql: typedLiteral(table.columns[i], input.value)};
      if (v.empty) {
        if (action) toast('Enter the ' + table.columns[i].name + ' of the row to ' + action, 'error');
        return null;
      }
      parts.push(quoteName(table.columns[i].name) + ' = ' + v.sql);
    }
    return parts.join(' AND ');
  }
  function sql(text) {
    return apiPost('/api/sql', {sql: text}).then(function (r) {
      if (r.error) toast(r.error, 'error'); else toast(r.message, r.ok ? 'success' : 'error');
      return r;
    });
  }
  // The change runs only when its condition names exactly one row: the rows are counted first
  // (every key column names at most one; a table without a key may hold equal rows).
  function changeOfOneRow(table, statement, condition) {
    apiPost('/api/sql', {sql: 'SELECT count(*) FROM ' + quoteName(table) + ' WHERE ' + condition}).then(function (c) {
      if (c.error || !c.ok) { toast(c.error || c.message, 'error'); return; }
      var matched = Number(c.rows[0][0]);
      if (matched === 0) { toast('No row has ' + condition + ': nothing changed', 'error'); return; }
      if (matched > 1) {
        toast(matched + ' rows have ' + condition + ': a form changes one row only, nothing changed', 'error');
        return;
      }
      apiPost('/api/sql', {sql: statement + ' WHERE ' + condition}).then(function (r) {
        if (r.error || !r.ok) { toast(r.error || r.message, 'error'); return; }
        if (r.rows_affected === 0) { toast(r.message + ': no row has ' + condition, 'error'); return; }
        toast(r.message);
        formInputs().forEach(function (input) { input.removeAttribute('data-edited'); });
      });
    });
  }
  $('form-insert').addEventListener('click', function () {
    var table = currentTable();
    var values = table ? insertValues(table) : [];
    if (!values.length) { toast('Nothing to insert', 'error'); return; }
    sql('INSERT INTO ' + quoteName(table.table) + ' (' + values.map(function (v) { return quoteName(v[0]); })
      .join(', ') + ') VALUES (' + values.map(function (v) { return v[1]; }).join(', ') + ')');
  });
  $('form-update').addEventListener('click', function () {
    var table = currentTable();
    if (!table) return;
    var f = editedValues(table);
    if (f.error) { toast(f.error, 'error'); return; }
    if (!f.values.length) { toast('Nothing changed to update', 'error'); return; }
    var condition = keyCondition(table, 'update');
    if (condition === null) return;
    changeOfOneRow(table.table, 'UPDATE ' + quoteName(table.table) + ' SET ' + f.values.map(function (v) {
      return quoteName(v[0]) + ' = ' + v[1];
    }).join(', '), condition);
  });
  $('form-delete').addEventListener('click', function () {
    var table = currentTable();
    if (!table) return;
    var condition = keyCondition(table, 'delete');
    if (condition === null) return;
    changeOfOneRow(table.table, 'DELETE FROM ' + quoteName(table.table), condition);
  });
})();
</script>
)HTML";

}  // namespace

// The view points at a string literal with static storage, so it stays valid for the life of the
// program and nothing is copied or freed here. The place studio_page_html gives this text matters:
// the script has to find window.studioConsole already set, and its section and its entry in
// screenLoaders have to exist by the time a later script lists the screen.
std::string_view studio_forms_screen_html() { return kFormsScreen; }

}  // namespace qorkiv
