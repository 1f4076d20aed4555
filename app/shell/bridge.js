// Page side of the bridge: installs the `quillora` global before any page script runs.
(function () {
  'use strict';
  if (window.quillora) return;
  const label = window.__QUILLORA_LABEL__;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;
  let nextListenerId = 1;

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

  function invoke(command, args) {
    return ready.then((bridge) => new Promise((resolve, reject) => {
      const id = String(nextId++);
      pending.set(id, { resolve, reject });
      bridge.invoke(id, String(command), JSON.stringify(args === undefined ? null : args));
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
