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

  // Laid out at all (today's test for captured fields).
  function isRendered(el) {
    if (el.localName === 'input' && el.type === 'hidden') return false;
    if (el.getClientRects().length === 0) return false;
    const style = getComputedStyle(el);
    return style.visibility !== 'hidden' && style.visibility !== 'collapse';
  }

  // Laid out in `view` at some size, on its page, not transparent and not clipped away.
  function laidOutIn(el, view) {
    if (view.innerWidth === 0 || view.innerHeight === 0) return false;
    const style = view.getComputedStyle(el);
    if (style.visibility === 'hidden' || style.visibility === 'collapse') return false;
    const box = el.getBoundingClientRect();
    if (box.width < 4 || box.height < 4) return false;
    const left = box.left + view.scrollX;
    const top = box.top + view.scrollY;
    const page = el.ownerDocument.documentElement;
    if (left + box.width <= 0 || top + box.height <= 0 ||
      left >= Math.max(page.scrollWidth, view.innerWidth) ||
      top >= Math.max(page.scrollHeight, view.innerHeight)) return false;
    for (let node = el; node?.nodeType === Node.ELEMENT_NODE; node = up(node)) {
      const above = view.getComputedStyle(node);
      if (Number(above.opacity) < 0.1) return false;
      if (/rect\(0(px)?,\s*0(px)?,\s*0(px)?,\s*0(px)?\)/.test(above.clip) ||
        above.clipPath === 'inset(50%)' || above.clipPath === 'inset(100%)') return false;
    }
    return true;
  }

  // The frames this document is shown in, as far as this origin may look: each laid out in
  // the page around it. A frame of another origin above answers for itself only.
  function framesSeen() {
    try {
      for (let view = window; view !== view.parent;) {
        const frame = view.frameElement;
        if (!frame) return true;
        view = frame.ownerDocument.defaultView;
        if (frame.getClientRects().length === 0 || !laidOutIn(frame, view)) return false;
      }
    } catch (e) {
      // Another origin above.
    }
    return true;
  }

  // Whether the person can see `el`: laid out, of some size, on the page, not transparent and
  // not under something else, in a frame that is seen too. Forms that scripts hide from people
  // to collect what a password manager puts in them fail one of these.
  function canSee(el) {
    if (!isRendered(el) || !laidOutIn(el, window)) return false;
    return !isCovered(el, el.getBoundingClientRect()) && framesSeen();
  }

  // Under another element at its centre and at four inner points, where they are on screen.
  function isCovered(el, box) {
    const points = [[0.5, 0.5], [0.15, 0.25], [0.85, 0.25], [0.15, 0.75], [0.85, 0.75]];
    let looked = 0;
    for (const [fx, fy] of points) {
      const x = box.left + box.width * fx;
      const y = box.top + box.height * fy;
      if (x < 0 || y < 0 || x >= window.innerWidth || y >= window.innerHeight) continue;
      looked++;
      const root = el.getRootNode();
      const top = (root.elementFromPoint ? root : document).elementFromPoint(x, y);
      if (!top || top === el || el.contains(top) || within(el, top)) return false;
      // A label over its own field passes a click on to it.
      if (top.closest?.('label')?.control === el) return false;
    }
    return looked > 0;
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
