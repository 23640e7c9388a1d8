// The choice among a site's logins, in the page: a small list of their names and logins (never
// a password) under the username field, or over the password field, while the person is in one
// of them. Arrow keys move in it, Enter takes the login marked, Escape puts the list away; a
// click takes a login too. Nothing is filled until the person picks. The list lives in a closed
// shadow root of its own, so that the page can neither restyle it nor read what it shows.
(() => {
  'use strict';

  const api = globalThis.browser ?? globalThis.chrome;
  const F = globalThis.TorvaneFields;
  const Fill = globalThis.TorvaneFill;

  // The list's own layout, in pixels: fixed, so that the page's styles cannot change it.
  const ROW_HEIGHT = 36;
  const TITLE_HEIGHT = 22;
  const WIDTH = 280;
  const MAX_ROWS = 6;

  const say = (name) => api.i18n.getMessage(name) || name;

  // The open offer: the frame's address, the choices, the login's fields that show the list,
  // the row marked, and whether the person put it away.
  let offer = null;
  let host = null;
  let list = null;
  let anchor = null;

  const STYLE = `
    .box { box-sizing: border-box; width: ${WIDTH}px; background: #fff; color: #1d1d1f;
      border: 1px solid #8a8a8e; border-radius: 4px; box-shadow: 0 2px 8px rgba(0,0,0,.25);
      font: 13px/16px system-ui, sans-serif; overflow: hidden; text-align: left; }
    .title { height: ${TITLE_HEIGHT}px; line-height: ${TITLE_HEIGHT}px; padding: 0 8px;
      font-size: 11px; color: #555; background: #f2f2f4; white-space: nowrap; overflow: hidden; }
    .row { box-sizing: border-box; height: ${ROW_HEIGHT}px; padding: 2px 8px; cursor: pointer;
      white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
    .row[aria-selected="true"] { background: #1a5fb4; color: #fff; }
    .name { display: block; font-weight: 600; overflow: hidden; text-overflow: ellipsis; }
    .login { display: block; font-size: 12px; opacity: .8; overflow: hidden; text-overflow: ellipsis; }
  `;

  function build() {
    host = document.createElement('div');
    const root = host.attachShadow({ mode: 'closed' });
    const style = document.createElement('style');
    style.textContent = STYLE;
    const box = document.createElement('div');
    box.className = 'box';
    const title = document.createElement('div');
    title.className = 'title';
    title.textContent = say('choiceTitle');
    list = document.createElement('div');
    list.setAttribute('role', 'listbox');
    offer.choices.slice(0, MAX_ROWS).forEach((choice, index) => {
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
      // The field keeps the focus: a press here is no leaving of the field.
      row.addEventListener('mousedown', (event) => event.preventDefault());
      row.addEventListener('click', F.timed((event) => {
        if (event.isTrusted) take(index);
      }));
      list.append(row);
    });
    box.append(title, list);
    root.append(style, box);
  }

  function placeAt(field) {
    const box = field.getBoundingClientRect();
    const rows = Math.min(offer.choices.length, MAX_ROWS);
    const height = TITLE_HEIGHT + rows * ROW_HEIGHT + 2;
    // Under the username field; over a password field, which the list would hide.
    let top = F.isPassword(field) ? box.top - height - 2 : box.bottom + 2;
    if (top < 0) top = box.bottom + 2;
    const left = Math.max(0, Math.min(box.left, window.innerWidth - WIDTH));
    host.style.cssText = 'all: initial !important; position: fixed !important; display: block !important;' +
      ` z-index: 2147483647 !important; left: ${left}px !important; top: ${top}px !important;` +
      ` width: ${WIDTH}px !important; height: ${height}px !important; opacity: 1 !important;` +
      ' visibility: visible !important; transform: none !important; pointer-events: auto !important;';
  }

  function show(field) {
    if (!offer || offer.away || !F.canSee(field)) return;
    if (!host) build();
    anchor = field;
    placeAt(field);
    if (!host.isConnected) document.documentElement.append(host);
    mark(offer.marked);
  }

  function hide() {
    host?.remove();
    anchor = null;
  }

  const shown = () => Boolean(host?.isConnected && anchor);

  function mark(index) {
    if (!offer) return;
    offer.marked = index;
    [...(list?.children ?? [])].forEach((row, i) => row.setAttribute('aria-selected', String(i === index)));
  }

  function close() {
    hide();
    host = null;
    list = null;
    offer = null;
  }

  // The person picked the login at `index`: the list goes, and the fill is asked for.
  function take(index) {
    const choice = offer?.choices[index];
    if (!choice) return;
    const url = offer.url;
    close();
    Fill.pick(choice.entry, url);
  }

  // The fields of the login that bring up the list when the person is in them.
  function fieldsOf(login) {
    const fields = login.passwords.filter((p) => F.isCurrentPassword(p) && F.fillable(p));
    if (login.username && F.fillable(login.username)) fields.unshift(login.username);
    return fields;
  }

  function focusedField() {
    let el = document.activeElement;
    while (el?.shadowRoot?.activeElement) el = el.shadowRoot.activeElement;
    return el;
  }

  // Torvane's choices for this frame's address (several, or matches of the domain only).
  function offerChoices(choices, url) {
    close();
    const login = Fill.loginToFill();
    if (!login || !choices.length) return;
    offer = { url, choices, fields: fieldsOf(login), marked: -1, away: false };
    const field = focusedField();
    if (offer.fields.includes(field)) show(field);
  }

  // From the popup: the person picked there.
  function pickEntry(entry) {
    const index = offer?.choices.findIndex((c) => c.entry === entry) ?? -1;
    if (index < 0) return false;
    take(index);
    return true;
  }

  const targetOf = (event) => event.composedPath?.()[0] ?? event.target;

  document.addEventListener('focusin', F.timed((event) => {
    if (!offer) return;
    const field = targetOf(event);
    if (offer.fields.includes(field)) {
      offer.away = false;
      show(field);
    } else {
      hide();
    }
  }), true);

  document.addEventListener('focusout', F.timed((event) => {
    if (shown() && targetOf(event) === anchor) hide();
  }), true);

  // Typing: the person gives a login of their own.
  document.addEventListener('input', F.timed((event) => {
    if (event.isTrusted && shown() && targetOf(event) === anchor) hide();
  }), true);

  // Ahead of the page's own handlers and the capture's Enter: a key meant for the list goes
  // no further.
  window.addEventListener('keydown', F.timed((event) => {
    if (!event.isTrusted || !shown() || targetOf(event) !== anchor || event.isComposing) return;
    const rows = Math.min(offer.choices.length, MAX_ROWS);
    if (event.key === 'ArrowDown') {
      mark((offer.marked + 1) % rows);
    } else if (event.key === 'ArrowUp') {
      mark(offer.marked <= 0 ? rows - 1 : offer.marked - 1);
    } else if (event.key === 'Enter' && offer.marked >= 0) {
      take(offer.marked);
    } else if (event.key === 'Escape') {
      offer.away = true;
      hide();
    } else {
      return;
    }
    event.preventDefault();
    event.stopImmediatePropagation();
  }), true);

  const follow = F.timed(() => {
    if (!shown()) return;
    if (!anchor.isConnected || !F.canSee(anchor)) hide();
    else placeAt(anchor);
  });
  window.addEventListener('scroll', follow, true);
  window.addEventListener('resize', follow);
  window.addEventListener('pagehide', close);

  globalThis.TorvaneChoice = { offer: offerChoices, pickEntry };
})();
