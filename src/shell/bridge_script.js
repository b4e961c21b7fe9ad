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
    return handler.postMessage(message).then(function (reply) {
      var r = typeof reply === 'string' ? JSON.parse(reply) : reply;
      if (r && r.ok) return r.value;
      throw (r ? r.value : 'no reply from host');
    });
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

  // Window drag regions: a press on an element that itself carries the
  // attribute moves the window; a double click toggles maximise.
  document.addEventListener('mousedown', function (e) {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute('data-host-drag-region')) return;
    e.preventDefault();
    if (e.detail === 2) invoke('plugin:window|internal_toggle_maximize', {});
    else invoke('plugin:window|start_dragging', {});
  }, true);
})();
