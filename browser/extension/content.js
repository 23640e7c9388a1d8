// On every web page and in every frame, after the field, fill and capture scripts: puts a new
// password into a password field when the person asks for one, and answers the add-on's popup
// and background.
(() => {
  'use strict';

  const api = globalThis.browser ?? globalThis.chrome;
  const F = globalThis.TorvaneFields;
  const { touched, setValue, askForFill, loginSeen, pick } = globalThis.TorvaneFill;

  // The field the context menu was opened on.
  let menuTarget = null;
  document.addEventListener('contextmenu', (event) => {
    const target = event.composedPath()[0];
    menuTarget = target instanceof Element ? target : null;
  }, true);

  const writable = (el) => el instanceof HTMLInputElement && el.type === 'password' &&
    !el.disabled && !el.readOnly;

  // The focused element, inside open shadow roots too.
  function focused() {
    let el = document.activeElement;
    while (el?.shadowRoot?.activeElement) el = el.shadowRoot.activeElement;
    return el;
  }

  // The password field right after `field` in its login, when it is there to repeat the new one
  // rather than to ask for the current password.
  function repeatOf(field) {
    const passwords = F.fieldsOf(F.scopeOf(field)).filter((el) => writable(el) && F.isRendered(el));
    const next = passwords[passwords.indexOf(field) + 1];
    return next && next.autocomplete !== 'current-password' ? next : null;
  }

  // Puts a new password into `field` and the field that repeats it; the person asked for it, so
  // those fields count as typed in and a later fill leaves them alone.
  async function putNewPassword(field) {
    if (!writable(field)) return false;
    const stored = await api.storage.local.get('generator');
    const password = globalThis.TorvanePasswords.generate(stored.generator);
    for (const el of [field, repeatOf(field)]) {
      if (!el) continue;
      touched.add(el);
      setValue(el, password);
    }
    field.focus();
    return true;
  }

  // From the add-on's popup and background (never from pages).
  api.runtime.onMessage.addListener((message, sender, sendResponse) => {
    if (sender.id !== api.runtime.id || typeof message?.type !== 'string') return false;
    if (message.type === 'fill-again') {
      sendResponse({ asked: askForFill(true) });
    } else if (message.type === 'pick') {
      // The list of the page may not hold the login (it shows only at a field the person can
      // see): the pick asks for it all the same, and the fill puts it only where it is seen.
      const url = F.pageAddress();
      sendResponse({ picked: globalThis.TorvaneChoice.pickEntry(message.entry) ||
        (typeof message.entry === 'string' && url !== null && pick(message.entry, url)) });
    } else if (message.type === 'seen') {
      loginSeen().then((seen) => sendResponse({ seen }), () => sendResponse({ seen: false }));
      return true;
    } else if (message.type === 'child-seen') {
      // Asked of every frame of the tab: the one that holds that frame's element answers.
      const found = Number.isInteger(message.frameId) ? F.childFrameSeen(message.frameId) : null;
      if (!found) return false;
      sendResponse(found);
    } else if (message.type === 'focus') {
      sendResponse({ password: writable(focused()) });
    } else if (message.type === 'generate') {
      const field = message.from === 'menu' ? menuTarget : focused();
      putNewPassword(field).then((done) => sendResponse({ done }),
        () => sendResponse({ done: false }));
      return true;
    }
    return false;
  });
})();
