// On every web page (top frame only): asks Torvane for the page's login when the page has a
// password field and fills it in, reports a login form when the user submits it, and puts a
// new password into a password field when the user asks for one.
(() => {
  'use strict';

  const api = globalThis.browser ?? globalThis.chrome;

  // Fields the user typed in or changed: a fill never touches them.
  const touched = new WeakSet();
  const markTouched = (event) => {
    if (event.isTrusted && event.target instanceof Element) touched.add(event.target);
  };
  document.addEventListener('input', markTouched, true);
  document.addEventListener('change', markTouched, true);

  const SKIPPED_TYPES = new Set(['hidden', 'submit', 'reset', 'button', 'image', 'file']);
  const LOGIN_TYPES = new Set(['text', 'email', 'tel']);

  function isField(el) {
    if (el.localName === 'input') return !SKIPPED_TYPES.has(el.type);
    return el.localName === 'select' || el.localName === 'textarea';
  }

  function isVisible(el) {
    if (el.localName === 'input' && el.type === 'hidden') return false;
    if (el.getClientRects().length === 0) return false;
    const style = getComputedStyle(el);
    return style.visibility !== 'hidden' && style.visibility !== 'collapse';
  }

  const isPassword = (el) => el.localName === 'input' && el.type === 'password';

  // ---- Fill ----

  function setValue(el, value) {
    // Through the prototype's setter, past the element's own "value" that frameworks put in
    // its place to note what scripts set, so that they take the input event that follows for
    // typing.
    const proto = el.localName === 'textarea' ? HTMLTextAreaElement.prototype
      : el.localName === 'select' ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
  }

  // The fields a cell's name stands for: by name first, then by id.
  function fieldsNamed(name) {
    const fillable = (el) => isField(el) && !el.disabled && !el.readOnly;
    const byName = [...document.getElementsByName(name)].filter(fillable);
    if (byName.length) return byName;
    const byId = document.getElementById(name);
    return byId && fillable(byId) ? [byId] : [];
  }

  // Fills one "name=value" cell; true when something changed.
  function fillCell(cell) {
    if (typeof cell !== 'string') return false;
    const split = cell.indexOf('=');
    if (split <= 0) return false;
    const name = cell.slice(0, split);
    const value = cell.slice(split + 1);
    const fields = fieldsNamed(name);
    if (!fields.length) return false;

    const choices = fields.filter((el) => el.type === 'checkbox' || el.type === 'radio');
    if (choices.length) {
      // A group the user has not chosen in yet: the box or button of that value.
      if (value === '' || choices.some((el) => touched.has(el))) return false;
      const match = choices.find((el) => el.value === value);
      if (!match || match.checked) return false;
      match.click();
      return true;
    }
    const el = fields.find(isVisible) ?? fields[0];
    if (touched.has(el) || value === '') return false;
    if (el.localName === 'select') {
      if (![...el.options].some((o) => o.value === value) || el.value === value) return false;
    } else if (el.value !== '') {
      return false;
    }
    setValue(el, value);
    return true;
  }

  function fill(fields) {
    let changed = false;
    for (const key of ['login', 'password', 'extra1', 'extra2']) {
      if (fillCell(fields[key])) changed = true;
    }
    if (changed) send({ type: 'filled', url: location.href });
  }

  function send(message) {
    try {
      api.runtime.sendMessage(message)?.catch?.(() => {});
    } catch (e) {
      // The add-on was updated or removed under this page.
    }
  }

  // Each address of the page is asked for once: again only when a script moved the page.
  const asked = new Set();
  // Fills still waiting for Torvane; closing one's port ends it.
  const waiting = new Set();
  // True when the page has a password field, so that a fill was asked.
  function askForFill(again = false) {
    const url = location.href;
    if (!document.querySelector('input[type="password" i]')) return false;
    if (asked.has(url) && !again) return true;
    asked.add(url);
    let port;
    try {
      port = api.runtime.connect({ name: 'fill' });
    } catch (e) {
      return false;
    }
    waiting.add(port);
    port.onMessage.addListener((reply) => {
      waiting.delete(port);
      port.disconnect();
      if (reply?.fields && location.href === url) fill(reply.fields);
    });
    port.postMessage({ url });
    return true;
  }

  askForFill();
  // A page left for another (or kept in the back-forward cache) waits for nothing; one that
  // comes back from the cache asks again.
  window.addEventListener('pagehide', () => {
    for (const port of waiting) port.disconnect();
    waiting.clear();
    asked.clear();
  });
  window.addEventListener('pageshow', (event) => {
    if (event.persisted) askForFill();
  });
  // Login forms that scripts add later.
  let scheduled = false;
  new MutationObserver(() => {
    if (scheduled) return;
    scheduled = true;
    setTimeout(() => {
      scheduled = false;
      askForFill();
    }, 250);
  }).observe(document.documentElement, { childList: true, subtree: true });

  // ---- New passwords ----

  // The field the context menu was opened on.
  let menuTarget = null;
  document.addEventListener('contextmenu', (event) => {
    menuTarget = event.target instanceof Element ? event.target : null;
  }, true);

  const writable = (el) => el instanceof HTMLInputElement && isPassword(el) && !el.disabled &&
    !el.readOnly;

  // The password field right after `field` in its form (or among the fields outside forms), when
  // it is there to repeat the new one rather than to ask for the current password.
  function repeatOf(field) {
    const scope = field.form ? [...field.form.elements]
      : [...document.querySelectorAll('input')].filter((el) => !el.form);
    const passwords = scope.filter((el) => writable(el) && isVisible(el));
    const next = passwords[passwords.indexOf(field) + 1];
    return next && next.autocomplete !== 'current-password' ? next : null;
  }

  // Puts a new password into `field` and the field that repeats it; the user asked for it, so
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
    } else if (message.type === 'focus') {
      sendResponse({ password: writable(document.activeElement) });
    } else if (message.type === 'generate') {
      const field = message.from === 'menu' ? menuTarget : document.activeElement;
      putNewPassword(field).then((done) => sendResponse({ done }),
        () => sendResponse({ done: false }));
      return true;
    } else {
      return false;
    }
    return false;
  });

  // ---- Capture ----

  // Reports already sent from this page.
  const reported = new Set();
  const cellOf = (el) => (el ? `${el.name || el.id}=${el.value}` : '');

  function report(form) {
    if (!(form instanceof HTMLFormElement)) return;
    // Visible fields that have a name to store them under.
    const fields = [...form.elements].filter((el) => isField(el) && isVisible(el) &&
      (el.name || el.id));
    const at = fields.findIndex((el) => isPassword(el) && el.value !== '');
    if (at < 0) return;
    const password = fields[at];
    const isLogin = (el) => el.localName === 'input' && LOGIN_TYPES.has(el.type);
    const login = fields.slice(0, at).reverse().find(isLogin) ??
      fields.slice(at + 1).find(isLogin);
    // The next two other fields that hold something; a repeated password is no field of its own.
    const extras = [...fields.slice(at + 1), ...fields.slice(0, at)].filter((el) => {
      if (el === login) return false;
      if (isPassword(el) && el.value === password.value) return false;
      if (el.type === 'checkbox' || el.type === 'radio') return el.checked;
      return el.value !== '';
    }).slice(0, 2);
    const capture = {
      type: 'capture',
      name: document.title.trim() || location.hostname,
      url: location.href,
      login: cellOf(login),
      password: cellOf(password),
      extra1: cellOf(extras[0]),
      extra2: cellOf(extras[1]),
    };
    // The click on the button and the submit that follows report the same form once.
    const key = JSON.stringify(capture);
    if (reported.has(key)) return;
    reported.add(key);
    send(capture);
  }
  document.addEventListener('submit', (event) => report(event.target), true);
  document.addEventListener('click', (event) => {
    const button = event.target instanceof Element
      ? event.target.closest('button, input[type="submit" i], input[type="image" i]') : null;
    if (!button || button.type !== 'submit' && button.type !== 'image') return;
    const form = button.form;
    // A form that will not go (a required field still empty) is reported when it does.
    if (!form || (!form.noValidate && !button.formNoValidate &&
      [...form.elements].some((el) => el.willValidate && !el.validity.valid))) return;
    report(form);
  }, true);
})();
