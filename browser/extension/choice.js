// The choice among a site's logins, in the page: a list of their names and logins (never a
// password) under the username field, or over the password field. It opens when the person
// clicks into one of them, or presses an arrow key there (a script's focus opens nothing).
// Arrow keys move in it, Enter takes the login marked, Escape puts it away; a click takes a login
// too. Nothing is filled until the person picks.
//
// The list itself is a page of the add-on in a frame that this script places (in a closed
// shadow root, of one size whatever the number of logins): the page's scripts cannot read its
// text, and its names and logins come to it through the background, never through the page. A
// pick, from the frame or by Enter in the field, counts only when the list has been in plain
// sight for a moment before it: not covered (by elements that let clicks through too), not
// transparent, not clipped, not moved since. The browser's own visibility signal says so where
// there is one; this script's own checks say so everywhere.
(() => {
  'use strict';

  const api = globalThis.browser ?? globalThis.chrome;
  const F = globalThis.TorvaneFields;
  const Fill = globalThis.TorvaneFill;

  // The frame's size, in pixels: a title and four rows; more rows scroll inside.
  const WIDTH = 280;
  const HEIGHT = 168;
  // How long the list must have been in plain sight before a pick counts, and how often that
  // is looked at while it is open.
  const SEEN_MS = 500;
  const LOOK_MS = 200;
  const LIST_URL = api.runtime.getURL('list.html');
  const LIST_ORIGIN = new URL(LIST_URL).origin;

  // The browser's own signal where it has one: an intersection observer that tracks whether
  // anything is drawn over the element, or it is transparent, filtered or transformed.
  const browserTracks = typeof IntersectionObserverEntry === 'function' &&
    'isVisible' in IntersectionObserverEntry.prototype;
  // Without it, what covers a frame from the page around it is beyond this script's checks:
  // there the list is shown in the top frame only (the popup offers the logins anywhere).
  const canShowHere = browserTracks || window === window.top;

  // The shadow root of an element, closed ones too (both browsers give content scripts a way).
  const shadowOf = (el) => (api.dom?.openOrClosedShadowRoot ? api.dom.openOrClosedShadowRoot(el)
    : el.openOrClosedShadowRoot ?? el.shadowRoot) ?? null;
  // Elements in the browser's top layer, which is drawn over everything else.
  const TOP_LAYER = [':modal', ':popover-open', ':fullscreen'].filter((selector) => {
    try {
      document.querySelector(selector);
      return true;
    } catch (e) {
      return false;
    }
  }).join(', ');

  // The open offer: the frame's address, the choices, the login's fields that show the list,
  // the row marked, and whether the person put it away.
  let offer = null;
  // The list while it is shown: its host element and frame, the field it belongs to, the port
  // to the background, where it was placed, and since when it has been in plain sight.
  let view = null;
  // The field the person last pressed on or pressed an arrow key in: a list that comes after
  // that, while the field still has the focus, opens there.
  let pressed = null;

  const randomToken = () => [...crypto.getRandomValues(new Uint8Array(16))]
    .map((b) => b.toString(16).padStart(2, '0')).join('');

  function place(field) {
    const box = field.getBoundingClientRect();
    // Under the username field, over a password field (which the list would hide); on the
    // other side where the window has no room for it, wholly inside the window in any case.
    const below = box.bottom + 2;
    const above = box.top - HEIGHT - 2;
    const fitsBelow = below + HEIGHT <= window.innerHeight;
    let top = F.isPassword(field) ? (above >= 0 || !fitsBelow ? above : below)
      : (fitsBelow || above < 0 ? below : above);
    top = Math.max(0, Math.min(top, window.innerHeight - HEIGHT));
    const left = Math.max(0, Math.min(box.left, window.innerWidth - WIDTH));
    if (view.style && left === view.left && top === view.top) return;
    view.left = left;
    view.top = top;
    view.style = 'all: initial !important; position: fixed !important; display: block !important;' +
      ` z-index: 2147483647 !important; left: ${left}px !important; top: ${top}px !important;` +
      ` width: ${WIDTH}px !important; height: ${HEIGHT}px !important; opacity: 1 !important;` +
      ' visibility: visible !important; transform: none !important; pointer-events: auto !important;';
    view.host.setAttribute('style', view.style);
    view.since = null;
  }

  function show(field) {
    if (!offer || offer.away || !canShowHere || !F.canSee(field)) return;
    if (view?.anchor === field) return;
    hide();
    const host = document.createElement('div');
    const root = host.attachShadow({ mode: 'closed' });
    const frame = document.createElement('iframe');
    frame.setAttribute('style', 'all: initial; display: block; width: 100%; height: 100%; border: 0;' +
      ' box-shadow: 0 2px 8px rgba(0,0,0,.25); color-scheme: light;');
    root.append(frame);
    const token = randomToken();
    const port = api.runtime.connect({ name: 'list-owner' });
    view = { host, frame, port, anchor: field, left: 0, top: 0, style: '', since: null,
      browserSees: false, observer: null, shadows: null, timer: null };
    const mine = view;
    port.onMessage.addListener(F.timed((message) => {
      if (view === mine) fromList(message);
    }));
    port.onDisconnect.addListener(() => {
      if (view === mine) hide();
    });
    port.postMessage({ url: offer.url, token, choices: offer.choices });
    // The token goes to the list page's own origin only: if the page put something else in
    // the frame, it gets nothing.
    frame.addEventListener('load', () => frame.contentWindow?.postMessage({ torvaneList: token },
      LIST_ORIGIN), { once: true });
    frame.src = LIST_URL;
    place(field);
    document.documentElement.append(host);
    if (browserTracks) {
      view.observer = new IntersectionObserver(F.timed((entries) => {
        if (view !== mine) return;
        const last = entries[entries.length - 1];
        mine.browserSees = last.isVisible && last.intersectionRatio >= 0.99;
        look();
      }), { threshold: [0, 1], trackVisibility: true, delay: 100 });
      view.observer.observe(host);
    }
    if (!browserTracks) view.shadows = watchRoots();
    view.timer = setInterval(F.timed(look, 'list'), LOOK_MS);
    mark(offer.marked);
  }

  function hide() {
    if (!view) return;
    const { host, port, observer, timer, shadows } = view;
    view = null;
    clearInterval(timer);
    observer?.disconnect();
    shadows?.stop();
    port.disconnect();
    host.remove();
  }

  function mark(index) {
    if (!offer) return;
    offer.marked = index;
    view?.port.postMessage({ mark: index });
  }

  function close() {
    hide();
    offer = null;
  }

  // ---- Whether the person can see the list ----

  const STYLE_OF_HOST = { position: 'fixed', display: 'block', opacity: '1', visibility: 'visible',
    transform: 'none', filter: 'none', clipPath: 'none', maskImage: 'none', mixBlendMode: 'normal',
    zIndex: '2147483647', pointerEvents: 'auto' };
  const STYLE_OF_ROOT = { opacity: '1', transform: 'none', filter: 'none', clipPath: 'none',
    maskImage: 'none', mixBlendMode: 'normal' };

  const styleIs = (style, wanted) => Object.entries(wanted).every(([key, value]) =>
    style[key] === undefined || style[key] === value);

  // The shadow roots at or below `node`, closed ones too.
  function rootsBelow(node, found) {
    const own = node.nodeType === Node.ELEMENT_NODE ? [node] : [];
    for (const el of [...own, ...node.querySelectorAll('*')]) {
      const inner = shadowOf(el);
      if (inner && !found.has(inner)) {
        found.add(inner);
        rootsBelow(inner, found);
      }
    }
    return found;
  }

  // The page's shadow roots while the list is open: all of them looked up once, then those of
  // the elements added since, at each look (the records are only kept until then). Each is
  // listened to for popovers and dialogs about to open, which is when the top layer changes.
  function watchRoots() {
    const shadows = { roots: rootsBelow(document, new Set()), added: [], watcher: null,
      changed: true, shown: false };
    const noteToggle = () => { shadows.changed = true; };
    const watch = (root) => {
      shadows.watcher.observe(root, { childList: true, subtree: true });
      root.addEventListener('beforetoggle', noteToggle, true);
    };
    shadows.watcher = new MutationObserver(F.timed((records) => shadows.added.push(records)));
    shadows.update = () => {
      const batches = shadows.added;
      shadows.added = [];
      for (const records of batches) {
        for (const record of records) {
          for (const node of record.addedNodes) {
            if (node.nodeType !== Node.ELEMENT_NODE || !node.isConnected) continue;
            for (const root of rootsBelow(node, new Set())) {
              if (shadows.roots.has(root)) continue;
              shadows.roots.add(root);
              shadows.changed = true;
              watch(root);
            }
          }
        }
      }
    };
    shadows.stop = () => {
      shadows.watcher.disconnect();
      document.removeEventListener('beforetoggle', noteToggle, true);
      for (const root of shadows.roots) root.removeEventListener('beforetoggle', noteToggle, true);
    };
    shadows.watcher.observe(document.documentElement, { childList: true, subtree: true });
    document.addEventListener('beforetoggle', noteToggle, true);
    for (const root of shadows.roots) watch(root);
    return shadows;
  }

  // Whether anything is in the browser's top layer (drawn over everything else): looked for in
  // the document and the roots known when a popover or dialog was about to open, a root came,
  // or something was there at the last look; at a pick, in every root there is now.
  function topLayerShown(everywhere = false) {
    if (document.fullscreenElement) return true;
    if (!TOP_LAYER) return false;
    const shadows = view.shadows;
    if (everywhere) {
      shadows.roots = rootsBelow(document, shadows.roots);
    } else {
      shadows.update();
      if (!shadows.changed && !shadows.shown) return false;
    }
    shadows.changed = false;
    shadows.shown = Boolean(document.querySelector(TOP_LAYER)) ||
      [...shadows.roots].some((root) => root.host.isConnected && root.querySelector(TOP_LAYER));
    return shadows.shown;
  }

  // The list lies where it was placed, wholly in the window, drawn as placed (no style of the
  // page's on it or on the page's root), topmost at points all over it, and nothing is drawn
  // after it: no element after it, no content after the root's children, nothing in the top
  // layer. Elements that let clicks through are not found by asking for the element at a
  // point, so the order of drawing is what tells.
  function inPlainSight() {
    const { host } = view;
    const root = document.documentElement;
    if (document.visibilityState !== 'visible' || host.parentNode !== root) return false;
    if (host.getAttribute('style') !== view.style || !view.anchor.isConnected) return false;
    const box = host.getBoundingClientRect();
    if (Math.abs(box.left - view.left) > 0.5 || Math.abs(box.top - view.top) > 0.5 ||
      Math.abs(box.width - WIDTH) > 0.5 || Math.abs(box.height - HEIGHT) > 0.5) return false;
    if (box.left < 0 || box.top < 0 || box.right > window.innerWidth ||
      box.bottom > window.innerHeight) return false;
    if (!styleIs(getComputedStyle(root), STYLE_OF_ROOT)) return false;
    // The rest the browser's own signal sees, where there is one: what is drawn over the list,
    // and styles that the list's own (all of them set, and kept) would not leave room for.
    if (browserTracks) return true;
    if (!styleIs(getComputedStyle(host), STYLE_OF_HOST)) return false;
    const after = getComputedStyle(root, '::after').content;
    if (after !== 'none' && after !== 'normal') return false;
    for (let el = host.nextElementSibling; el; el = el.nextElementSibling) {
      if (getComputedStyle(el).display !== 'none') return false;
    }
    for (const fx of [0.02, 0.5, 0.98]) {
      for (const fy of [0.02, 0.5, 0.98]) {
        if (document.elementFromPoint(box.left + box.width * fx, box.top + box.height * fy) !== host) {
          return false;
        }
      }
    }
    return !topLayerShown();
  }

  // Notes whether the list is in plain sight now; a moment of not being so starts it over.
  function look() {
    if (!view) return;
    if (!inPlainSight() || (browserTracks && !view.browserSees)) {
      view.since = null;
    } else if (view.since === null) {
      view.since = performance.now();
    }
  }

  function seenLongEnough() {
    if (view && !browserTracks && topLayerShown(true)) view.since = null;
    look();
    return view?.since != null && performance.now() - view.since >= SEEN_MS;
  }

  // ---- Picks ----

  // The person picked the login at `index`: the list goes, and the fill is asked for.
  function take(index) {
    const choice = offer?.choices[index];
    if (!choice) return;
    const url = offer.url;
    close();
    Fill.pick(choice.entry, url);
  }

  // A pick in the list, or Enter: only after the list has been seen.
  function pickShown(index) {
    if (index < 0 || index >= (offer?.choices.length ?? 0)) return;
    if (seenLongEnough()) take(index);
    else view?.port.postMessage({ refused: true });
  }

  // A key meant for the list, in the field or in the list's frame. True when it was the list's.
  function listKey(key) {
    const rows = offer.choices.length;
    if (key === 'ArrowDown') {
      mark((offer.marked + 1) % rows);
    } else if (key === 'ArrowUp') {
      mark(offer.marked <= 0 ? rows - 1 : offer.marked - 1);
    } else if (key === 'Enter' && offer.marked >= 0) {
      pickShown(offer.marked);
    } else if (key === 'Escape') {
      offer.away = true;
      hide();
    } else {
      return false;
    }
    return true;
  }

  // From the list's frame, through the background.
  function fromList(message) {
    if (Number.isInteger(message?.pick)) pickShown(message.pick);
    else if (typeof message?.key === 'string') listKey(message.key);
    else if (message?.gone) hide();
  }

  // The fields of the login that bring up the list.
  function fieldsOf(login) {
    const fields = login.passwords.filter((p) => F.isCurrentPassword(p) && F.fillable(p));
    if (login.username && F.fillable(login.username)) fields.unshift(login.username);
    return fields;
  }

  // Torvane's choices for this frame's address (several, or matches of the domain only). The
  // list waits for the person to come to the field.
  function offerChoices(choices, url) {
    close();
    const login = Fill.loginToFill();
    if (!login || !choices.length) return;
    offer = { url, choices, fields: fieldsOf(login), marked: -1, away: false };
    if (pressed && offer.fields.includes(pressed) && focusedField() === pressed) show(pressed);
  }

  function focusedField() {
    let el = document.activeElement;
    while (el && shadowOf(el)?.activeElement) el = shadowOf(el).activeElement;
    return el;
  }

  // From the popup: the person picked there.
  function pickEntry(entry) {
    const index = offer?.choices.findIndex((c) => c.entry === entry) ?? -1;
    if (index < 0) return false;
    take(index);
    return true;
  }

  const targetOf = (event) => event.composedPath?.()[0] ?? event.target;

  // A press of the person's own on a field opens the list there; anywhere else in the page it
  // puts the list away (a press in the list's frame never comes here).
  document.addEventListener('pointerdown', F.timed((event) => {
    if (!event.isTrusted) return;
    const target = targetOf(event);
    // A press on a field's label puts the person in that field.
    const field = target?.closest?.('label')?.control ?? target;
    pressed = field;
    if (!offer) return;
    if (offer.fields.includes(field)) {
      offer.away = false;
      show(field);
    } else {
      hide();
    }
  }), true);

  document.addEventListener('focusin', F.timed((event) => {
    if (view && targetOf(event) !== view.anchor && targetOf(event) !== view.host) hide();
  }), true);

  // Leaving the field puts the list away, unless the focus went into the list's frame.
  document.addEventListener('focusout', F.timed((event) => {
    if (!view || targetOf(event) !== view.anchor) return;
    const mine = view;
    setTimeout(() => {
      if (view === mine && document.activeElement !== mine.host) hide();
    }, 0);
  }), true);

  // Typing: the person gives a login of their own.
  document.addEventListener('input', F.timed((event) => {
    if (event.isTrusted && view && targetOf(event) === view.anchor) hide();
  }), true);

  // Ahead of the page's own handlers and the capture's Enter: a key meant for the list goes
  // no further. An arrow key in a field of the login opens the list.
  window.addEventListener('keydown', F.timed((event) => {
    if (!event.isTrusted || event.isComposing) return;
    const field = targetOf(event);
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') pressed = field;
    if (!offer) return;
    if (!view) {
      if (!offer.fields.includes(field) || (event.key !== 'ArrowDown' && event.key !== 'ArrowUp')) return;
      offer.away = false;
      show(field);
      if (!view) return;
    } else if (field !== view.anchor || !listKey(event.key)) {
      return;
    }
    event.preventDefault();
    event.stopImmediatePropagation();
  }), true);

  const follow = F.timed(() => {
    if (!view) return;
    if (!view.anchor.isConnected || !F.canSee(view.anchor)) hide();
    else place(view.anchor);
  });
  window.addEventListener('scroll', follow, true);
  window.addEventListener('resize', follow);
  window.addEventListener('pagehide', close);

  globalThis.TorvaneChoice = { offer: offerChoices, pickEntry };
})();
