// The add-on's background: the one connection to torvane-link-host, shared by every tab.
// Content scripts ask for a fill over a port of their own (closing it, by leaving the page,
// cancels the fill) and report submitted forms with a message. What the last fill of each tab
// gave is kept for the popup; the context menu's item asks a page for a new password.
'use strict';

const api = globalThis.browser ?? globalThis.chrome;
const HOST = 'org.torvane.link';

let host = null;
let nextId = 1;
// Request id -> function that takes the host's reply.
const pending = new Map();

const say = (name) => api.i18n.getMessage(name) || name;
const text = (value) => (typeof value === 'string' ? value : '');

function showState(reply) {
  if (reply.status === 'cancelled') return;
  const down = reply.status === 'not-running' || reply.status === 'unavailable';
  api.action.setTitle({ title: say(down ? 'titleNotRunning' : 'titleRunning') }).catch(() => {});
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

// A frame of a web page asking for its own address: the address's origin is the frame's own
// (a frame of about:blank has its creator's, which only the sender's origin tells).
function fromFrame(sender, url) {
  if (sender.id !== api.runtime.id || typeof url !== 'string' || sender.tab?.id === undefined) {
    return false;
  }
  try {
    const page = new URL(url);
    if (page.protocol !== 'http:' && page.protocol !== 'https:') return false;
    const origin = typeof sender.origin === 'string' ? sender.origin : new URL(sender.url).origin;
    return page.origin === origin;
  } catch (e) {
    return false;
  }
}

// ---- Frames of other sites, and frames nobody sees ----
//
// The site of an address as far as the add-on can tell without the suffix list: its scheme
// and host (and port, for addresses and localhost, which Torvane matches by host and port).
// Two hosts of one registrable domain count as two sites here: such a frame is offered, not
// filled, which is the safe side.
function siteOf(url) {
  try {
    const u = new URL(url);
    const host = u.hostname.toLowerCase().replace(/\.$/, '');
    const numeric = /^[\d.]+$/.test(host) || host.startsWith('[') || host === 'localhost';
    return `${u.protocol}//${host}${numeric && u.port ? `:${u.port}` : ''}`;
  } catch (e) {
    return null;
  }
}
const hostOf = (url) => {
  try {
    return new URL(url).host;
  } catch (e) {
    return '';
  }
};

// The address of the tab's top page, as the browser knows it.
const topOf = (sender) => (typeof sender.tab?.url === 'string' ? sender.tab.url : '');

// A frame of a site other than the top page's, which is never filled without a pick.
function ofAnotherSite(sender, url) {
  if (sender.frameId === 0) return false;
  const top = siteOf(topOf(sender));
  return top === null || top !== siteOf(url);
}

// Whether the person can see frame `frameId` of the tab, asked of the frame around it (the
// one whose document holds its frame element), up to the top page. Firefox only: it tells a
// document which frame an element shows.
const CHAIN_MAX = 8;
// The frame around may not run the add-on's scripts yet when a frame inside it has loaded, and
// on a busy machine it may take a few seconds to.
const ABOVE_TRIES = 15;
const ABOVE_WAIT_MS = 200;
async function askAbove(tabId, frameId) {
  for (let tries = 0; tries < ABOVE_TRIES; tries++) {
    if (tries) await new Promise((resolve) => setTimeout(resolve, ABOVE_WAIT_MS));
    try {
      const reply = await api.tabs.sendMessage(tabId, { type: 'child-seen', frameId });
      if (reply) return reply;
    } catch (e) {
      // No frame answered.
    }
  }
  return null;
}
async function frameSeenFromAbove(tabId, frameId) {
  for (let depth = 0; frameId !== 0; depth++) {
    if (depth >= CHAIN_MAX) return false;
    const reply = await askAbove(tabId, frameId);
    if (reply?.seen !== true || !Number.isInteger(reply.parent) || reply.parent === frameId) return false;
    frameId = reply.parent;
  }
  return true;
}

// ---- Captures: a few per page and minute ----
//
// The content script sends a capture only after the person's click or Enter; whatever a page
// does, no more than this many a minute leave one page (one document of a frame) of a tab.
const CAPTURES_PER_MINUTE = 3;
const MINUTE_MS = 60 * 1000;
const captureTimes = new Map();
function captureAllowed(sender) {
  const page = typeof sender.documentId === 'string' ? sender.documentId : `${sender.frameId} ${sender.url}`;
  const key = `${sender.tab.id} ${page}`;
  const now = Date.now();
  const recent = (captureTimes.get(key) ?? []).filter((t) => now - t < MINUTE_MS);
  const allowed = recent.length < CAPTURES_PER_MINUTE;
  if (allowed) recent.push(now);
  captureTimes.set(key, recent);
  return allowed;
}
function forgetCaptures(tabId) {
  for (const key of captureTimes.keys()) if (key.startsWith(`${tabId} `)) captureTimes.delete(key);
}

// ---- Usernames of a first step ----
//
// A username sent on a step without a password field, kept in memory (never in storage) for
// the password step of the same tab and origin; gone after five minutes, at a capture, or when
// the tab closes.
const STEP_MS = 5 * 60 * 1000;
const usernameSteps = new Map();
const stepKey = (tabId, url) => `${tabId} ${new URL(url).origin}`;

function keepUsernameStep(tabId, url, login) {
  const key = stepKey(tabId, url);
  clearTimeout(usernameSteps.get(key)?.timer);
  const timer = setTimeout(() => usernameSteps.delete(key), STEP_MS);
  usernameSteps.set(key, { login, timer });
}

function takeUsernameStep(tabId, url) {
  const key = stepKey(tabId, url);
  const step = usernameSteps.get(key);
  if (!step) return '';
  clearTimeout(step.timer);
  usernameSteps.delete(key);
  return step.login;
}

function forgetUsernameSteps(tabId) {
  for (const [key, step] of usernameSteps) {
    if (key.startsWith(`${tabId} `)) {
      clearTimeout(step.timer);
      usernameSteps.delete(key);
    }
  }
}

// ---- What the last fill of each tab gave ----
//
// Kept in session storage (memory only, gone when the browser quits), which outlives the
// background's own restarts: the state, and while the person is to choose among a site's
// logins, the frame and its choices (names and logins, never a password).
const tabKey = (tabId) => `tab:${tabId}`;

function setTabState(tabId, state) {
  return api.storage.session.set({ [tabKey(tabId)]: state }).catch(() => {});
}

// The last offer of a frame below the page, which the popup shows beside the page's own state.
const offerKey = (tabId) => `offer:${tabId}`;
function setFrameOffer(tabId, offer) {
  return api.storage.session.set({ [offerKey(tabId)]: offer }).catch(() => {});
}

function noteFill(tabId, url, reply) {
  let state;
  if (reply.status === 'filled' || reply.status === 'no-entry' || reply.status === 'logged-out') {
    state = reply.status;
  } else if (reply.status === 'refused') {
    state = 'refused';
  } else if (reply.status === 'not-running' || reply.status === 'unavailable') {
    state = 'not-running';
  } else {
    state = 'error';
  }
  return setTabState(tabId, { state, url, error: typeof reply.error === 'string' ? reply.error : '' });
}

const isEntryId = (value) => typeof value === 'string' && /^[0-9a-f]{32}$/.test(value);

// A site's logins as the page and the popup may show them: id, kind of match, name, login.
function choicesOf(reply) {
  if (!Array.isArray(reply.candidates)) return [];
  return reply.candidates.filter((c) => isEntryId(c?.entry)).map((c) => ({
    entry: c.entry,
    match: text(c.match),
    name: text(c.name),
    login: text(c.login),
  }));
}

// A frame's fill: the site's logins for its address, then either the fill of the one that
// Torvane fills without asking, or the choice for the person (nothing is filled until they
// pick, which comes back on a port of its own with the entry's id).
api.runtime.onConnect.addListener((port) => {
  if (port.name !== 'fill') return;
  let id = null;
  let open = true;
  port.onDisconnect.addListener(() => {
    open = false;
    if (id !== null) cancel(id);
  });
  port.onMessage.addListener((message) => {
    if (id !== null || !fromFrame(port.sender, message?.url)) return;
    const tabId = port.sender.tab.id;
    const frameId = port.sender.frameId;
    const url = message.url;
    // The popup tells of the page's own fill; a frame's counts only when it fills or offers,
    // or when the person picked one of its logins.
    const told = frameId === 0 || message.entry !== undefined;
    const answer = (reply) => {
      id = null;
      if (!open) return;
      port.postMessage(reply.status === 'filled' ? { fields: reply.fields } : {});
      if (told || reply.status === 'filled') noteFill(tabId, url, reply);
    };
    const fillEntry = (entry) => {
      id = ask({ command: 'fill-entry', entry, url }, answer);
    };
    if (message.entry !== undefined) {
      if (!isEntryId(message.entry)) return;
      setTabState(tabId, { state: 'asking', url });
      fillEntry(message.entry);
      return;
    }
    // A frame of another site, or a login the person cannot see, is never filled at load: its
    // logins are offered, where the person can see them (a frame nobody sees gets nothing).
    const seen = message.seen !== false;
    const other = ofAnotherSite(port.sender, url);
    const offerOnly = other || !seen;
    if (told) setTabState(tabId, { state: 'asking', url });
    id = ask({ command: 'candidates', url }, (reply) => {
      id = null;
      if (!open) return;
      const choices = reply.status === 'candidates' ? choicesOf(reply) : [];
      if (reply.status !== 'candidates' || !choices.length) {
        answer(reply.status === 'candidates' ? { status: 'no-entry' } : reply);
      } else if (reply.fill === true && !offerOnly) {
        fillEntry(choices[0].entry);
      } else if (!seen && frameId !== 0) {
        port.postMessage({});
      } else {
        // The login Torvane would have filled is the one offered; else the site's logins.
        if (reply.fill === true) choices.splice(1);
        port.postMessage({ choices });
        const offer = { state: 'choose', url, frameId, choices, site: hostOf(url),
          ...(other ? { top: hostOf(topOf(port.sender)) } : {}) };
        // A frame's offer is kept apart too: the page's own fill may come after it.
        if (frameId !== 0) setFrameOffer(tabId, offer);
        setTabState(tabId, offer);
      }
    });
  });
});

// A new page in a tab starts without a fill; a closed tab's is forgotten.
api.tabs.onUpdated.addListener((tabId, change) => {
  if (change.status === 'loading') api.storage.session.remove([tabKey(tabId), offerKey(tabId)]).catch(() => {});
});
api.tabs.onRemoved.addListener((tabId) => {
  api.storage.session.remove([tabKey(tabId), offerKey(tabId)]).catch(() => {});
  forgetUsernameSteps(tabId);
  forgetCaptures(tabId);
});

// ---- The context menu ----

const MENU_ID = 'new-password';
const inFirefox = api.runtime.getURL('').startsWith('moz-extension:');

function createMenu() {
  Promise.resolve(api.contextMenus.removeAll()).catch(() => {}).then(() => {
    api.contextMenus.create({
      id: MENU_ID,
      title: say('menuNewPassword'),
      // Chromium knows no password context: there the item is on every field, and does
      // something only on a password field.
      contexts: inFirefox ? ['password'] : ['editable'],
    }, () => void api.runtime.lastError);
  });
}
api.runtime.onInstalled.addListener(createMenu);
api.runtime.onStartup.addListener(createMenu);
function newPasswordFromMenu(info, tab) {
  if (info.menuItemId !== MENU_ID || tab?.id === undefined || tab.id < 0) return;
  api.tabs.sendMessage(tab.id, { type: 'generate', from: 'menu' }, { frameId: info.frameId ?? 0 })
    .catch(() => {});
}
api.contextMenus.onClicked.addListener(newPasswordFromMenu);

// How long a capture sent as its page went away waits to see whether the tab closed.
const LEAVING_MS = 1000;

// A login the person sent, with the username of a first step when the page had none; or a
// password they changed on the site's own form.
function capture(tabId, message) {
  const step = takeUsernameStep(tabId, message.url);
  if (message.type === 'password-change') {
    ask({
      command: 'password-change',
      name: text(message.name),
      url: message.url,
      login: text(message.login) || step,
      current: text(message.current),
      new: text(message.new),
    }, () => {});
    return;
  }
  ask({
    command: 'capture',
    name: text(message.name),
    url: message.url,
    login: text(message.login) || step,
    password: text(message.password),
    extra1: text(message.extra1),
    extra2: text(message.extra2),
  }, () => {});
}

// The popup: a page of this add-on's own (a content script's messages come from web pages).
const fromPopup = (sender) => sender.id === api.runtime.id && typeof sender.url === 'string' &&
  sender.url.startsWith(api.runtime.getURL(''));

api.runtime.onMessage.addListener((message, sender, sendResponse) => {
  if (message?.type === 'hello' && fromPopup(sender)) {
    // Whether Torvane answers: a connection that gets the banner, and no fill.
    ask({ command: 'hello' }, (reply) => sendResponse({ running: reply.status === 'running' }));
    return true;
  }
  if (message?.type === 'frame-seen' && sender.id === api.runtime.id &&
    sender.tab?.id !== undefined && Number.isInteger(sender.frameId)) {
    frameSeenFromAbove(sender.tab.id, sender.frameId).then((seen) => sendResponse({ seen }),
      () => sendResponse({ seen: false }));
    return true;
  }
  if (!fromFrame(sender, message?.url)) return false;
  if (message.type === 'username-step') {
    keepUsernameStep(sender.tab.id, message.url, text(message.login));
  } else if (message.type === 'capture' || message.type === 'password-change') {
    if (!captureAllowed(sender)) return false;
    if (message.leaving === true) {
      // Sent as the page went away: a navigation (a script's form.submit(), say) is a login,
      // a closed tab is not.
      const tabId = sender.tab.id;
      setTimeout(() => {
        Promise.resolve(api.tabs.get(tabId)).then((tab) => tab && capture(tabId, message),
          () => {});
      }, LEAVING_MS);
    } else {
      capture(sender.tab.id, message);
    }
  } else if (message.type === 'filled') {
    ask({ command: 'filled' }, () => {});
  } else if (message.type === 'unseen') {
    // A fill the person asked for found nothing of the login on screen.
    const tabId = sender.tab.id;
    const url = message.url;
    api.storage.session.get(tabKey(tabId)).then((stored) => {
      const state = stored[tabKey(tabId)];
      if (sender.frameId === 0 || state?.frameId === sender.frameId) {
        setTabState(tabId, { state: 'unseen', url });
      }
    }, () => {});
  }
  return false;
});

// ---- The in-page list of a site's logins ----
//
// The content script that shows the list owns it (a port "list-owner": its frame's address, a
// token of its own and the choices); the add-on's list page in the frame that it placed claims
// the list with that token (a port "list-view", once) and gets the names and logins, never the
// entries' ids. Picks and keys go from the view to its owner, which counts them only when the
// list has been in plain sight; a page's own frame of the list page knows no token.
const LIST_TOKEN = /^[0-9a-f]{32}$/;
const lists = new Map();

const isListPage = (sender) => sender.id === api.runtime.id && typeof sender.url === 'string' &&
  sender.url.split(/[?#]/)[0] === api.runtime.getURL('list.html');

function ownList(port) {
  let token = null;
  port.onMessage.addListener((message) => {
    if (token === null) {
      if (!fromFrame(port.sender, message?.url) || !LIST_TOKEN.test(text(message.token)) ||
        lists.has(message.token)) {
        port.disconnect();
        return;
      }
      token = message.token;
      lists.set(token, { owner: port, tabId: port.sender.tab.id, frameId: port.sender.frameId,
        choices: choicesOf({ candidates: message.choices }), marked: -1, view: null });
      return;
    }
    const list = lists.get(token);
    if (Number.isInteger(message?.mark)) {
      list.marked = message.mark;
      list.view?.postMessage({ mark: message.mark });
    } else if (message?.refused === true) {
      list.view?.postMessage({ refused: true });
    }
  });
  port.onDisconnect.addListener(() => {
    const list = lists.get(token);
    if (list?.owner !== port) return;
    lists.delete(token);
    list.view?.disconnect();
  });
}

const LIST_KEYS = new Set(['ArrowDown', 'ArrowUp', 'Enter', 'Escape']);

function viewList(port) {
  let list = null;
  port.onMessage.addListener((message) => {
    if (list === null) {
      const claimed = lists.get(text(message?.token));
      // The list page in a frame of the owner's tab, not the owner's frame itself, and the
      // first to claim it.
      if (!claimed || claimed.view || !isListPage(port.sender) ||
        port.sender.tab?.id !== claimed.tabId || port.sender.frameId === claimed.frameId) {
        port.disconnect();
        return;
      }
      list = claimed;
      list.view = port;
      port.postMessage({ choices: list.choices.map((c) => ({ name: c.name, login: c.login })),
        marked: list.marked });
      return;
    }
    if (Number.isInteger(message?.pick) && message.pick >= 0 && message.pick < list.choices.length) {
      list.owner.postMessage({ pick: message.pick });
    } else if (LIST_KEYS.has(message?.key)) {
      list.owner.postMessage({ key: message.key });
    }
  });
  port.onDisconnect.addListener(() => {
    if (list?.view !== port) return;
    list.view = null;
    list.owner.postMessage({ gone: true });
  });
}

api.runtime.onConnect.addListener((port) => {
  if (port.name === 'list-owner') ownList(port);
  else if (port.name === 'list-view') viewList(port);
});
