// Page side of the bridge: installs the `quillora` global before any page script runs.
(function () {
  'use strict';
  if (window.quillora) return;
  const label = window.__QUILLORA_LABEL__;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;
  let nextListenerId = 1;
  // The last large answer that carried an identity; the backend answers "held" instead of
  // sending the same text again.
  let held = { identity: '', value: undefined };

  // Large answers wait in the program as text and are read once through the page scheme.
  function fetchText(token) {
    return new Promise((resolve, reject) => {
      const request = new XMLHttpRequest();
      request.open('GET', `${location.protocol}//localhost/result/${token}`);
      request.onload = () => (request.status === 200 ? resolve(request.responseText) : reject('Failed to receive the answer'));
      request.onerror = () => reject('Failed to receive the answer');
      request.send();
    });
  }

  const ready = new Promise((resolve) => {
    const connect = () => {
      new QWebChannel(qt.webChannelTransport, (channel) => {
        const bridge = channel.objects.bridge;
        bridge.reply.connect((id, ok, json) => {
          const waiter = pending.get(id);
          if (!waiter) return;
          pending.delete(id);
          let value = null;
          try { value = JSON.parse(json); } catch (e) { value = json; }
          if (ok) waiter.resolve(value); else waiter.reject(value);
        });
        bridge.replyText.connect((id, token, identity) => {
          const waiter = pending.get(id);
          if (!waiter) return;
          pending.delete(id);
          fetchText(token).then((text) => {
            if (identity) held = { identity, value: text };
            waiter.resolve(text);
          }, waiter.reject);
        });
        bridge.replyHeld.connect((id, identity) => {
          const waiter = pending.get(id);
          if (!waiter) return;
          pending.delete(id);
          // Another large answer may have replaced the held one meanwhile: then ask again in full.
          if (held.identity === identity) waiter.resolve(held.value);
          else send(bridge, waiter, '');
        });
        bridge.event.connect((name, json) => {
          const handlers = listeners.get(name);
          if (!handlers) return;
          let payload = null;
          try { payload = JSON.parse(json); } catch (e) { payload = json; }
          for (const handler of Array.from(handlers.values())) {
            try { handler({ event: name, payload }); } catch (e) { console.error(e); }
          }
        });
        resolve(bridge);
      });
    };
    if (typeof QWebChannel === 'function' && window.qt && qt.webChannelTransport) connect();
    else document.addEventListener('DOMContentLoaded', connect, { once: true });
  });

  function send(bridge, waiter, known) {
    const id = String(nextId++);
    pending.set(id, waiter);
    bridge.invoke(id, waiter.command, waiter.argsJson, known);
  }

  function invoke(command, args) {
    return ready.then((bridge) => new Promise((resolve, reject) => {
      const argsJson = JSON.stringify(args === undefined ? null : args);
      send(bridge, { resolve, reject, command: String(command), argsJson }, held.identity);
    }));
  }

  async function listen(event, handler) {
    await ready;
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Map());
    const id = nextListenerId++;
    listeners.get(name).set(id, handler);
    return () => { const m = listeners.get(name); if (m) m.delete(id); };
  }

  const currentWindow = Object.freeze({
    label,
    setTitle: (title) => invoke('plugin:window|set_title', { title: String(title) }),
    isVisible: () => invoke('plugin:window|is_visible', {}),
    close: () => invoke('plugin:window|close', {}),
  });

  const opener = Object.freeze({
    openUrl: (url) => invoke('plugin:opener|open_url', { url: String(url) }),
  });

  Object.defineProperty(window, 'quillora', {
    value: Object.freeze({ invoke, listen, currentWindow, opener }),
    writable: false,
    configurable: false,
  });
})();
