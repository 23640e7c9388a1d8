// The toolbar button's popup: whether Torvane answers, what the last fill of this tab gave, a
// button that asks for the fill again, and the new-password generator with its settings.
'use strict';

const api = globalThis.browser ?? globalThis.chrome;
const say = (name, ...subs) => api.i18n.getMessage(name, subs) || name;
const $ = (id) => document.getElementById(id);
const PAGE_TEXTS = {
  asking: 'pageAsking',
  filled: 'pageFilled',
  'no-entry': 'pageNoEntry',
  'logged-out': 'pageLoggedOut',
  choose: 'pageChoose',
  unseen: 'pageUnseen',
  refused: 'pageRefused',
  'not-running': 'pageNotRunning',
  error: 'pageError',
};
const WARNINGS = new Set(['logged-out', 'not-running', 'error', 'unseen']);

for (const el of document.querySelectorAll('[data-text]')) el.textContent = say(el.dataset.text);
document.documentElement.lang = api.i18n.getUILanguage();

let tabId = null;
// The content script answers: the page is a web page the add-on runs on.
let onPage = false;
let pageState = null;

async function findTab() {
  // Opened in a tab of its own (the tests do so): the tab whose last fill was for this address.
  // The page's answer may come after the popup opened (a slow machine): looked for a while.
  const page = new URLSearchParams(location.search).get('page');
  if (page !== null) {
    for (let tries = 0; tries < 25; tries++) {
      if (tries) await new Promise((resolve) => setTimeout(resolve, 200));
      const stored = await api.storage.session.get(null);
      for (const [key, value] of Object.entries(stored)) {
        if (key.startsWith('tab:') && value?.url === page) return Number(key.slice(4));
        if (key.startsWith('offer:') && value?.url === page) return Number(key.slice(6));
      }
    }
    return null;
  }
  const [tab] = await api.tabs.query({ active: true, currentWindow: true });
  return tab?.id ?? null;
}

function toPage(message) {
  if (tabId === null) return Promise.reject(new Error('no tab'));
  return api.tabs.sendMessage(tabId, message, { frameId: 0 });
}

function showPage() {
  const page = $('page');
  if (!onPage) {
    page.textContent = say('pageNoScript');
  } else if (!pageState || (pageState.state === 'choose' && !offerSeen)) {
    page.textContent = say('pageNone');
  } else {
    page.textContent = say(PAGE_TEXTS[pageState.state] ?? 'pageError', pageState.error ?? '');
  }
  const hidden = pageState?.state === 'choose' && !offerSeen;
  page.dataset.state = onPage ? (hidden ? 'none' : pageState?.state ?? 'none') : 'no-script';
  page.classList.toggle('warn', onPage && WARNINGS.has(pageState?.state));
  $('fill-again').disabled = !onPage || pageState?.state === 'asking';
  showChoices();
}

// Whether the frame that offers logins is one the person can see now (asked of the frame
// itself, which asks the frames around it): a frame nobody sees is offered nothing.
let offerSeen = false;
// The page's own state when it is a choice, else the last offer of a frame below it.
let frameOffer = null;
const offerState = () => (pageState?.state === 'choose' ? pageState : frameOffer);
async function lookAtOffer() {
  offerSeen = false;
  const offer = offerState();
  if (!onPage || offer?.state !== 'choose') return;
  const frameId = Number.isInteger(offer.frameId) ? offer.frameId : 0;
  if (frameId === 0) {
    offerSeen = true;
    return;
  }
  try {
    offerSeen = (await api.tabs.sendMessage(tabId, { type: 'seen' }, { frameId }))?.seen === true;
  } catch (e) {
    offerSeen = false;
  }
}

// The site's logins the page waits for the person to choose from: names and logins, a click
// fills the page's frame with that one. The site is named; a frame of another site with the
// page's.
function showChoices() {
  const box = $('choices');
  box.replaceChildren();
  const offer = offerState();
  const choices = onPage && offerSeen && offer?.state === 'choose' &&
    Array.isArray(offer.choices) ? offer.choices : [];
  if (choices.length && typeof offer.site === 'string' && offer.site) {
    const sites = document.createElement('p');
    sites.id = 'choice-sites';
    sites.className = 'sites';
    sites.textContent = typeof offer.top === 'string' ? say('choiceFrame', offer.site, offer.top)
      : say('choiceSite', offer.site);
    box.append(sites);
  }
  for (const choice of choices) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'choice';
    button.dataset.entry = choice.entry;
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = choice.name || choice.login;
    const login = document.createElement('span');
    login.className = 'login';
    login.textContent = choice.login;
    button.append(name, login);
    button.addEventListener('click', () => pick(choice.entry));
    box.append(button);
  }
  box.hidden = choices.length === 0;
  $('page').dataset.offered = String(choices.length);
}

