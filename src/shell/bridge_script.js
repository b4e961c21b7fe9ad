// Injected at document start into the top frame of every page. Defines the
// one global the page uses to reach the host. Messages carry a token that
// only this script knows: frames, which never get the script, cannot speak
// to the host even though WebKit exposes the message handler to them.
(function () {
  'use strict';
  if (window.__HOST__) return;
  var token = __HOST_TOKEN__;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.host;
  var listeners = new Map(); // event name -> Map(id -> callback)
  var nextId = 1;

  function invoke(cmd, args) {
    if (!handler) return Promise.reject('host bridge unavailable');
    var message = JSON.stringify({
      cmd: String(cmd), args: args === undefined ? {} : args, origin: location.origin, token: token
    });
    return handler.postMessage(message).then(whole).then(function (reply) {
      var r = typeof reply === 'string' ? JSON.parse(reply) : reply;
      if (r && r.ok) return r.value;
      throw (r ? r.value : 'no reply from host');
    });
  }

  // A long reply comes in slices, so that handing it over never holds the
  // host's window for long: its head {"slices": id, "count": n} and the first
  // slice, then each further slice as asked for, in order, "+" and the text
  // (or "!" and why not).
  function whole(reply) {
    if (typeof reply !== 'string' || reply.lastIndexOf('{"slices":', 0) !== 0) return reply;
    var end = reply.indexOf('}') + 1;
    var head = JSON.parse(reply.slice(0, end));
    var parts = [reply.slice(end)];
    function next() {
      if (parts.length === head.count) return parts.join('');
      var ask = JSON.stringify({ slice: head.slices, index: parts.length, token: token });
      return handler.postMessage(ask).then(function (part) {
        if (typeof part !== 'string' || part.charAt(0) !== '+') {
          throw (typeof part === 'string' ? part.slice(1) : 'no reply from host');
        }
        parts.push(part.slice(1));
        return next();
      });
    }
    return next();
  }

  function listen(event, callback) {
    var id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, callback);
    return invoke('plugin:event|listen', { event: event, handler: id }).then(function () {
      return function unlisten() {
        var set = listeners.get(event);
        if (set) set.delete(id);
        invoke('plugin:event|unlisten', { event: event, eventId: id }).catch(function () {});
      };
    }, function (e) {
      listeners.get(event).delete(id);
      throw e;
    });
  }

  // Called by the host with each event addressed to this window.
  function dispatch(event, payload) {
    var set = listeners.get(event);
    if (!set) return;
    set.forEach(function (cb) {
      try { cb({ event: event, payload: payload }); } catch (e) { console.error(e); }
    });
  }

  var updater = {
    check: function () {
      return invoke('plugin:updater|check', {}).then(function (u) {
        if (!u) return null;
        u.downloadAndInstall = function () { return invoke('plugin:updater|download_and_install', {}); };
        return u;
      });
    }
  };

  var host = {
    invoke: invoke,
    listen: listen,
    os: __HOST_OS__,
    process: {
      exit: function (code) { return invoke('plugin:process|exit', { code: code || 0 }); },
      relaunch: function () { return invoke('plugin:process|restart', {}); }
    },
    updater: updater,
    __dispatch: dispatch
  };
  Object.defineProperty(window, '__HOST__', { value: Object.freeze(host), writable: false, configurable: false });

  // Window frame for undecorated windows. A press on an element that itself
  // carries the drag-region attribute moves the window once the pointer
  // moves with the button held, and a double click on it toggles maximise.
  // A press in the thin band along the page's edges resizes the window from
  // that edge (only a resizable window that is not maximised). Both drags
  // start on the first motion, not on the press: a drag the window manager
  // starts after the button is already up would hold on to the pointer
  // until the next click, which would swallow a double click. The drag is
  // anchored at the press, so the window keeps under the pointer.
  var EDGE = 5;      // the band along each edge, in CSS pixels
  var CORNER = 12;   // how far along an edge a corner reaches
  var CURSORS = {
    North: 'ns-resize', South: 'ns-resize', East: 'ew-resize', West: 'ew-resize',
    NorthWest: 'nwse-resize', SouthEast: 'nwse-resize', NorthEast: 'nesw-resize', SouthWest: 'nesw-resize'
  };
  var frame = { resizable: false, maximized: false, known: false, reading: false };
  var pending = null; // { cmd, args, x, y } of a press waiting for motion

  function readFrame() {
    frame.reading = true;
    Promise.all([invoke('plugin:window|is_resizable', {}), invoke('plugin:window|is_maximized', {})])
      .then(function (r) { frame.resizable = !!r[0]; frame.maximized = !!r[1]; frame.known = true; },
            function () {})
      .then(function () { frame.reading = false; });
  }
  window.addEventListener('resize', readFrame);
  document.addEventListener('DOMContentLoaded', readFrame);

  function edgeAt(x, y) {
    if (!frame.resizable || frame.maximized) return '';
    var w = window.innerWidth, h = window.innerHeight;
    var north = y < EDGE, south = y >= h - EDGE, west = x < EDGE, east = x >= w - EDGE;
    if (!north && !south && !west && !east) return '';
    if (north || south) { west = west || x < CORNER; east = east || x >= w - CORNER; }
    if (west || east) { north = north || y < CORNER; south = south || y >= h - CORNER; }
    return (north ? 'North' : south ? 'South' : '') + (west ? 'West' : east ? 'East' : '');
  }

  var cursorSheet = null;
  function showEdgeCursor(edge) {
    var root = document.documentElement;
    if (!root) return;
    if (!cursorSheet && edge) {
      cursorSheet = document.createElement('style');
      cursorSheet.textContent = Object.keys(CURSORS).map(function (e) {
        return 'html[data-host-resize-edge=' + e + '], html[data-host-resize-edge=' + e + '] * ' +
               '{ cursor: ' + CURSORS[e] + ' !important; }';
      }).join('\n');
      (document.head || root).appendChild(cursorSheet);
    }
    if (edge) root.setAttribute('data-host-resize-edge', edge);
    else root.removeAttribute('data-host-resize-edge');
  }

  document.addEventListener('mousedown', function (e) {
    pending = null;
    if (e.button !== 0) return;
    var edge = edgeAt(e.clientX, e.clientY);
    if (edge) {
      e.preventDefault();
      e.stopPropagation();
      pending = { cmd: 'plugin:window|start_dragging', x: e.clientX, y: e.clientY,
                  args: { direction: edge, x: Math.round(e.screenX), y: Math.round(e.screenY) } };
      return;
    }
    if (!(e.target instanceof Element) || !e.target.hasAttribute('data-host-drag-region')) return;
    e.preventDefault();
    if (e.detail === 2) invoke('plugin:window|internal_toggle_maximize', {}).then(readFrame, function () {});
    else pending = { cmd: 'plugin:window|start_dragging', x: e.clientX, y: e.clientY,
                     args: { x: Math.round(e.screenX), y: Math.round(e.screenY) } };
  }, true);

  document.addEventListener('mousemove', function (e) {
    if (!frame.known && !frame.reading) readFrame();
    if (pending && (e.buttons & 1)) {
      if (Math.abs(e.clientX - pending.x) + Math.abs(e.clientY - pending.y) < 2) return;
      var drag = pending;
      pending = null;
      showEdgeCursor('');
      invoke(drag.cmd, drag.args).catch(function () {});
      return;
    }
    pending = null;
    showEdgeCursor(edgeAt(e.clientX, e.clientY));
  }, true);

  document.addEventListener('mouseup', function () { pending = null; }, true);
})();
