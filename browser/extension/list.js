// The list of a site's logins, in a frame of the add-on's own that the content script places
// under the login field: no script of the page reaches its text. It shows names and logins
// (never a password) that the background gives it once the content script that placed it
// vouches for it; a click or a key here goes back to that content script, which counts a pick
// only when the list has been in plain sight for a moment.
'use strict';

const api = globalThis.browser ?? globalThis.chrome;
const say = (name) => api.i18n.getMessage(name) || name;
const TOKEN = /^[0-9a-f]{32}$/;
// Tokens tried so far: the page may post to this frame too, never more than a few times.
const MAX_TRIES = 8;

document.documentElement.lang = api.i18n.getUILanguage();
document.getElementById('title').textContent = say('choiceTitle');
const rows = document.getElementById('rows');
const note = document.getElementById('note');

let port = null;
let tries = 0;

function mark(index) {
  [...rows.children].forEach((row, i) => row.setAttribute('aria-selected', String(i === index)));
  rows.children[index]?.scrollIntoView({ block: 'nearest' });
}

function show(choices, marked) {
  rows.replaceChildren(...choices.map((choice, index) => {
    const row = document.createElement('div');
    row.className = 'row';
    row.setAttribute('role', 'option');
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = choice.name || choice.login || '?';
    const login = document.createElement('span');
    login.className = 'login';
    login.textContent = choice.login;
    row.append(name, login);
    row.addEventListener('click', (event) => {
      if (event.isTrusted) port?.postMessage({ pick: index });
    });
    return row;
  }));
  mark(marked);
}

// The content script's token, posted to this frame; a page's own posts name no list.
window.addEventListener('message', (event) => {
  if (port || event.source !== window.parent || tries >= MAX_TRIES) return;
  const token = event.data?.torvaneList;
  if (typeof token !== 'string' || !TOKEN.test(token)) return;
  tries++;
  const claim = api.runtime.connect({ name: 'list-view' });
  claim.onMessage.addListener((message) => {
    if (Array.isArray(message?.choices)) {
      port = claim;
      show(message.choices, message.marked);
    } else if (port === claim && Number.isInteger(message?.mark)) {
      mark(message.mark);
    } else if (port === claim && message?.refused) {
      note.textContent = say('choiceLookFirst');
      note.hidden = false;
    }
  });
  claim.onDisconnect.addListener(() => {
    if (port !== claim) return;
    port = null;
    rows.replaceChildren();
  });
  claim.postMessage({ token });
});

// Keys while this frame has the focus, as in the login field.
window.addEventListener('keydown', (event) => {
  if (!event.isTrusted || !port) return;
  if (!['ArrowDown', 'ArrowUp', 'Enter', 'Escape'].includes(event.key)) return;
  port.postMessage({ key: event.key });
  event.preventDefault();
});
