// The add-on's background: the one connection to torvane-link-host, shared by every tab.
// Content scripts ask for a fill over a port of their own (closing it, by leaving the page,
// cancels the fill) and report submitted forms with a message.
'use strict';

const api = globalThis.browser ?? globalThis.chrome;
const HOST = 'org.torvane.link';

let host = null;
let nextId = 1;
// Request id -> function that takes the host's reply.
const pending = new Map();

function showState(reply) {
  const down = reply.status === 'not-running' || reply.status === 'unavailable';
  api.action.setTitle({ title: down ? 'Torvane not running' : 'Torvane' }).catch(() => {});
  api.action.setBadgeText({ text: down ? '!' : '' }).catch(() => {});
}

function connectHost() {
  if (host) return host;
  let port;
  try {
    port = api.runtime.connectNative(HOST);
  } catch (e) {
    return null;
  }
  port.onMessage.addListener((reply) => {
    const done = pending.get(reply?.id);
    if (done) {
      pending.delete(reply.id);
      done(reply);
    }
  });
  port.onDisconnect.addListener((p) => {
    // Firefox gives the reason on the port, Chromium in lastError. The next request starts
    // the host again.
    const reason = p.error?.message ?? api.runtime.lastError?.message ?? 'The host ended';
    if (host === port) host = null;
    const waiting = [...pending];
    pending.clear();
    for (const [id, done] of waiting) done({ id, status: 'unavailable', error: reason });
  });
  host = port;
  return host;
}

// Sends a request to the host; `done` gets the reply (or a stand-in when the host is missing).
function ask(request, done) {
  const id = nextId++;
  const finish = (reply) => {
    showState(reply);
    done(reply);
  };
  const port = connectHost();
  if (!port) {
    finish({ id, status: 'unavailable' });
    return id;
  }
  pending.set(id, finish);
  try {
    port.postMessage({ ...request, id });
  } catch (e) {
    pending.delete(id);
    if (host === port) host = null;
    finish({ id, status: 'unavailable', error: String(e) });
  }
  return id;
}

function cancel(id) {
  if (!pending.delete(id)) return;
  try {
    host?.postMessage({ id, command: 'cancel' });
  } catch (e) {
    // The host is gone, and with it the request.
  }
}

// Only the top frame of a web page, asking for its own address.
function fromTopFrame(sender, url) {
  if (sender.id !== api.runtime.id || sender.frameId !== 0 || typeof url !== 'string') return false;
  try {
    const page = new URL(url);
    return (page.protocol === 'http:' || page.protocol === 'https:') &&
      page.origin === new URL(sender.url).origin;
  } catch (e) {
    return false;
  }
}

api.runtime.onConnect.addListener((port) => {
  if (port.name !== 'fill') return;
  let id = null;
  let open = true;
  port.onDisconnect.addListener(() => {
    open = false;
    if (id !== null) cancel(id);
  });
  port.onMessage.addListener((message) => {
    if (id !== null || !fromTopFrame(port.sender, message?.url)) return;
    id = ask({ command: 'fill', url: message.url }, (reply) => {
      if (!open) return;
      port.postMessage(reply.status === 'filled' ? { fields: reply.fields } : {});
    });
  });
});

const text = (value) => (typeof value === 'string' ? value : '');

api.runtime.onMessage.addListener((message, sender) => {
  if (!fromTopFrame(sender, message?.url)) return;
  if (message.type === 'capture') {
    ask({
      command: 'capture',
      name: text(message.name),
      url: message.url,
      login: text(message.login),
      password: text(message.password),
      extra1: text(message.extra1),
      extra2: text(message.extra2),
    }, () => {});
  } else if (message.type === 'filled') {
    ask({ command: 'filled' }, () => {});
  }
});