async function pick(entry) {
  const offer = offerState();
  const frameId = Number.isInteger(offer?.frameId) ? offer.frameId : 0;
  try {
    // The page tells what came of it through the tab's state.
    await api.tabs.sendMessage(tabId, { type: 'pick', entry }, { frameId });
  } catch (e) {
    onPage = false;
    showPage();
  }
}

async function showTorvane() {
  const line = $('torvane');
  let running = false;
  try {
    running = (await api.runtime.sendMessage({ type: 'hello' }))?.running === true;
  } catch (e) {
    running = false;
  }
  line.textContent = say(running ? 'popupRunning' : 'popupNotRunning');
  line.dataset.state = running ? 'running' : 'not-running';
  line.classList.toggle('down', !running);
}

async function showGenerateButton() {
  let focused = false;
  try {
    focused = (await toPage({ type: 'focus' }))?.password === true;
    onPage = true;
  } catch (e) {
    onPage = false;
  }
  $('generate').hidden = !focused;
  $('generate-note').textContent = say('generateHint');
  $('generate-note').hidden = focused;
}

// ---- Generator settings, kept in storage.local ----

const CLASS_NAMES = Object.keys(TorvanePasswords.CLASSES);
let settings = TorvanePasswords.normalise(null);

function showSettings() {
  $('length').value = settings.length;
  $('length-range').value = settings.length;
  for (const name of CLASS_NAMES) $(name).checked = settings[name];
}

function saveSettings() {
  api.storage.local.set({ generator: settings }).catch(() => {});
}

function onLength(value) {
  const length = Number(value);
  if (!Number.isInteger(length) || length < TorvanePasswords.MIN_LENGTH ||
      length > TorvanePasswords.MAX_LENGTH) {
    return;
  }
  settings = TorvanePasswords.normalise({ ...settings, length });
  showSettings();
  saveSettings();
}
$('length').addEventListener('input', (e) => onLength(e.target.value));
$('length').addEventListener('change', showSettings);
$('length-range').addEventListener('input', (e) => onLength(e.target.value));
for (const name of CLASS_NAMES) {
  $(name).addEventListener('change', (e) => {
    // One class at least: the last one stays chosen.
    if (!e.target.checked && CLASS_NAMES.every((other) => other === name || !settings[other])) {
      e.target.checked = true;
      return;
    }
    settings = { ...settings, [name]: e.target.checked };
    saveSettings();
  });
}

$('generate').addEventListener('click', async () => {
  let done = false;
  try {
    done = (await toPage({ type: 'generate', from: 'popup' }))?.done === true;
  } catch (e) {
    done = false;
  }
  $('generate-note').textContent = say(done ? 'generateDone' : 'generateFailed');
  $('generate-note').hidden = false;
  $('generate-note').dataset.state = done ? 'done' : 'failed';
});

$('fill-again').addEventListener('click', async () => {
  try {
    const reply = await toPage({ type: 'fill-again' });
    if (!reply?.asked) {
      pageState = null;
      showPage();
    }
  } catch (e) {
    onPage = false;
    showPage();
  }
});

async function start() {
  const stored = await api.storage.local.get('generator').catch(() => ({}));
  settings = TorvanePasswords.normalise(stored.generator);
  showSettings();
  tabId = await findTab();
  if (tabId !== null) {
    const stored = await api.storage.session.get([`tab:${tabId}`, `offer:${tabId}`]);
    pageState = stored[`tab:${tabId}`] ?? null;
    frameOffer = stored[`offer:${tabId}`] ?? null;
    api.storage.onChanged.addListener((changes, area) => {
      const change = changes[`tab:${tabId}`];
      const offer = changes[`offer:${tabId}`];
      if (area !== 'session' || (!change && !offer)) return;
      if (change) pageState = change.newValue ?? null;
      if (offer) frameOffer = offer.newValue ?? null;
      lookAtOffer().then(showPage);
    });
  }
  await showGenerateButton();
  await lookAtOffer();
  showPage();
  // A frame not seen when the popup opened may come into sight, or answer late on a busy
  // machine: it is looked at again each second while the popup is open.
  setInterval(async () => {
    if (offerSeen || offerState()?.state !== 'choose') return;
    await lookAtOffer();
    if (offerSeen) showPage();
  }, 1000);
  await showTorvane();
  document.body.dataset.ready = 'true';
}
start();
