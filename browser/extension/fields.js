// The fields of a page and their roles, shared by the add-on's other content scripts (one
// isolated world): where a login's fields are, in the document and in its open shadow roots,
// which of them is the username, the current password or a new password, what a field is
// stored as, and whether the person can see it.
(() => {
  'use strict';

  const SKIPPED_TYPES = new Set(['hidden', 'submit', 'reset', 'button', 'image', 'file']);
  const TEXT_TYPES = new Set(['text', 'email', 'tel']);
  // A captured field without a name, or with an id of this load only, is stored under its role.
  const USERNAME_CELL = '@username';
  const PASSWORD_CELL = '@password';

  // Password fields seen so far: an eye button that shows the password turns one into a text
  // field, and it is still the password.
  const seenPasswords = new WeakSet();

  function isField(el) {
    if (el.localName === 'input') return !SKIPPED_TYPES.has(el.type);
    return el.localName === 'select' || el.localName === 'textarea';
  }
  const fillable = (el) => isField(el) && !el.disabled && !el.readOnly;

  function isPassword(el) {
    if (el.localName !== 'input') return false;
    if (el.type === 'password') {
      seenPasswords.add(el);
      return true;
    }
    return seenPasswords.has(el) && el.type === 'text';
  }
  const isTextLike = (el) => el.localName === 'input' && TEXT_TYPES.has(el.type) && !isPassword(el);
  const autocompleteOf = (el) => (el.getAttribute('autocomplete') ?? '').toLowerCase().split(/\s+/);
  const isNewPassword = (el) => isPassword(el) && autocompleteOf(el).includes('new-password');
  const isCurrentPassword = (el) => isPassword(el) && !isNewPassword(el);
  // Marked as the username by the page, or typed as an address: a username wherever it stands.
  const isMarkedUsername = (el) => isTextLike(el) && (el.type === 'email' ||
    autocompleteOf(el).some((token) => token === 'username' || token === 'email'));

  // ---- The document and its open shadow roots ----

  const roots = new Set();
  const waitingHosts = new Set();

  // Open shadow roots at or below `node` (its own one included), noted for the searches below.
  // Returns the roots not known before.
  function noteRoots(node) {
    const found = [];
    const visit = (el) => {
      const root = el.shadowRoot;
      // A custom element not yet defined gets its root when it is.
      if (!root && el.localName.includes('-') && !el.matches(':defined')) waitingHosts.add(el);
      if (root && !roots.has(root)) {
        roots.add(root);
        found.push(root);
        walk(root);
      }
    };
    // Most added nodes are leaves: one look each.
    const walk = (top) => {
      if (!top.firstElementChild) return;
      for (const el of top.querySelectorAll('*')) visit(el);
    };
    if (node.nodeType === Node.ELEMENT_NODE) visit(node);
    walk(node);
    return found;
  }

  // The document first, then every open root still in it.
  function allRoots() {
    const list = [document];
    for (const root of roots) {
      if (root.host.isConnected) list.push(root);
      else roots.delete(root);
    }
    return list;
  }

  const queryAll = (selector) => allRoots().flatMap((root) => [...root.querySelectorAll(selector)]);

  // The input fields of the page: the document's live list (kept up to date by the browser),
  // then those of each open root.
  const documentInputs = document.getElementsByTagName('input');
  function inputs() {
    const list = [...documentInputs];
    for (const root of allRoots()) if (root !== document) list.push(...root.querySelectorAll('input'));
    return list;
  }

  // What the frame shows: 'password' (a password field), 'username' (a username step: a field
  // marked as the username and no password field) or null. The one look per batch of changes,
  // over the page's input fields only.
  function loginStep() {
    const all = inputs();
    // Every password field is noted now, before an eye button can make it a text field.
    if (all.filter(isPassword).length) return 'password';
    return all.some(isMarkedUsername) ? 'username' : null;
  }
  const hasPasswordField = () => loginStep() === 'password';

  // The element above, across the edge of a shadow root.
  const up = (node) => node.parentNode instanceof ShadowRoot ? node.parentNode.host : node.parentNode;

  function within(scope, el) {
    for (let node = el; node; node = up(node)) if (node === scope) return true;
    return false;
  }

  // ---- Logins: the form, or outside forms the nearest container of the fields ----

  const BUTTON_SELECTOR = 'button, input[type="submit" i], input[type="button" i], ' +
    'input[type="image" i], [role="button" i]';

  // Fields and buttons below `box`, in its open shadow roots too, in order of the page.
  function controlsIn(box, selector) {
    const found = box.matches?.(selector) ? [box] : [];
    const hosts = [...roots].some((root) => root.host.isConnected && within(box, root.host));
    if (!hosts && !box.shadowRoot) {
      found.push(...box.querySelectorAll(selector));
      return found;
    }
    // Through the roots, in order: only where the box holds some.
    const visit = (top) => {
      for (const el of top.querySelectorAll('*')) {
        if (el.matches(selector)) found.push(el);
        if (el.shadowRoot) visit(el.shadowRoot);
      }
    };
    if (box.shadowRoot) visit(box.shadowRoot);
    visit(box);
    return found;
  }

  // The form of `el`, or the nearest element above it that holds another field or a button.
  function scopeOf(el) {
    if (el.form) return el.form;
    for (let node = up(el); node instanceof Element; node = up(node)) {
      if (node === document.body || node === document.documentElement) return node;
      const others = controlsIn(node, `input, select, textarea, ${BUTTON_SELECTOR}`).filter((other) =>
        other !== el && !(other.localName === 'input' && other.type === 'hidden') &&
        !(isField(other) && other.form));
      if (others.length) return node;
    }
    return document.body ?? document.documentElement;
  }

  // The fields of a login, in order of the page.
  function fieldsOf(scope) {
    if (scope instanceof HTMLFormElement) return [...scope.elements].filter(isField);
    return controlsIn(scope, 'input, select, textarea').filter((el) => isField(el) && !el.form);
  }

  // The username of a login: the field marked as such, else an address field, else the text
  // field right before the password (or, without one before it, right after it).
  function usernameIn(fields, password) {
    const texts = fields.filter((el) => isTextLike(el) && el.type !== 'hidden');
    const marked = texts.find((el) => autocompleteOf(el).some((t) => t === 'username' || t === 'email'));
    if (marked) return marked;
    const email = texts.find((el) => el.type === 'email');
    if (email) return email;
    if (!password) return null;
    const at = fields.indexOf(password);
    return fields.slice(0, at).reverse().find(isTextLike) ?? fields.slice(at + 1).find(isTextLike) ?? null;
  }

  // An id that a page makes anew at each load: a long run of hexadecimal digits, a long number,
  // or one of the generated ids of script frameworks (":r1:").
  function isVolatileId(id) {
    return /^:.*:$/.test(id) || /^«.*»$/.test(id) || /\d{4,}/.test(id) ||
      (/[0-9a-f]{6,}/i.test(id) && /\d/.test(id.match(/[0-9a-f]{6,}/i)[0]));
  }

  // The cell name a captured field is stored under: its name, then its id, as always; its role
  // when it has neither, or only an id of this load.
  function cellNameOf(el, role) {
    if (el.name) return el.name;
    if (el.id && !isVolatileId(el.id)) return el.id;
    return role === 'password' ? PASSWORD_CELL : USERNAME_CELL;
  }

  // The role a stored cell's name stands for, when it names one.
  const roleNamed = (name) => name === USERNAME_CELL ? 'username' : name === PASSWORD_CELL ? 'password' : null;

  // The fields a stored cell's name stands for in `scope`: by name first, then by id.
  function fieldsNamed(name, scope) {
    if (!name || roleNamed(name)) return [];
    const inScope = (el) => fillable(el) && (!scope || within(scope, el));
    const byName = queryAll(`[name="${CSS.escape(name)}"]`).filter(inScope);
    if (byName.length) return byName;
    return queryAll(`#${CSS.escape(name)}`).filter(inScope).slice(0, 1);
  }

  // ---- What the person can see ----

  // Laid out in `view` at a usable size and on its page (below the fold is on the page).
  const MIN_SIZE = 8;
  function laidOutIn(el, view) {
    if (view.innerWidth === 0 || view.innerHeight === 0) return false;
    const style = view.getComputedStyle(el);
    if (style.visibility === 'hidden' || style.visibility === 'collapse') return false;
    const box = el.getBoundingClientRect();
    if (box.width < MIN_SIZE || box.height < MIN_SIZE) return false;
    const left = box.left + view.scrollX;
    const top = box.top + view.scrollY;
    const page = el.ownerDocument.documentElement;
    return !(left + box.width <= 0 || top + box.height <= 0 ||
      left >= Math.max(page.scrollWidth, view.innerWidth) ||
      top >= Math.max(page.scrollHeight, view.innerHeight));
  }

  // What a CSS filter leaves of what lies under it: the factor it puts on opacity, or 0 when
  // it makes the content unreadable (black, grey, blurred, or an SVG filter we cannot judge).
  function filterFactor(filter) {
    if (!filter || filter === 'none') return 1;
    let factor = 1;
    const amount = (arg) => {
      const m = /^(-?[\d.]+)(%?)$/.exec(arg.trim());
      if (!m) return 1;
      return m[2] ? Number(m[1]) / 100 : Number(m[1]);
    };
    const re = /([a-z-]+)\(([^()]*(?:\([^()]*\)[^()]*)*)\)/g;
    let m;
    let seen = 0;
    while ((m = re.exec(filter))) {
      seen++;
      const [, name, arg] = m;
      if (name === 'opacity') factor *= Math.min(1, amount(arg));
      else if (name === 'brightness' && amount(arg) < 0.3) return 0;
      else if (name === 'contrast' && amount(arg) < 0.3) return 0;
      else if (name === 'invert' && Math.abs(amount(arg) - 0.5) < 0.25) return 0;
      else if (name === 'blur' && parseFloat(arg) >= 2) return 0;
      else if (name === 'url') return 0;
    }
    // A filter we could not read at all (an SVG reference among them).
    return seen ? factor : 0;
  }

  // The element above, across shadow roots and, where this origin may look, frames.
  function above(node) {
    const next = up(node);
    if (next instanceof Element) return next;
    try {
      return node.ownerDocument?.defaultView?.frameElement ?? null;
    } catch (e) {
      return null;
    }
  }

  // The element and everything it is drawn inside: not masked, clipped or filtered away, and
  // the opacity multiplied up the tree high enough to read it.
  const MIN_OPACITY = 0.5;
  function drawnWhole(el) {
    let opacity = 1;
    for (let node = el; node; node = above(node)) {
      const style = node.ownerDocument.defaultView.getComputedStyle(node);
      opacity *= Number(style.opacity) * filterFactor(style.filter);
      if (opacity < MIN_OPACITY) return false;
      const mask = style.maskImage ?? style.webkitMaskImage;
      if ((mask && mask !== 'none') || (style.webkitMaskImage && style.webkitMaskImage !== 'none') ||
        (style.clipPath && style.clipPath !== 'none') ||
        (style.clip && style.clip !== 'auto' && style.position !== 'static' && style.position !== 'relative')) {
        return false;
      }
    }
    return true;
  }

  // ---- Colours, for text the person can read ----

  function rgba(text) {
    const m = /rgba?\(([^)]*)\)/.exec(text ?? '');
    if (!m) return null;
    const parts = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
    return { r: parts[0], g: parts[1], b: parts[2], a: parts.length > 3 ? parts[3] : 1 };
  }
  const luminance = ({ r, g, b }) => {
    const lin = (c) => {
      const v = c / 255;
      return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
  };
  const contrast = (a, b) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  const over = (top, under) => ({
    r: top.r * top.a + under.r * (1 - top.a),
    g: top.g * top.a + under.g * (1 - top.a),
    b: top.b * top.a + under.b * (1 - top.a),
    a: 1,
  });

  // The colour behind `el`'s text: its own background over those of the elements it lies in,
  // down to the first opaque one (white under all). Colours of gradients count as well; a
  // picture is taken as readable.
  function backgroundsOf(el) {
    const layers = [];
    let stops = [];
    for (let node = el; node; node = above(node)) {
      const style = node.ownerDocument.defaultView.getComputedStyle(node);
      const colour = rgba(style.backgroundColor);
      if (style.backgroundImage && style.backgroundImage !== 'none') {
        if (/url\(/.test(style.backgroundImage)) return null;
        stops = (style.backgroundImage.match(/rgba?\([^)]*\)/g) ?? []).map(rgba);
        if (stops.length) break;
      }
      if (colour && colour.a > 0) {
        layers.push(colour);
        if (colour.a >= 1) break;
      }
    }
    const base = layers.length && layers[layers.length - 1].a >= 1 ? [] : [{ r: 255, g: 255, b: 255, a: 1 }];
    const under = (stops.length ? stops.map((s) => over(s, { r: 255, g: 255, b: 255, a: 1 })) : base);
    const result = [];
    for (const bottom of under.length ? under : [layers.pop()]) {
      let colour = bottom;
      for (let i = layers.length - 1; i >= 0; i--) colour = over(layers[i], colour);
      result.push(colour);
    }
    return result;
  }

  const MIN_FONT_PX = 6;
  const MIN_CONTRAST = 1.5;
  const CHOICE_TYPES = new Set(['checkbox', 'radio']);
  // Text in the field that the person can read: of some size, in a colour that stands out
  // from what lies behind it.
  function legible(el) {
    if (CHOICE_TYPES.has(el.type)) return true;
    const style = getComputedStyle(el);
    if (parseFloat(style.fontSize) < MIN_FONT_PX) return false;
    const fill = rgba(style.webkitTextFillColor) ?? rgba(style.color);
    if (!fill || fill.a < 0.3) return false;
    const behind = backgroundsOf(el);
    if (!behind) return true;
    return behind.every((colour) => contrast(over(fill, colour), colour) >= MIN_CONTRAST);
  }

  // ---- What lies over a field ----

  // What the last look found of each field, for a second: the look at a login when it asks
  // for its fill serves the fill that follows.
  const LOOK_KEEP_MS = 1000;
  const looks = new WeakMap();

  const overlaps = (r, box) => r.width > 0 && r.height > 0 && r.right > box.left &&
    r.left < box.right && r.bottom > box.top && r.top < box.bottom;

  // Covers that let clicks through are still covers. The elements over `box` that take no hits
  // (pointer-events: none, from any sheet or attribute, in open roots and in the roots, closed
  // ones too, of elements there), which take hits while the look runs; a pseudo-element that
  // draws there and takes none is a cover of its own.
  function hiddenCovers(el, box) {
    const found = { nodes: [], pseudo: false };
    const visit = (root) => {
      for (const node of root.querySelectorAll('*')) {
        if (node === el || !overlaps(node.getBoundingClientRect(), box)) continue;
        const style = getComputedStyle(node);
        if (style.pointerEvents === 'none' && !within(node, el)) found.nodes.push(node);
        for (const pseudo of ['::before', '::after']) {
          const p = getComputedStyle(node, pseudo);
          if (p.content === 'none' || p.content === 'normal' || p.pointerEvents !== 'none') continue;
          if (p.position === 'static' || parseInt(p.zIndex, 10) < 0) continue;
          // Of a size to hide the field (a thin bar or a badge is not).
          if (!(parseFloat(p.width) >= box.width / 2 && parseFloat(p.height) >= box.height / 2)) continue;
          const colour = rgba(p.backgroundColor);
          if ((colour && colour.a > 0.1) || p.backgroundImage !== 'none') found.pseudo = true;
        }
        const shadow = node.shadowRoot ? null : ownRoot(node);
        if (shadow) visit(shadow);
      }
    };
    for (const root of allRoots()) visit(root);
    return found;
  }

  function withHits(nodes, look) {
    const saved = nodes.map((node) => [node, node.style.getPropertyValue('pointer-events'),
      node.style.getPropertyPriority('pointer-events')]);
    for (const node of nodes) node.style.setProperty('pointer-events', 'auto', 'important');
    try {
      return look();
    } finally {
      for (const [node, value, priority] of saved) {
        if (value) node.style.setProperty('pointer-events', value, priority);
        else node.style.removeProperty('pointer-events');
        if (node.getAttribute('style') === '') node.removeAttribute('style');
      }
    }
  }

  const ownRoot = (node) => {
    try {
      // Firefox gives content scripts a property of the element; Chromium a function.
      return node.shadowRoot ?? node.openOrClosedShadowRoot ??
        globalThis.chrome?.dom?.openOrClosedShadowRoot?.(node) ?? null;
    } catch (e) {
      return null;
    }
  };

  // Something drawn over `el` that shows nothing: no background, border picture or shadow,
  // not a picture or control itself, and no text; or text of the field's own label or of the
  // box the field sits in (a floating label, a placeholder), no larger than the field.
  const DRAWN = new Set(['img', 'video', 'canvas', 'iframe', 'object', 'embed', 'svg', 'input',
    'textarea', 'select', 'button', 'picture', 'frame']);
  function seeThrough(cover, el) {
    if (DRAWN.has(cover.localName)) return false;
    const style = getComputedStyle(cover);
    if (Number(style.opacity) < 0.05) return true;
    const colour = rgba(style.backgroundColor);
    if ((colour && colour.a > 0.1) || style.backgroundImage !== 'none' ||
      (style.backdropFilter && style.backdropFilter !== 'none') ||
      (style.borderImageSource && style.borderImageSource !== 'none')) return false;
    for (const pseudo of ['::before', '::after']) {
      const p = getComputedStyle(cover, pseudo);
      if (p.content !== 'none' && p.content !== 'normal') {
        const c = rgba(p.backgroundColor);
        if ((c && c.a > 0.1) || p.backgroundImage !== 'none') return false;
      }
    }
    const text = [...cover.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.data.trim());
    if (!text) return true;
    const parent = up(el);
    const box = parent instanceof Element ? (up(parent) instanceof Element ? up(parent) : parent) : null;
    const own = cover.closest?.('label')?.control === el || (box && within(box, cover));
    return Boolean(own) && parseFloat(style.fontSize) <= el.getBoundingClientRect().height;
  }

  // Points of the field to look at: the centre, four inner corners, and four more at places
  // of this look only, so that a page cannot leave holes where the look falls.
  function pointsOf(box) {
    const points = [[0.5, 0.5], [0.15, 0.25], [0.85, 0.25], [0.15, 0.75], [0.85, 0.75]];
    const values = new Uint8Array(8);
    crypto.getRandomValues(values);
    for (let i = 0; i < 8; i += 2) points.push([0.1 + 0.8 * values[i] / 255, 0.2 + 0.6 * values[i + 1] / 255]);
    return points.map(([fx, fy]) => [box.left + box.width * fx, box.top + box.height * fy]);
  }

  // Under something that shows at any of its points on screen (or none of them on screen).
  function isCovered(el, box) {
    const root = el.getRootNode();
    const hidden = hiddenCovers(el, box);
    if (hidden.pseudo) return true;
    return withHits(hidden.nodes, () => {
      let looked = 0;
      for (const [x, y] of pointsOf(box)) {
        if (x < 0 || y < 0 || x >= window.innerWidth || y >= window.innerHeight) continue;
        looked++;
        const stack = (root.elementsFromPoint ? root : document).elementsFromPoint(x, y);
        const at = stack.indexOf(el);
        if (at < 0) return true;
        for (const cover of stack.slice(0, at)) {
          if (within(el, cover)) continue;
          // An element the field lies in is above it only through what it draws itself.
          if (!seeThrough(cover, el)) return true;
          // What a shadow root of the cover draws there, closed ones too.
          const shadow = within(cover, el) ? null : ownRoot(cover);
          if (shadow && shadow.elementsFromPoint(x, y).some((inner) =>
            inner.getRootNode() === shadow && !seeThrough(inner, el))) return true;
        }
      }
      return looked === 0;
    });
  }

  // Laid out at all (the test for captured fields).
  function isRendered(el) {
    if (el.localName === 'input' && el.type === 'hidden') return false;
    if (el.getClientRects().length === 0) return false;
    const style = getComputedStyle(el);
    return style.visibility !== 'hidden' && style.visibility !== 'collapse';
  }

  // The frames this document is shown in, as far as this origin may look: each laid out,
  // drawn and not covered in the page around it. 'top' when every frame up to the top page
  // was looked at, 'other' when a frame of another origin lies above (it answers through
  // frameSeen), false when one is not seen.
  function frameChain() {
    try {
      for (let view = window; view !== view.top;) {
        const frame = view.frameElement;
        if (!frame) return 'other';
        view = frame.ownerDocument.defaultView;
        if (!isRendered(frame) || !laidOutIn(frame, view) || !drawnWhole(frame)) return false;
      }
    } catch (e) {
      return 'other';
    }
    return 'top';
  }
  const framesSeen = () => frameChain() !== false;

  // Whether the person can see `el` in this document: laid out at a usable size, on its
  // page, drawn whole (not transparent, filtered, masked or clipped, up the tree), its text
  // readable, and under nothing that shows, at several of its points. Forms that pages hide
  // from people to collect what a password manager puts in them fail one of these.
  function canSee(el) {
    const now = performance.now();
    const last = looks.get(el);
    if (last && now - last.at < LOOK_KEEP_MS) return last.seen;
    const seen = isRendered(el) && laidOutIn(el, window) && drawnWhole(el) && legible(el) &&
      !isCovered(el, el.getBoundingClientRect()) && framesSeen();
    looks.set(el, { seen, at: now });
    return seen;
  }

  // A check box or radio button seen itself, or through its label (pages often draw their own).
  function choiceSeen(el) {
    if (canSee(el)) return true;
    return [...(el.labels ?? [])].some((label) => isRendered(label) && laidOutIn(label, window) &&
      drawnWhole(label) && !isCovered(label, label.getBoundingClientRect()));
  }

  const seenField = (el) => (CHOICE_TYPES.has(el.type) ? choiceSeen(el) : canSee(el));

  // The frame element of another document in this one, by the add-on's id of that frame
  // (Firefox): whether the person can see it here, as a field is seen.
  function childFrameSeen(frameId) {
    const getFrameId = globalThis.browser?.runtime?.getFrameId;
    if (!getFrameId) return null;
    for (const root of allRoots()) {
      for (const frame of root.querySelectorAll('iframe, frame')) {
        let id;
        try {
          id = getFrameId(frame);
        } catch (e) {
          continue;
        }
        if (id !== frameId) continue;
        const seen = isRendered(frame) && laidOutIn(frame, window) && drawnWhole(frame) &&
          !isCovered(frame, frame.getBoundingClientRect()) && framesSeen();
        return { seen, parent: getFrameId(window) };
      }
    }
    return null;
  }

  // Whether the frames above this document let the person see `el` (in the top document, or
  // below frames of its own origin only: as looked at here). Above a frame of another origin,
  // Chromium tells the frame itself whether it is drawn unchanged, whole and uncovered on
  // screen; in Firefox the frame around it answers through the add-on's background.
  const FRAME_LOOK_MS = 2500;
  function frameSeen(el) {
    const chain = frameChain();
    if (chain !== 'other') return Promise.resolve(chain === 'top');
    const api = globalThis.browser ?? globalThis.chrome;
    if (globalThis.browser?.runtime?.getFrameId) {
      return Promise.resolve(api.runtime.sendMessage({ type: 'frame-seen' }))
        .then((reply) => reply?.seen === true, () => false);
    }
    if (typeof IntersectionObserverEntry === 'undefined' ||
      !('isVisible' in IntersectionObserverEntry.prototype)) return Promise.resolve(false);
    return new Promise((resolve) => {
      const timer = setTimeout(() => {
        observer.disconnect();
        resolve(false);
      }, FRAME_LOOK_MS);
      const observer = new IntersectionObserver((entries) => {
        const last = entries[entries.length - 1];
        clearTimeout(timer);
        observer.disconnect();
        resolve(last.isVisible === true && last.intersectionRatio >= 0.99);
      }, { trackVisibility: true, delay: 100 });
      observer.observe(el);
    });
  }

  // ---- The logins of the page ----

  // Each login of the page with a password field: its scope, fields, password fields (all,
  // current, new) and username, in order of the page.
  function logins() {
    const found = new Map();
    for (const password of queryAll('input').filter(isPassword)) {
      const scope = scopeOf(password);
      if (found.has(scope)) continue;
      const fields = fieldsOf(scope);
      const passwords = fields.filter(isPassword);
      found.set(scope, {
        scope,
        fields,
        passwords,
        currentPasswords: passwords.filter(isCurrentPassword),
        newPasswords: passwords.filter(isNewPassword),
        username: usernameIn(fields, passwords[0]),
      });
    }
    return [...found.values()];
  }

  // A username step: a field marked as the username, on a page without any password field.
  function usernameStep() {
    const field = queryAll('input').find((el) => isMarkedUsername(el) && isRendered(el));
    if (!field) return null;
    const scope = scopeOf(field);
    return { scope, fields: fieldsOf(scope), passwords: [], currentPasswords: [], newPasswords: [],
      username: field };
  }

  // ---- What the add-on's scripts cost the page ----

  // Time spent in the add-on's handlers on this page, for the benchmark.
  const cost = { ms: 0, runs: 0, parts: {} };
  const timed = (fn, part = 'other') => function timedHandler(...args) {
    const start = performance.now();
    try {
      return fn.apply(this, args);
    } finally {
      const spent = performance.now() - start;
      cost.ms += spent;
      cost.runs++;
      cost.parts[part] = (cost.parts[part] ?? 0) + spent;
    }
  };

  // ---- Changes of the page ----

  // Called with the document and each open root, now and as roots appear.
  const rootWatchers = [];
  const changeWatchers = [];
  function watchRoots(watch) {
    rootWatchers.push(watch);
    for (const root of allRoots()) watch(root);
  }

  // Added nodes gathered until the next batch; a batch runs at most every BATCH_MS.
  const BATCH_MS = 100;
  let added = [];
  let scheduled = false;
  // The observer only keeps the records: they are read once per batch.
  const observer = new MutationObserver(timed((records) => {
    added.push(records);
    if (scheduled) return;
    scheduled = true;
    setTimeout(runBatch, BATCH_MS);
  }, 'changes'));
  const observe = (root) => observer.observe(root instanceof Document ? root.documentElement : root,
    { childList: true, subtree: true });

  // Notes and watches the roots at or below `node`.
  function adoptRoots(node) {
    for (const root of noteRoots(node)) {
      observe(root);
      for (const watch of rootWatchers) watch(root);
    }
  }

  // Custom elements that were waiting for their definition and now have a root.
  function adoptDefined() {
    for (const host of waitingHosts) {
      if (host.isConnected && !host.matches(':defined')) continue;
      waitingHosts.delete(host);
      if (host.isConnected) adoptRoots(host);
    }
  }

  const runBatch = timed(() => {
    scheduled = false;
    const batches = added;
    added = [];
    for (const records of batches) {
      for (const record of records) {
        for (const node of record.addedNodes) if (node.nodeType === Node.ELEMENT_NODE) adoptRoots(node);
      }
    }
    adoptDefined();
    for (const watch of changeWatchers) watch();
  }, 'batches');
  const onChanges = (watch) => changeWatchers.push(watch);

  // The address this frame speaks for: its own; a frame of about:blank or srcdoc, which has
  // its creator's origin, speaks for the nearest frame above with an address of its own.
  function pageAddress() {
    const web = (loc) => loc.protocol === 'http:' || loc.protocol === 'https:';
    if (web(location)) return location.href;
    try {
      for (let w = window; w !== w.parent;) {
        w = w.parent;
        if (web(w.location)) return w.location.href;
      }
    } catch (e) {
      // A frame of another origin above: nothing to speak for.
    }
    return null;
  }

  // Roots that scripts attach to elements already in the page change nothing the observer
  // sees: the page is looked through again once it has loaded, and custom elements still
  // waiting for their definition a few times after that.
  const LOOK_AGAIN_MS = [500, 2000];
  const lookThrough = timed(() => {
    adoptRoots(document);
    adoptDefined();
    for (const watch of changeWatchers) watch();
    let known = roots.size;
    for (const delay of LOOK_AGAIN_MS) {
      setTimeout(timed(() => {
        if (!waitingHosts.size) return;
        adoptDefined();
        if (roots.size === known) return;
        known = roots.size;
        for (const watch of changeWatchers) watch();
      }, 'load'), delay);
    }
  }, 'load');
  noteRoots(document);
  if (document.documentElement) observe(document);
  for (const root of roots) observe(root);
  if (document.readyState === 'complete') setTimeout(lookThrough, 0);
  else window.addEventListener('load', () => setTimeout(lookThrough, 0), { once: true });

  globalThis.TorvaneCost = cost;
  globalThis.TorvaneFields = {
    timed,
    watchRoots,
    onChanges,
    pageAddress,
    USERNAME_CELL,
    PASSWORD_CELL,
    isField,
    fillable,
    isPassword,
    isTextLike,
    isCurrentPassword,
    isNewPassword,
    isMarkedUsername,
    isVolatileId,
    isRendered,
    canSee,
    seenField,
    frameSeen,
    childFrameSeen,
    noteRoots,
    allRoots,
    hasPasswordField,
    loginStep,
    within,
    up,
    scopeOf,
    fieldsOf,
    usernameIn,
    cellNameOf,
    roleNamed,
    fieldsNamed,
    logins,
    usernameStep,
    BUTTON_SELECTOR,
  };
})();
