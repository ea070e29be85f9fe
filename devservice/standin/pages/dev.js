// Development hooks shared by the stand-in's pages. A real service page has no
// need of this file: it reports what the page sees to the stand-in's event log
// (POST /__dev/event) and performs the actions that tests queue for the page
// (GET /__dev/next-action), so that end-to-end tests can watch and steer the
// page while Nimbra shows it.
(function () {
  'use strict';

  var PAGE = (document.currentScript && document.currentScript.dataset.page) || 'task';
  var POLL_MS = 200;
  var polling = true;

  function post(kind, fields) {
    var event = { kind: kind, page: PAGE, at: Date.now() };
    Object.keys(fields || {}).forEach(function (key) { event[key] = fields[key]; });
    // keepalive lets the report finish even when a navigation follows at once.
    return fetch('/__dev/event', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(event),
      keepalive: true
    }).catch(function () {});
  }

  function storageGet(key) {
    try { return localStorage.getItem(key); } catch (e) { return null; }
  }

  function globals() {
    function read(name) { return typeof window[name] === 'undefined' ? null : window[name]; }
    return {
      __NIMBRA_DESKTOP__: read('__NIMBRA_DESKTOP__'),
      __NIMBRA_DESKTOP_FRAMELESS__: read('__NIMBRA_DESKTOP_FRAMELESS__'),
      __NIMBRA_VERSION__: read('__NIMBRA_VERSION__'),
      __NIMBRA_AUTOSTART__: read('__NIMBRA_AUTOSTART__')
    };
  }

  function windowState() {
    return {
      href: location.href,
      visibility: document.visibilityState,
      hidden: document.hidden,
      focused: document.hasFocus(),
      inner_width: window.innerWidth,
      inner_height: window.innerHeight,
      device_pixel_ratio: window.devicePixelRatio
    };
  }

  // A page timer that counts every 100 ms and reports once a second how many
  // counts the last second held: about 10 while the page is not throttled.
  var ticks = { counter: null, reporter: null };

  function startTicks() {
    stopTicks();
    var inSecond = 0, total = 0, report = 0, last = performance.now();
    ticks.counter = setInterval(function () { inSecond++; total++; }, 100);
    ticks.reporter = setInterval(function () {
      var now = performance.now();
      report++;
      post('tick', {
        n: report, ticks: inSecond, total: total, elapsed_ms: Math.round(now - last),
        visibility: document.visibilityState, hidden: document.hidden
      });
      inSecond = 0;
      last = now;
    }, 1000);
    return true;
  }

  function stopTicks() {
    var running = ticks.counter !== null;
    clearInterval(ticks.counter);
    clearInterval(ticks.reporter);
    ticks.counter = ticks.reporter = null;
    return running;
  }

  function element(selector) {
    var found = document.querySelector(selector);
    if (!found) { throw new Error('no element matches ' + selector); }
    return found;
  }

  // An operation's answer, plus something to do after the answer was posted
  // (navigating or reloading would otherwise cut the report short).
  function Then(value, after) { this.value = value; this.after = after; }

  var ops = {
    'navigate': function (a) { return new Then(null, function () { location.href = a.url; }); },
    'click': function (a) { element(a.selector).click(); return null; },
    'read-text': function (a) {
      var found = element(a.selector);
      if (found.type === 'checkbox') { return found.checked; }
      return /^(INPUT|TEXTAREA|SELECT)$/.test(found.tagName) ? found.value : found.textContent;
    },
    'fill': function (a) {
      var found = element(a.selector);
      found.value = String(a.value);
      found.dispatchEvent(new Event('input', { bubbles: true }));
      return null;
    },
    'reload': function () { return new Then(null, function () { location.reload(); }); },
    'key': function (a) {
      var event = new KeyboardEvent('keydown', {
        key: a.key, ctrlKey: !!a.ctrl, metaKey: !!a.meta, shiftKey: !!a.shift,
        altKey: !!a.alt, bubbles: true, cancelable: true
      });
      var target = document.activeElement || document.body;
      return new Then(null, function () { target.dispatchEvent(event); });
    },
    // A same-document address change, as a single-page app makes one.
    'push-state': function (a) { history.pushState(null, '', a.url); return location.href; },
    // Reports every keydown the page's own listener sees ("page-key").
    'watch-keys': function () {
      window.addEventListener('keydown', function (e) {
        post('page-key', { key: e.key, ctrl: e.ctrlKey, shift: e.shiftKey, default_prevented: e.defaultPrevented });
      });
      return true;
    },
    'read-storage': function (a) { return storageGet(a.key); },
    'set-storage': function (a) { localStorage.setItem(a.key, String(a.value)); return null; },
    'remove-storage': function (a) { localStorage.removeItem(a.key); return null; },
    'read-globals': function () {
      var g = globals();
      g.device_id = storageGet('brightmoor-todo-device-id');
      g.token = storageGet('brightmoor-todo-token');
      return g;
    },
    'read-state': windowState,
    // Puts markup (frames, links, buttons) in a box fixed at the given place
    // of the page, where a test can click it.
    'add-html': function (a) {
      var box = document.createElement('div');
      box.style.cssText = 'position:fixed;z-index:99999;overflow:hidden;left:' + a.left + 'px;top:' + a.top +
          'px;width:' + a.width + 'px;height:' + a.height + 'px';
      box.innerHTML = a.html;
      document.body.appendChild(box);
      return null;
    },
    // Runs a test's script in the page's own global scope, after the answer
    // is posted (it may navigate): history calls, the page's own navigate
    // listeners, navigations it stops.
    'run-script': function (a) { return new Then(null, function () { (0, eval)(a.source); }); },
    'start-ticks': startTicks,
    'stop-ticks': stopTicks,
    // Leaves the page truly idle (no timer, no request) until it is loaded again;
    // it takes no further actions, so it is the last one a test sends.
    'stop-polling': function () { polling = false; return true; }
  };

  function perform(action) {
    var op = ops[action.op];
    var answer = { id: action.id, op: action.op };
    if (!op) {
      answer.ok = false;
      answer.error = 'this page does not support ' + action.op;
      return post('action-result', answer);
    }
    var after = null;
    try {
      var value = op(action);
      if (value instanceof Then) { after = value.after; value = value.value; }
      answer.ok = true;
      answer.value = value === undefined ? null : value;
    } catch (e) {
      answer.ok = false;
      answer.error = String(e && e.message ? e.message : e);
    }
    return post('action-result', answer).then(function () { if (after) { after(); } });
  }

  function poll() {
    fetch('/__dev/next-action?page=' + PAGE, { cache: 'no-store' })
      .then(function (r) { return r.status === 200 ? r.json() : null; })
      .then(function (action) { return action ? perform(action) : null; })
      .catch(function () {})
      .then(function () { if (polling) { setTimeout(poll, POLL_MS); } });
  }

  window.NbDev = {
    page: PAGE,
    post: post,
    globals: globals,
    storageGet: storageGet,
    windowState: windowState,
    startTicks: startTicks,
    stopTicks: stopTicks,
    register: function (name, fn) { ops[name] = fn; },
    Then: Then
  };

  poll();
})();
