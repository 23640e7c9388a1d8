// Reports the login the person sends, however the page sends it: a submit, a click on a
// button of the login, Enter in one of its fields, or an app that takes the login away (or
// moves to another address) right after a click or Enter in it. A username step without a
// password is handed to the add-on's memory for the password step that follows.
(() => {
  'use strict';

  const F = globalThis.TorvaneFields;
  const { send } = globalThis.TorvaneFill;

  // How long after a click or Enter in a login its going away still counts as sending it.
  const SENT_WITHIN_MS = 5000;

  const loginOf = (el) => F.logins().find((login) => F.within(login.scope, el) ||
    (el.form && el.form === login.scope)) ?? null;
  const passwordOf = (login) => login.passwords.find((p) => p.value !== '' && F.isRendered(p)) ??
    login.passwords.find((p) => p.value !== '') ?? null;

  // A change of password: the new password (marked as new, or repeated) and a current one
  // beside it that holds another value. Null for a login, or a sign-up without a current one.
  function changeOf(login) {
    const filled = login.passwords.filter((p) => p.value !== '' && F.isRendered(p));
    const marked = filled.find(F.isNewPassword);
    const repeated = filled.find((p, i) => filled.slice(i + 1).some((q) => q.value === p.value));
    const fresh = marked ?? repeated;
    if (!fresh) return null;
    const current = filled.find((p) => p.value !== fresh.value && !F.isNewPassword(p));
    return current ? { current, fresh } : null;
  }

  // The capture of `login` as it is now, or null when its password is empty.
  function captureOf(login) {
    const password = passwordOf(login);
    if (!password) return null;
    const username = login.username && login.username.value !== '' &&
      login.username.type !== 'hidden' ? login.username : null;
    const change = changeOf(login);
    if (change) {
      return {
        type: 'password-change',
        name: document.title.trim() || location.hostname,
        url: F.pageAddress(),
        login: username ? `${F.cellNameOf(username, 'username')}=${username.value}` : '',
        current: change.current.value,
        new: `${F.cellNameOf(change.fresh, 'password')}=${change.fresh.value}`,
      };
    }
    const named = (el) => el.name || (el.id && !F.isVolatileId(el.id));
    // The next two other fields that hold something; a repeated password is no field of its own.
    const at = login.fields.indexOf(password);
    const extras = [...login.fields.slice(at + 1), ...login.fields.slice(0, at)].filter((el) => {
      if (el === username || el === password || !F.isRendered(el) || !named(el)) return false;
      if (F.isPassword(el) && el.value === password.value) return false;
      if (el.type === 'checkbox' || el.type === 'radio') return el.checked;
      return el.value !== '';
    }).slice(0, 2);
    const cell = (el, role) => (el ? `${F.cellNameOf(el, role)}=${el.value}` : '');
    return {
      type: 'capture',
      name: document.title.trim() || location.hostname,
      url: F.pageAddress(),
      login: cell(username, 'username'),
      password: cell(password, 'password'),
      extra1: cell(extras[0]),
      extra2: cell(extras[1]),
    };
  }

  // The person's last click or Enter in this page (events the browser made, not the page): a
  // submit counts only this soon after one.
  let lastAct = -Infinity;
  const noteAct = (event) => {
    if (event.isTrusted && (event.type !== 'keydown' || event.key === 'Enter')) lastAct = performance.now();
  };
  const personActed = () => performance.now() - lastAct <= SENT_WITHIN_MS;
  window.addEventListener('pointerdown', noteAct, true);
  window.addEventListener('click', noteAct, true);
  window.addEventListener('keydown', noteAct, true);

  // At most this many captures a minute leave a page, whatever it does.
  const CAPTURES_PER_MINUTE = 3;
  const sentAt = [];

  // Reports already sent from this page: the click on the button and the submit that follows
  // report the same login once.
  const reported = new Set();
  // The one place a capture leaves the page.
  function report(capture, leaving = false) {
    if (!capture?.url) return;
    const key = JSON.stringify(capture);
    if (reported.has(key)) return;
    const now = performance.now();
    while (sentAt.length && now - sentAt[0] > 60000) sentAt.shift();
    if (sentAt.length >= CAPTURES_PER_MINUTE) return;
    sentAt.push(now);
    reported.add(key);
    pending = null;
    send(leaving ? { ...capture, leaving } : capture);
  }

  // A username sent on a step without a password field, kept by the add-on for the next step.
  function reportUsernameStep(el) {
    const step = F.hasPasswordField() ? null : F.usernameStep();
    const username = step && (el ? F.within(step.scope, el) || el.form === step.scope : true)
      ? step.username : null;
    if (!username || username.value === '') return;
    const url = F.pageAddress();
    if (!url) return;
    send({ type: 'username-step', url, login: `${F.cellNameOf(username, 'username')}=${username.value}` });
  }

  // The login a click or Enter went to, with its capture at that moment, while the page may
  // still send it by taking it away or moving on.
  let pending = null;
  let pendingTimer = 0;
  function arm(login, capture) {
    pending = { login, capture, url: location.href, until: performance.now() + SENT_WITHIN_MS };
    clearInterval(pendingTimer);
    pendingTimer = setInterval(F.timed(checkPending), 250);
  }
  function checkPending() {
    if (!pending || performance.now() > pending.until) {
      pending = null;
      clearInterval(pendingTimer);
      return;
    }
    const gone = pending.login.passwords.every((p) => !p.isConnected || !F.isRendered(p));
    if (gone || location.href !== pending.url) report(pending.capture);
  }
  F.onChanges(checkPending);
  // A navigation after the click or Enter: the page sent the login itself (a script's
  // form.submit(), say).
  window.addEventListener('pagehide', () => {
    if (pending && performance.now() <= pending.until) report(pending.capture, true);
  });

  const isSubmitButton = (el) => (el.localName === 'button' || el.localName === 'input') &&
    (el.type === 'submit' || el.type === 'image');

  // A button that only shows the password: it stands with the password field alone, apart
  // from the login's other buttons.
  function isEyeButton(button, login) {
    let box = F.up(button);
    while (box instanceof Element && !login.passwords.some((p) => F.within(box, p))) box = F.up(box);
    if (!(box instanceof Element) || box === login.scope) return false;
    if (login.fields.some((el) => !F.isPassword(el) && el.type !== 'hidden' && F.within(box, el))) {
      return false;
    }
    const buttons = [...login.scope.querySelectorAll(F.BUTTON_SELECTOR)];
    return buttons.some((other) => other !== button && !F.within(box, other));
  }

  // The button, link or other element a click went to.
  function clickedOf(event) {
    for (const node of event.composedPath()) {
      if (!(node instanceof Element)) continue;
      if (node.matches(F.BUTTON_SELECTOR)) return { kind: 'button', el: node };
      if (node.matches('a[href]') && leavesPage(node)) return { kind: 'link', el: node };
    }
    // A click into a field or its label is no sending.
    const target = event.composedPath()[0];
    if (!(target instanceof Element) || F.isField(target) || target.closest('label')) return null;
    return { kind: 'other', el: target };
  }

  // A link to another document, not one to a place in this page or to a script.
  function leavesPage(link) {
    const href = link.getAttribute('href').trim();
    return !href.startsWith('#') && !/^javascript:/i.test(href);
  }

  function onClick(event) {
    if (!event.isTrusted) return;
    const clicked = clickedOf(event);
    if (!clicked) return;
    // A link away (a "forgot password?" among them) sends nothing.
    if (clicked.kind === 'link') {
      pending = null;
      return;
    }
    const login = loginOf(clicked.el);
    if (!login) {
      if (clicked.kind === 'button') reportUsernameStep(clicked.el);
      return;
    }
    const capture = captureOf(login);
    if (!capture) return;
    const button = clicked.kind === 'button' ? clicked.el : null;
    if (button && isSubmitButton(button) && button.form) {
      // A form that will not go (a required field still empty) is reported when it does.
      const form = button.form;
      if (!form.noValidate && !button.formNoValidate &&
        [...form.elements].some((el) => el.willValidate && !el.validity.valid)) return;
      report(capture);
      return;
    }
    if (button && isEyeButton(button, login)) return;
    arm(login, capture);
    if (!button) return;
    // After the page's own handlers: a button that showed the password (it turned the field
    // into a text field) sent nothing.
    const types = login.passwords.map((p) => p.type);
    setTimeout(F.timed(() => {
      if (login.passwords.some((p, i) => p.isConnected && p.type !== types[i])) {
        pending = null;
        return;
      }
      report(capture);
    }), 0);
  }

  function onKeyDown(event) {
    if (!event.isTrusted || event.key !== 'Enter' || event.isComposing) return;
    const field = event.composedPath()[0];
    if (!(field instanceof Element) || !F.isField(field) || field.localName === 'textarea') return;
    const login = loginOf(field);
    if (!login) {
      reportUsernameStep(field);
      return;
    }
    const capture = captureOf(login);
    if (!capture) return;
    // Enter in a form with a submit button sends it: its submit reports it, after the checks
    // of the form.
    if (field.form && [...field.form.elements].some(isSubmitButton)) {
      arm(login, capture);
      return;
    }
    report(capture);
  }

  function onSubmit(event) {
    // A submit the page made up, or one no click or Enter of the person's led to, sends nothing.
    if (!event.isTrusted || !personActed()) return;
    const form = event.composedPath()[0];
    if (!(form instanceof HTMLFormElement)) return;
    const login = F.logins().find((l) => l.scope === form);
    if (login) report(captureOf(login));
    else reportUsernameStep(form);
  }

  // Click and keydown are composed and reach the document from every shadow root; submit does
  // not, so each root gets a listener of its own.
  document.addEventListener('click', F.timed(onClick), true);
  document.addEventListener('keydown', F.timed(onKeyDown), true);
  F.watchRoots((root) => root.addEventListener('submit', F.timed(onSubmit), true));

  globalThis.TorvaneCapture = { captureOf, report };
})();
