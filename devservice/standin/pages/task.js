// The task page. Everything it asks of Nimbra goes through marked navigations:
// the page sets location.href to an address on its own origin whose path
// carries a "__nb_" marker; Nimbra cancels that navigation and acts, so the
// page stays where it is. Answers come back as calls of nbUpdate* functions
// and, after sign-in, as a token in localStorage followed by a reload.
(function () {
  'use strict';

  var DEVICE_KEY = 'brightmoor-todo-device-id';
  var TOKEN_KEY = 'brightmoor-todo-token';
  var TASKS_KEY = 'brightmoor-todo-tasks';

  function $(id) { return document.getElementById(id); }

  function log(text) {
    var item = document.createElement('li');
    item.textContent = new Date().toLocaleTimeString() + '  ' + text;
    $('log').prepend(item);
    while ($('log').children.length > 50) { $('log').lastChild.remove(); }
  }

  // Query values use the form encoding (URLSearchParams), which Nimbra decodes.
  function goMarker(marker, params) {
    var address = '/' + marker + (params ? '?' + new URLSearchParams(params).toString() : '');
    log('asks Nimbra: ' + address);
    NbDev.post('marker', { marker: marker, url: address });
    location.href = address;
  }

  // ---- What the shell gave the page ----

  function shown(value) { return value === null ? '(not set)' : String(value); }

  function renderShellFacts() {
    var g = NbDev.globals();
    $('g-desktop').textContent = shown(g.__NIMBRA_DESKTOP__);
    $('g-frameless').textContent = shown(g.__NIMBRA_DESKTOP_FRAMELESS__);
    $('g-version').textContent = shown(g.__NIMBRA_VERSION__);
    $('g-autostart').textContent = shown(g.__NIMBRA_AUTOSTART__);
    $('autostart').checked = g.__NIMBRA_AUTOSTART__ === true;
    $('device-id').textContent = NbDev.storageGet(DEVICE_KEY) || '(none)';
    var token = NbDev.storageGet(TOKEN_KEY);
    $('token').textContent = token === null ? 'not signed in' : (token === '' ? '(empty token)' : token);
    return g;
  }

  // ---- Tasks and habits (kept in this page's own storage) ----

  function loadTasks() {
    try { return JSON.parse(localStorage.getItem(TASKS_KEY)) || []; } catch (e) { return []; }
  }

  function saveTasks(tasks) {
    try { localStorage.setItem(TASKS_KEY, JSON.stringify(tasks)); } catch (e) { log('could not save tasks'); }
  }

  function renderTasks() {
    var tasks = loadTasks();
    var list = $('task-list');
    list.textContent = '';
    tasks.forEach(function (task) {
      var item = document.createElement('li');
      item.className = task.done ? 'done' : '';
      var box = document.createElement('input');
      box.type = 'checkbox';
      box.checked = task.done;
      box.addEventListener('change', function () { toggleTask(task.id, box.checked); });
      var text = document.createElement('span');
      text.className = 'text';
      text.textContent = task.text;
      item.append(box, text);
      if (task.habit) {
        var streak = document.createElement('span');
        streak.className = 'streak';
        streak.textContent = task.streak + ' day streak';
        item.append(streak);
      }
      var remove = document.createElement('button');
      remove.className = 'remove';
      remove.textContent = '\u2715';
      remove.setAttribute('aria-label', 'Remove');
      remove.addEventListener('click', function () { removeTask(task.id); });
      item.append(remove);
      list.append(item);
    });
    var open = tasks.filter(function (t) { return !t.done; }).length;
    $('task-summary').textContent = tasks.length ? open + ' of ' + tasks.length + ' open' : 'Nothing planned yet.';
  }

  function addTask(text, habit) {
    var tasks = loadTasks();
    tasks.push({ id: Date.now() + '-' + tasks.length, text: text, done: false, habit: habit, streak: 0 });
    saveTasks(tasks);
    renderTasks();
    NbDev.post('task-added', { text: text, habit: habit, count: tasks.length });
  }

  function toggleTask(id, done) {
    var tasks = loadTasks();
    tasks.forEach(function (t) {
      if (t.id === id) {
        if (t.habit && done && !t.done) { t.streak += 1; }
        t.done = done;
      }
    });
    saveTasks(tasks);
    renderTasks();
  }

  function removeTask(id) {
    saveTasks(loadTasks().filter(function (t) { return t.id !== id; }));
    renderTasks();
  }

  // ---- Reminders: the page keeps the time; Nimbra shows the card ----

  function remind(title, body, seconds) {
    var delay = Math.max(0, Number(seconds) || 0);
    $('remind-status').textContent = 'Reminder "' + title + '" in ' + delay + ' s.';
    NbDev.post('remind-set', { title: title, body: body, seconds: delay });
    setTimeout(function () {
      $('remind-status').textContent = 'Reminder "' + title + '" sent.';
      NbDev.post('remind-fired', { title: title, body: body });
      goMarker('__nb_notify', { title: title, body: body });
    }, delay * 1000);
  }

  // A reminder that repeats, as a habit's does. The page keeps it in its own
  // storage and schedules it again each time it loads, so that it outlives a
  // reload, a new web process or a restart of Nimbra.
  var REPEATING_KEY = 'brightmoor-todo-repeating-reminder';
  var repeating = null;

  function remindEvery(reminder) {
    clearInterval(repeating);
    repeating = setInterval(function () {
      NbDev.post('remind-fired', { title: reminder.title, body: reminder.body, repeating: true });
      goMarker('__nb_notify', { title: reminder.title, body: reminder.body });
    }, Math.max(1, Number(reminder.seconds) || 0) * 1000);
  }

  function savedRepeatingReminder() {
    try { return JSON.parse(localStorage.getItem(REPEATING_KEY)); } catch (e) { return null; }
  }

  // ---- Update callbacks, called by Nimbra's page scripts ----

  function updateCallback(name, args, text) {
    var values = Array.prototype.slice.call(args);
    $('update-outcome').textContent = text;
    log(name + '(' + values.map(function (v) { return JSON.stringify(v); }).join(', ') + ')');
    NbDev.post('update-callback', { name: name, args: values });
  }

  window.nbUpdateUpToDate = function (version) {
    updateCallback('nbUpdateUpToDate', arguments,
      version ? 'Nimbra ' + version + ' is up to date.' : 'Nimbra is up to date.');
  };

  window.nbUpdateAvailable = function (version, notes) {
    updateCallback('nbUpdateAvailable', arguments,
      'Nimbra ' + version + ' is available' + (notes ? ': ' + notes : '.'));
  };

  window.nbUpdateError = function (message) {
    updateCallback('nbUpdateError', arguments, 'Update failed: ' + message);
  };

  // ---- Wiring ----

  $('win-min').addEventListener('click', function () { goMarker('__nb_win_min'); });
  $('win-max').addEventListener('click', function () { goMarker('__nb_win_max'); });
  $('win-close').addEventListener('click', function () { goMarker('__nb_win_close'); });

  $('task-form').addEventListener('submit', function (e) {
    e.preventDefault();
    var text = $('task-input').value.trim();
    if (text) { addTask(text, $('task-habit').checked); }
    $('task-input').value = '';
    $('task-habit').checked = false;
  });

  $('remind-start').addEventListener('click', function () {
    remind($('remind-title').value, $('remind-body').value, $('remind-seconds').value);
  });

  $('sign-in').addEventListener('click', function () {
    goMarker('__nb_desktop_google', { did: NbDev.storageGet(DEVICE_KEY) || '' });
  });

  $('sign-out').addEventListener('click', function () {
    try { localStorage.removeItem(TOKEN_KEY); } catch (e) { /* storage unavailable */ }
    renderShellFacts();
    log('signed out');
  });

  $('autostart').addEventListener('change', function () {
    goMarker('__nb_autostart', { on: $('autostart').checked ? '1' : '0' });
  });

  $('external-link').addEventListener('click', function (e) {
    e.preventDefault();
    var target = new URL($('external-link').getAttribute('href'), location.href).href;
    goMarker('__nb_open_external', { url: target });
  });

  $('check-update').addEventListener('click', function () {
    $('update-outcome').textContent = 'Checking\u2026';
    goMarker('__nb_check_update');
  });

  $('install-update').addEventListener('click', function () {
    $('update-outcome').textContent = 'Installing\u2026';
    goMarker('__nb_do_update');
  });

  $('ticks-start').addEventListener('click', function () {
    NbDev.startTicks();
    $('ticks-status').textContent = 'running';
  });

  $('ticks-stop').addEventListener('click', function () {
    NbDev.stopTicks();
    $('ticks-status').textContent = 'stopped';
  });

  NbDev.register('remind', function (a) { remind(a.title, a.body, a.seconds); return null; });
  NbDev.register('remind-every', function (a) {
    var reminder = { title: a.title, body: a.body, seconds: a.seconds };
    localStorage.setItem(REPEATING_KEY, JSON.stringify(reminder));
    remindEvery(reminder);
    return null;
  });
  var saved = savedRepeatingReminder();
  if (saved) { remindEvery(saved); }

  var g = renderShellFacts();
  renderTasks();
  log(g.__NIMBRA_DESKTOP__ ? 'running in Nimbra ' + g.__NIMBRA_VERSION__ : 'running in a plain browser');
  NbDev.post('page-loaded', {
    href: location.href,
    globals: g,
    device_id: NbDev.storageGet(DEVICE_KEY),
    token: NbDev.storageGet(TOKEN_KEY),
    user_agent: navigator.userAgent,
    visibility: document.visibilityState
  });
})();
