// A small Chrome DevTools Protocol client over one WebSocket.
import WebSocket from 'ws';

export async function connect(wsUrl) {
  const ws = new WebSocket(wsUrl, { perMessageDeflate: false });
  await new Promise((resolve, reject) => {
    ws.once('open', resolve);
    ws.once('error', reject);
  });
  let nextId = 1;
  const pending = new Map();
  const listeners = new Map();
  ws.on('message', (data) => {
    const msg = JSON.parse(data.toString());
    if (msg.id !== undefined) {
      const waiter = pending.get(msg.id);
      if (!waiter) return;
      pending.delete(msg.id);
      if (msg.error) waiter.reject(new Error(`${waiter.method}: ${msg.error.message}`));
      else waiter.resolve(msg.result);
    } else if (msg.method) {
      for (const fn of listeners.get(msg.method) || []) fn(msg.params, msg.sessionId);
    }
  });
  ws.on('close', () => {
    for (const waiter of pending.values()) waiter.reject(new Error('CDP connection closed'));
    pending.clear();
  });

  const client = {
    send(method, params = {}, sessionId) {
      const id = nextId++;
      const message = { id, method, params };
      if (sessionId) message.sessionId = sessionId;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject, method });
        ws.send(JSON.stringify(message));
      });
    },
    on(method, fn) {
      if (!listeners.has(method)) listeners.set(method, []);
      listeners.get(method).push(fn);
    },
    // Evaluates an expression in the page, awaiting a promise; throws on a page exception.
    async evaluate(expression) {
      const result = await client.send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
      if (result.exceptionDetails) {
        const ex = result.exceptionDetails.exception;
        throw new Error(`page exception: ${(ex && (ex.description || ex.value)) || result.exceptionDetails.text}`);
      }
      return result.result.value;
    },
    close() { ws.close(); },
  };
  return client;
}
