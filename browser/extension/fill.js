// Asks Torvane for the login of this frame's own address when the frame shows a login (a
// password field, or a username step without one) and fills Torvane's reply into the login the
// person can see. Every frame runs its own copy and speaks for its own address only.
(() => {
  'use strict';

  const api = globalThis.browser ?? globalThis.chrome;
  const F = globalThis.TorvaneFields;

  // Fields the person typed in or changed: a fill never touches them.
  const touched = new WeakSet();
  // What the add-on itself put into a field: a later pick of another login may replace it.
  const putByFill = new WeakMap();
  const markTouched = (event) => {
    const target = event.composedPath?.()[0] ?? event.target;
    if (event.isTrusted && target instanceof Element) touched.add(target);
  };
  F.watchRoots((root) => {
    root.addEventListener('input', markTouched, true);
    root.addEventListener('change', markTouched, true);
  });

  function send(message) {
    try {
      api.runtime.sendMessage(message)?.catch?.(() => {});
    } catch (e) {
      // The add-on was updated or removed under this page.
    }
  }

  function setValue(el, value) {
    // Through the prototype's setter, past the element's own "value" that frameworks put in
    // its place to note what scripts set, so that they take the input event that follows for
    // typing.
    const proto = el.localName === 'textarea' ? HTMLTextAreaElement.prototype
      : el.localName === 'select' ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
    el.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
  }

  // The login to fill: the first one whose current password the person can see (else any
  // password they can see); on a page without password fields, a username step they can see.
  // Null when there is none: nothing is filled into what the person cannot see.
  function loginToFill() {
    const logins = F.logins();
    if (logins.length) {
      const seen = (el) => F.fillable(el) && F.canSee(el);
      return logins.find((l) => l.passwords.some((p) => F.isCurrentPassword(p) && seen(p))) ??
        logins.find((l) => l.passwords.some(seen)) ?? null;
    }
    const step = F.usernameStep();
    return step && F.fillable(step.username) && F.canSee(step.username) ? step : null;
  }

  const currentPasswordOf = (login) => login.passwords.find((p) =>
    F.isCurrentPassword(p) && F.fillable(p) && F.canSee(p)) ?? null;

  // Fills one "name=value" cell into `login`: the field of that name or id, else (for the
  // login and password cells) the field of that role; a cell named after a role fills by it.
  // True when something changed.
  function fillCell(cell, login, slotRole) {
    if (typeof cell !== 'string') return false;
    const split = cell.indexOf('=');
    if (split <= 0) return false;
    const name = cell.slice(0, split);
    const value = cell.slice(split + 1);
    const role = F.roleNamed(name) ?? slotRole;
    let fields = F.fieldsNamed(name, login.scope);
    if (!fields.length && role) {
      const byRole = role === 'username' ? login.username : currentPasswordOf(login);
      fields = byRole && F.fillable(byRole) ? [byRole] : [];
    }
    if (!fields.length) return false;

    const choices = fields.filter((el) => el.type === 'checkbox' || el.type === 'radio');
    if (choices.length) {
      // A group the person has not chosen in yet: the box or button of that value.
      if (value === '' || choices.some((el) => touched.has(el))) return false;
      const match = choices.find((el) => el.value === value);
      if (!match || match.checked || !F.seenField(match)) return false;
      match.click();
      return true;
    }
    // Only into a field the person can see, whatever its name or type.
    let el = fields.find(F.seenField);
    if (!el && role && fields.length) {
      const byRole = role === 'username' ? login.username : currentPasswordOf(login);
      el = byRole && F.fillable(byRole) && F.seenField(byRole) ? byRole : null;
    }
    if (!el || touched.has(el) || value === '') return false;
    if (el.localName === 'select') {
      if (![...el.options].some((o) => o.value === value) || el.value === value) return false;
    } else if (el.value !== '' && putByFill.get(el) !== el.value) {
      return false;
    }
    setValue(el, value);
    putByFill.set(el, value);
    return true;
  }

  // The field that stands for a login on screen: its current password, else any password
  // the person can see, else a username step's field.
  const anchorOf = (login) => currentPasswordOf(login) ??
    login.passwords.find((p) => F.fillable(p) && F.canSee(p)) ?? login.username;

  // Torvane's reply to a fill: the one place that puts it into the page, and only into what
  // the person can see, in a frame they can see. Tells the add-on what came of it.
  async function fillReply(fields) {
    const first = loginToFill();
    const frame = first ? await F.frameSeen(anchorOf(first)) : false;
    return F.timed(() => {
      // The page may have changed while the frame was looked at.
      const login = frame ? loginToFill() : null;
      if (!login) {
        send({ type: 'unseen', url: F.pageAddress() });
        return false;
      }
      let changed = fillCell(fields.login, login, 'username');
      // A username step takes the username only.
      if (login.passwords.length) {
        for (const [key, role] of [['password', 'password'], ['extra1', null], ['extra2', null]]) {
          if (fillCell(fields[key], login, role)) changed = true;
        }
      }
      if (changed) send({ type: 'filled', url: F.pageAddress() });
      return changed;
    }, 'fill')();
  }

  // Whether the login of this frame is one the person can see, in a frame they can see: only
  // then may it be filled without their pick.
  function loginSeen() {
    const login = loginToFill();
    return login ? F.frameSeen(anchorOf(login)) : Promise.resolve(false);
  }

  // Asks over a port of its own (closing it ends the request); `reply` gets the answer.
  function askBackground(message, reply) {
    let port;
    try {
      port = api.runtime.connect({ name: 'fill' });
    } catch (e) {
      return false;
    }
    waiting.add(port);
    port.onMessage.addListener(F.timed((answer) => {
      waiting.delete(port);
      port.disconnect();
      if (F.pageAddress() === message.url) reply(answer ?? {});
    }));
    port.postMessage(message);
    return true;
  }

  // The login the person picked from the site's logins: filled when Torvane gives it.
  function pick(entry, url) {
    return askBackground({ url, entry }, (reply) => {
      if (reply.fields) fillReply(reply.fields);
    });
  }

  // Each address is asked for once for its password step and once for a username step before
  // it: again only when asked, or when a script moved the page.
  const asked = new Set();
  // Fills still waiting for Torvane; closing one's port ends it.
  const waiting = new Set();
  // True when the frame shows a login, so that a fill was asked.
  function askForFill(again = false) {
    const url = F.pageAddress();
    if (!url) return false;
    const step = F.loginStep();
    if (!step) return false;
    const key = `${step} ${url}`;
    if (asked.has(key) && !again) return true;
    asked.add(key);
    // Asked at once; whether the login is seen goes with it (an unseen one is only offered).
    loginSeen().then((seen) => {
      if (F.pageAddress() !== url) return;
      askBackground({ url, seen }, (reply) => {
        if (reply.fields) fillReply(reply.fields);
        else if (Array.isArray(reply.choices)) globalThis.TorvaneChoice?.offer(reply.choices, url);
      });
    }, () => {});
    return true;
  }

  // A page left for another (or kept in the back-forward cache) waits for nothing; one that
  // comes back from the cache asks again.
  window.addEventListener('pagehide', () => {
    for (const port of waiting) port.disconnect();
    waiting.clear();
    asked.clear();
  });
  window.addEventListener('pageshow', F.timed((event) => {
    if (event.persisted) askForFill();
  }));

  // Login forms that scripts add later: one cheap look per batch of changes.
  F.onChanges(() => askForFill());
  F.timed(() => askForFill())();

  globalThis.TorvaneFill = { touched, setValue, askForFill, fillReply, send, loginToFill, loginSeen, pick };
})();
