#!/usr/bin/python3
"""Today's kinds of login page end to end, with the drivers of browser_e2e.py: a real headless
browser with browser/extension, the real Torvane and two small web sites on 127.0.0.1 (two
ports: two origins, for a frame of another site).

    login_kinds_e2e.py --browser chromium|firefox --torvane EXE --host EXE --user-tool EXE
                       --extension DIR --site DIR

One table of cases per run: the rules of field roles on the add-on's own script, pages that
must store nothing, fills from entries written beforehand, forms hidden from the person beside
the visible one, and a round trip for each kind of page (log in with typed keys and clicks or
Enter, the login in the user's file, then the page again and both fields filled)."""

import http.server
import json
import os
import subprocess
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_e2e as e2e  # noqa: E402
from browser_e2e import Failure, check, log, wait_for  # noqa: E402

USER, RECORD, PASSWORD = 'Anna', '1000haslo-anny', 'haslo-anny'

# Finds an element by a path of selectors: " >>> " steps into a frame of the same origin or an
# open shadow root.
FIND = '''((path) => {
  let scope = document, el = null;
  for (const selector of path.split(" >>> ")) {
    if (!scope) return null;
    el = scope.querySelector(selector);
    if (!el) return null;
    scope = el.localName === "iframe" ? el.contentDocument : (el.shadowRoot ?? el);
  }
  return el;
})'''


def find(path):
    return f'{FIND}({json.dumps(path)})'


# ---------------------------------------------------------------- the web sites

def steps_page(action):
    return ('<!DOCTYPE html><html lang="pl"><head><meta charset="utf-8"><title>Bank - login</title>'
            f'</head><body><h1>Bank</h1><form method="post" action="{action}">'
            '<p><label>Identyfikator <input name="identifier" id="identifier" autocomplete="username">'
            '</label></p><p><button id="next">Dalej</button></p></form></body></html>')


def password_page(identifier):
    shown = identifier.replace('&', '&amp;').replace('<', '&lt;').replace('"', '&quot;')
    return ('<!DOCTYPE html><html lang="pl"><head><meta charset="utf-8"><title>Bank - hasło</title>'
            '</head><body><h1>Bank</h1><form method="post" action="/welcome">'
            f'<input type="hidden" name="identifier" value="{shown}"><p>Witaj, {shown}.</p>'
            '<p><label>Hasło <input type="password" name="password" id="password"></label></p>'
            '<p><button id="go">Zaloguj</button></p></form></body></html>')


class Sites:
    """The test pages on two ports. /addon/ is the add-on's folder (for the rules page),
    /again/..., /closed/... and /shown/... the same pages at other addresses (for entries
    written beforehand, and for cases that must not meet each other's entries), /kinds/steps
    a username page that posts to a password page at the same address, /api/login an app's
    login and a POST elsewhere the welcome page."""

    def __init__(self, folder, extension):
        self.posted = []
        sites = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=folder, **kwargs)

            def translate_path(self, path):
                path = urllib.parse.urlsplit(path).path
                if path.startswith('/addon/'):
                    return os.path.join(extension, os.path.basename(path))
                for prefix in ('/again/', '/closed/', '/shown/', '/imported/'):
                    if path.startswith(prefix):
                        path = path[len(prefix) - 1:]
                return super().translate_path(path)

            def answer(self, body, kind='text/html; charset=utf-8'):
                data = body.encode()
                self.send_response(200)
                self.send_header('Content-Type', kind)
                self.send_header('Content-Length', str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def do_GET(self):
                if urllib.parse.urlsplit(self.path).path.endswith('/kinds/steps'):
                    self.answer(steps_page(''))
                else:
                    super().do_GET()

            def do_POST(self):
                length = int(self.headers.get('Content-Length', 0))
                body = self.rfile.read(length).decode()
                path = urllib.parse.urlsplit(self.path).path
                sites.posted.append((path, body))
                if path.endswith('/kinds/steps'):
                    identifier = urllib.parse.parse_qs(body).get('identifier', [''])[0]
                    self.answer(password_page(identifier))
                elif path == '/api/login':
                    self.answer('{"ok": true}', 'application/json')
                else:
                    self.answer('<!DOCTYPE html><title>Witaj</title><p id="welcome">Witaj!</p>')

            def log_message(self, *args):
                pass

        self.servers = []
        for _ in range(2):
            server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
            threading.Thread(target=server.serve_forever, daemon=True).start()
            self.servers.append(server)
        self.port = self.servers[0].server_address[1]
        self.other_port = self.servers[1].server_address[1]

    def url(self, page, other=False):
        return f'http://127.0.0.1:{self.other_port if other else self.port}/{page}'

    def close(self):
        for server in self.servers:
            server.shutdown()
            server.server_close()


# ---------------------------------------------------------------- the browsers, in frames too

class Paths:
    """Reading by paths of selectors, in the frame the driver is in."""

    def value(self, path):
        return self.evaluate(f'''(() => {{ const el = {find(path)};
            return el === null ? null : el.type === "checkbox" ? el.checked : el.value; }})()''')

    def present(self, path):
        try:
            return self.evaluate(f'{find(path)} !== null')
        except Failure:
            return False


class Chromium(Paths, e2e.Chromium):
    context = None
    offset = (0, 0)

    def evaluate(self, expression, session=None):
        if self.context is None or session is not None:
            return super().evaluate(expression, session)
        params = {'expression': expression, 'returnByValue': True, 'awaitPromise': True}
        try:
            result = self.call('Runtime.evaluate', {**params, 'contextId': self.context},
                               session=self.session)
        except Failure:
            # The frame moved to another page: a new world in the same frame.
            self.context = self.world(self.frame)
            result = self.call('Runtime.evaluate', {**params, 'contextId': self.context},
                               session=self.session)
        if 'exceptionDetails' in result:
            raise Failure(f'frame script failed: {result["exceptionDetails"]}')
        return result['result'].get('value')

    def enter_frame(self, selector):
        """Drives the frame of `selector` (of any origin) until leave_frame()."""
        src, left, top = super().evaluate(f'''(() => {{ const f = document.querySelector({json.dumps(selector)});
            const r = f.getBoundingClientRect();
            return [f.src, r.left + f.clientLeft, r.top + f.clientTop]; }})()''')

        def frame_of(tree):
            if tree['frame']['url'] == src.split('#')[0] and tree['frame'].get('parentId'):
                return tree['frame']['id']
            for child in tree.get('childFrames', []):
                found = frame_of(child)
                if found:
                    return found
            return None

        frame = wait_for(f'the frame {src}', lambda: frame_of(
            self.call('Page.getFrameTree', session=self.session)['frameTree']))
        self.frame = frame
        self.context = self.world(frame)
        self.offset = (left, top)

    def world(self, frame):
        return self.call('Page.createIsolatedWorld',
                         {'frameId': frame, 'worldName': 'e2e', 'grantUniveralAccess': True},
                         session=self.session)['executionContextId']

    def leave_frame(self):
        self.context = None
        self.offset = (0, 0)

    def navigate(self, url):
        self.leave_frame()
        super().navigate(url)

    def type(self, path, text):
        self.evaluate(f'{find(path)}.focus()')
        self.call('Input.insertText', {'text': text}, session=self.session)

    def click(self, path):
        x, y = self.evaluate(f'''(() => {{ const el = {find(path)};
            el.scrollIntoView({{block: "center"}});
            const r = el.getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2]; }})()''')
        for kind in ('mousePressed', 'mouseReleased'):
            self.call('Input.dispatchMouseEvent', {'type': kind, 'x': x + self.offset[0],
                                                   'y': y + self.offset[1], 'button': 'left',
                                                   'clickCount': 1}, session=self.session)

    def open_tab(self):
        self.leave_frame()
        self.main_session = self.session
        self.tab = self.call('Target.createTarget', {'url': 'about:blank'})['targetId']
        self.session = self.call('Target.attachToTarget',
                                 {'targetId': self.tab, 'flatten': True})['sessionId']

    def close_tab(self):
        self.leave_frame()
        self.call('Target.closeTarget', {'targetId': self.tab})
        self.session = self.main_session

    def enter(self, path):
        self.evaluate(f'{find(path)}.focus()')
        for kind in ('keyDown', 'keyUp'):
            self.call('Input.dispatchKeyEvent', {'type': kind, 'key': 'Enter', 'code': 'Enter',
                                                 'windowsVirtualKeyCode': 13, 'nativeVirtualKeyCode': 13,
                                                 **({'text': '\r'} if kind == 'keyDown' else {})},
                      session=self.session)


class Firefox(Paths, e2e.Firefox):
    def _element(self, path):
        found = self.call('WebDriver:ExecuteScript', {'script': f'return {find(path)};', 'args': []})
        check(found['value'] is not None, f'no element {path}')
        return next(iter(found['value'].values()))

    def enter_frame(self, selector):
        self.call('WebDriver:SwitchToFrame', {'element': self._element(selector)})

    def leave_frame(self):
        self.call('WebDriver:SwitchToFrame', {'id': None})

    def navigate(self, url):
        self.leave_frame()
        super().navigate(url)

    def enter(self, path):
        self.call('WebDriver:ElementSendKeys', {'id': self._element(path), 'text': '\ue007'})

    def open_tab(self):
        self.main_window = self.call('WebDriver:GetWindowHandle')['value']
        handle = self.call('WebDriver:NewWindow', {'type': 'tab'})['handle']
        self.call('WebDriver:SwitchToWindow', {'handle': handle, 'focus': True})

    def close_tab(self):
        self.call('WebDriver:CloseWindow')
        self.call('WebDriver:SwitchToWindow', {'handle': self.main_window, 'focus': True})


# ---------------------------------------------------------------- the cases

# The roles of fields, on the add-on's fields.js loaded into a page: (what, the page's HTML,
# the expected username's data-e, or None for no login at all). Password fields carry data-e
# too: "cur" for the current password, "new" for a new one.
ROLE_RULES = [
    ('autocomplete username before a nearer text field',
     '<form><input data-e="u" autocomplete="username"><input data-e="x"><input type="password" data-e="cur"></form>', 'u'),
    ('autocomplete tokens after a section name',
     '<form><input data-e="x"><input data-e="u" autocomplete="section-a email webauthn"><input type="password" data-e="cur"></form>', 'u'),
    ('an address field before a nearer text field',
     '<form><input type="email" data-e="u"><input data-e="x"><input type="password" data-e="cur"></form>', 'u'),
    ('the text field right before the password',
     '<form><input data-e="x"><input data-e="u"><input type="checkbox"><input type="hidden" name="t"><input type="password" data-e="cur"></form>', 'u'),
    ('a phone number field before the password',
     '<form><input type="tel" data-e="u"><input type="password" data-e="cur"></form>', 'u'),
    ('a text field after the password when none is before it',
     '<form><input type="password" data-e="cur"><input data-e="u"></form>', 'u'),
    ('no text field at all: no username',
     '<form><input type="password" data-e="cur"><input type="checkbox"></form>', None),
    ('outside forms: the nearest container with the password',
     '<div><input data-e="x"></div><div><div><input data-e="u"></div><div><input type="password" data-e="cur"></div></div>', 'u'),
    ('two forms: each its own username',
     '<form><input data-e="x"></form><form><input data-e="u"><input type="password" data-e="cur"></form>', 'u'),
    ('a new password and the current one',
     '<form><input data-e="u"><input type="password" data-e="cur"><input type="password" autocomplete="new-password" data-e="new"></form>', 'u'),
    ('a username step: marked, no password on the page',
     '<form><input autocomplete="username" data-e="u"><button>Dalej</button></form>', 'u'),
    ('a username step by an address field',
     '<div><input type="email" data-e="u"><button>Dalej</button></div>', 'u'),
    ('a search box: no login', '<form><input type="search"><input data-e="x"><button>Szukaj</button></form>', None),
    ('inside an open shadow root',
     '<div id="host"></div><script-shadow><form><input data-e="u"><input type="password" data-e="cur"></form></script-shadow>', 'u'),
]

# Ids a page makes anew at each load (stored under the field's role), and ids that stay.
VOLATILE_IDS = [('in-3f9a02cd', True), (':r1:', True), ('«r3»', True), ('field-a1b2c3', True),
                ('user-20240617', True), ('password', False), ('login', False),
                ('mat-input-0', False), ('deadbeef', False), ('email2', False)]

# The rules page evaluates one case: the HTML in place, then what fields.js finds.
RULE_SCRIPT = '''(() => {
  const html = %s;
  const box = document.getElementById("case");
  const [light, shadow] = html.split("<script-shadow>");
  box.innerHTML = light;
  if (shadow !== undefined) {
    document.getElementById("host").attachShadow({ mode: "open" }).innerHTML =
      shadow.replace("</script-shadow>", "");
  }
  const F = globalThis.TorvaneFields;
  F.noteRoots(document);
  const tag = (el) => el ? (el.dataset.e ?? "?") : null;
  const logins = F.logins();
  const login = logins.length ? logins.find((l) => l.passwords.length) : F.usernameStep();
  if (!login) return [null, [], []];
  return [tag(login.username), login.currentPasswords.map(tag), login.newPasswords.map(tag)];
})()'''


class KindsSuite:
    def __init__(self, args, root):
        self.args = args
        self.root = root
        self.link_port = e2e.free_port()
        self.sites = Sites(args.site, args.extension)
        self.torvane = None
        self.browser = None
        self.nothing_pages = []

    def url(self, page, other=False):
        return self.sites.url(page, other)

    # ---- entries written beforehand ----

    def seeded(self):
        u = self.url
        return [
            ['Ukryte', u('kinds/hidden.html'), 'login=anna-h', 'password=Tajne-H', '', ''],
            ['Role', u('again/kinds/roles.html'), '@username=ala', '@password=Alone-1', '', ''],
            ['Stare id', u('again/kinds/fresh-ids.html'), 'in-0a1b2c3d4e5f6a7b7=ala',
             'in-9f8e7d6c5b4a39287=Alone-2', '', ''],
            ['Skrypt', u('again/kinds/script-submit.html'), 'login=ala', 'password=Alone-3', '', ''],
            ['Cień', u('again/kinds/shadow.html'), 'login=ala', 'password=Alone-4', '', ''],
            ['Cień później', u('again/kinds/shadow-late.html'), 'login=ala', 'password=Alone-12', '', ''],
            ['Ramka', u('again/kinds/frame-login.html'), 'login=ala', 'password=Alone-5', '', ''],
            ['Ramka obca', u('again/kinds/frame-login.html', other=True), 'login=ala-b',
             'password=Alone-6', '', ''],
            # A second entry of that site: its pages without an entry of their own match by host
            # no single entry, so that the round trip's first visit starts empty.
            ['Ramka obca 2', u('again/kinds/roles.html', other=True), '@username=ala-c',
             '@password=Alone-13', '', ''],
            # The top page's own login, which its frame of another site must not get.
            ['Wydawca', u('again/kinds/frame-other.html'), 'login=obcy', 'password=Top-1', '', ''],
            ['Aplikacja', u('again/kinds/app-button.html'), 'username=ala', 'pass=Alone-7', '', ''],
            ['Bank', u('again/kinds/steps'), 'identifier=ala', 'password=Alone-8', '', ''],
            ['Chmura', u('again/kinds/steps-same.html'), 'login=ala', 'password=Alone-9', '', ''],
            ['Ramka bez adresu', u('again/kinds/frame-blank.html'), 'login=ala', 'password=Alone-11', '', ''],
            ['Notatki', u('again/kinds/app-enter.html'), '@username=ala@notatki.pl',
             '@password=Alone-10', '', ''],
        ]

    def imported(self):
        """Firefox's export of two logins, which the seed imports as the window's import does:
        imported logins know no field names, so they fill by role."""
        u = self.url
        rows = [(u('imported/kinds/roles.html'), 'ola-imp', 'Imp-1, "z" cudzysłowem'),
                (u('imported/kinds/app-enter.html'), 'ola@imp.pl', 'Imp-2')]
        quote = lambda text: '"' + text.replace('"', '""') + '"'
        lines = ['"url","username","password","httpRealm","formActionOrigin","guid","timeCreated",'
                 '"timeLastUsed","timePasswordChanged"']
        lines += [','.join(quote(x) for x in (url, login, password, '', '', '{0}', '1', '1', '1'))
                  for url, login, password in rows]
        return '\r\n'.join(lines) + '\r\n', rows

    def entries(self):
        return self.torvane.entries(USER, PASSWORD)

    # ---- actions on pages ----

    def act(self, steps):
        b = self.browser
        for step in steps:
            what, *rest = step
            if what == 'type':
                b.type(*rest)
            elif what == 'click':
                b.click(*rest)
            elif what == 'enter':
                b.enter(*rest)
            elif what == 'frame':
                wait_for(f'the frame {rest[0]}', lambda: b.present(rest[0]))
                b.enter_frame(rest[0])
                wait_for('the frame to load', lambda: b.evaluate('document.readyState') == 'complete')
            elif what == 'pick':
                self.pick_in_popup(*rest)
            elif what == 'top':
                b.leave_frame()
            elif what == 'wait':
                wait_for(f'{rest[0]} on the page', lambda: b.present(rest[0]))
            else:
                raise Failure(f'no action {what}')

    def pick_in_popup(self, page, login):
        """A frame of another site is never filled at load: the popup offers its login (and
        that one only), naming both sites, and the person picks it there."""
        b = self.browser
        b.open_popup(page)
        try:
            offered = lambda: b.in_popup(
                '[...document.querySelectorAll("#choices button .login")].map((e) => e.textContent)')
            try:
                offers = wait_for('the popup to offer the frame\'s login', offered)
            except Failure as e:
                state = b.in_popup('(globalThis.browser ?? chrome).storage.session.get(null).then(JSON.stringify)')
                raise Failure(f'{e}; the add-on keeps {state}')
            check(offers == [login], f'the popup offers {offers}')
            sites = b.in_popup('document.getElementById("choice-sites")?.textContent ?? ""')
            check(f':{self.sites.other_port}' in sites and f':{self.sites.port}' in sites,
                  f'the popup names the sites as {sites!r}')
            b.in_popup('document.querySelector("#choices button").click()')
            wait_for('the popup to say the frame was filled', lambda: b.in_popup(
                'document.getElementById("page").dataset.state') == 'filled')
        finally:
            b.close_popup()

    def expect_filled(self, fields):
        b = self.browser
        seen = []
        try:
            wait_for(f'{fields} filled', lambda: seen.append([b.value(p) for p, _ in fields]) or
                     seen[-1] == [v for _, v in fields])
        except Failure as e:
            raise Failure(f'{e}; the fields hold {seen[-1] if seen else None}')

    # ---- the rows ----

    def case_role_rules(self):
        b = self.browser
        b.navigate(self.url('kinds/rules.html'))
        wrong = []
        for title, html, username in ROLE_RULES:
            expected_cur = ['cur'] if 'data-e="cur"' in html else []
            expected_new = ['new'] if 'data-e="new"' in html else []
            got = b.evaluate(RULE_SCRIPT % json.dumps(html))
            want = [username, expected_cur, expected_new] if username or expected_cur else [None, [], []]
            if got != want:
                wrong.append(f'{title}: {got}, expected {want}')
        ids = b.evaluate(f'{json.dumps([i for i, _ in VOLATILE_IDS])}.map(TorvaneFields.isVolatileId)')
        for (id_, volatile), got in zip(VOLATILE_IDS, ids):
            if got != volatile:
                wrong.append(f'id {id_!r}: volatile {got}, expected {volatile}')
        names = b.evaluate('''(() => { const F = TorvaneFields;
            const make = (html) => { const d = document.createElement("div"); d.innerHTML = html; return d.firstChild; };
            return [F.cellNameOf(make('<input name="n" id="i">'), "username"),
                    F.cellNameOf(make('<input id="email">'), "username"),
                    F.cellNameOf(make('<input id="in-77aa99bb">'), "username"),
                    F.cellNameOf(make('<input type="password">'), "password")]; })()''')
        if names != ['n', 'email', '@username', '@password']:
            wrong.append(f'cell names {names}')
        check(not wrong, '; '.join(wrong))

    def nothing_stored(self, page, steps, after=None):
        def case():
            self.browser.navigate(self.url(page))
            self.act(steps)
            if after:
                wait_for(f'{after} after the click', lambda: self.browser.present(after))
            self.nothing_pages.append(self.url(page).split('?')[0])
        return case

    def case_closed_tab(self):
        """A click inside the login (on no button), then the tab closed: nothing stored."""
        b = self.browser
        page = self.url('closed/kinds/div-submit.html')
        b.open_tab()
        try:
            b.navigate(page)
            self.act([('type', '#login', 'ola'), ('type', '#password', 'Zamkniete-1'), ('click', '.hint')])
        finally:
            b.close_tab()
        self.nothing_pages.append(page)

    def filled_alone(self, page, steps, fields, other=False):
        def case():
            self.browser.navigate(self.url(page, other))
            self.act(steps)
            self.expect_filled(fields)
        return case

    def hidden_beside(self, how):
        def case():
            b = self.browser
            b.navigate(self.url(f'kinds/hidden.html?how={how}'))
            self.expect_filled([('#login', 'anna-h'), ('#password', 'Tajne-H')])
            trap = [b.value('#trap .login'), b.value('#trap .password')]
            check(trap == ['', ''], f'the hidden form ({how}) got {trap}')
        return case

    def case_hidden_frame(self):
        b = self.browser
        b.navigate(self.url('again/kinds/hidden-frame.html'))
        self.expect_filled([('#shown >>> #login', 'ala'), ('#shown >>> #password', 'Alone-5')])
        # Both frames asked at once; the hidden one's answer has had the same time to land.
        deadline = time.monotonic() + 1.5
        while time.monotonic() < deadline:
            got = [b.value('#hidden >>> #login'), b.value('#hidden >>> #password')]
            check(got == ['', ''], f'the transparent frame got {got}')
            time.sleep(0.1)

    def round_trip(self, page, login, stored, again, fields, name=None):
        """Logs in on `page` by `login`, expects the entry `stored` (address, login cell,
        password cell), then opens the page again, does `again` and expects `fields` filled."""
        def case():
            b = self.browser
            b.navigate(self.url(page))
            self.act(login)
            address, login_cell, password_cell = stored
            seen = []

            def entry():
                seen[:] = [e for e in self.entries() if e[2] == address]
                return seen
            try:
                wait_for(f'the entry of {address} in the file', entry, timeout=20, interval=0.3)
            except Failure as e:
                raise Failure(f'{e}; the file holds {[x[2:6] for x in self.entries()]}')
            check(len(seen) == 1 and seen[0][3:5] == [login_cell, password_cell],
                  f'stored {[x[3:7] for x in seen]}, expected {[login_cell, password_cell]}')
            b.navigate(self.url(page))
            self.act(again)
            self.expect_filled(fields)
            self.stored.append(address)
        return case

    def cases(self):
        u = self.url
        other = self.sites.other_port
        rows = [('role rules of fields, ids made for one load, cell names', self.case_role_rules)]
        # Must store nothing.
        rows += [
            ('nothing stored: a search box sent by Enter',
             self.nothing_stored('kinds/search.html', [('type', '#q', 'hasło do poczty'), ('enter', '#q')],
                                 after='#welcome')),
            ('nothing stored: the eye button clicked, then a link away',
             self.nothing_stored('kinds/eye.html', [('type', '#login', 'ola'), ('type', '#password', 'Oko-1'),
                                                     ('click', '#eye'), ('click', '#away')], after='#terms')),
            ('nothing stored: "forgot password?" clicked with a password typed',
             self.nothing_stored('kinds/eye.html', [('type', '#login', 'ola'), ('type', '#password', 'Oko-2'),
                                                     ('click', '#forgot')], after='#forgotten')),
            ('nothing stored: a newsletter form with an address',
             self.nothing_stored('kinds/newsletter.html', [('type', '#email', 'ola@gazetka.pl'),
                                                            ('click', '#go')], after='#welcome')),
            ('nothing stored: a click inside the login, then the tab closed', self.case_closed_tab),
        ]
        # Filled from entries written beforehand.
        rows += [
            ('filled: fields without names from role cells',
             self.filled_alone('again/kinds/roles.html', [], [
                 ('input[autocomplete=username]', 'ala'), ('input[type=password]', 'Alone-1')])),
            ('filled: ids of another load fall back to the roles',
             self.filled_alone('again/kinds/fresh-ids.html', [], [('.user', 'ala'), ('.pass', 'Alone-2')])),
            ('filled: a form sent by a script',
             self.filled_alone('again/kinds/script-submit.html', [], [('#login', 'ala'), ('#password', 'Alone-3')])),
            ('filled: a form in an open shadow root',
             self.filled_alone('again/kinds/shadow.html', [], [('login-box >>> #login', 'ala'),
                                                               ('login-box >>> #password', 'Alone-4')])),
            ('filled: a web component defined once the page has loaded',
             self.filled_alone('again/kinds/shadow-late.html', [], [('late-login >>> #login', 'ala'),
                                                                    ('late-login >>> #password', 'Alone-12')])),
            ('filled: a frame of the same origin',
             self.filled_alone('again/kinds/frame-same.html', [],
                               [('#frame >>> #login', 'ala'), ('#frame >>> #password', 'Alone-5')])),
            ('a frame of another site: its own login offered, not the page\'s, and filled once picked',
             self.filled_alone(f'again/kinds/frame-other.html?other={other}',
                               [('pick', u('again/kinds/frame-login.html', other=True), 'ala-b'),
                                ('frame', '#frame')],
                               [('#login', 'ala-b'), ('#password', 'Alone-6')])),
            ('filled: a frame without an address of its own, from its page\'s entry',
             self.filled_alone('again/kinds/frame-blank.html', [],
                               [('#frame >>> #login', 'ala'), ('#frame >>> #password', 'Alone-11')])),
            ('filled: an app without a form',
             self.filled_alone('again/kinds/app-button.html', [], [('.user', 'ala'), ('.pass', 'Alone-7')])),
            ('filled: an app by role cells',
             self.filled_alone('again/kinds/app-enter.html', [], [('.user', 'ala@notatki.pl'),
                                                                  ('.pass', 'Alone-10')])),
            ('filled: logins imported from a browser\'s export, by role',
             self.filled_alone('imported/kinds/roles.html', [], [
                 ('input[autocomplete=username]', 'ola-imp'), ('input[type=password]', 'Imp-1, "z" cudzysłowem')])),
            ('filled: an imported login in an app without a form, by role',
             self.filled_alone('imported/kinds/app-enter.html', [], [('.user', 'ola@imp.pl'), ('.pass', 'Imp-2')])),
            ('filled: a username page, then its password page',
             self.filled_alone('again/kinds/steps', [], [('#identifier', 'ala')])),
            ('filled: the password page after the username page',
             self.filled_alone('again/kinds/steps', [('wait', '#identifier'), ('click', '#next'),
                                                     ('wait', '#password')], [('#password', 'Alone-8')])),
            ('filled: a username step, then the password step in the same page',
             self.filled_alone('again/kinds/steps-same.html', [], [('#login', 'ala')])),
            ('filled: the password step added after the username step',
             self.filled_alone('again/kinds/steps-same.html', [('click', '#next'), ('wait', '#password')],
                               [('#password', 'Alone-9')])),
        ]
        # Nothing into forms the person cannot see, beside the visible one.
        rows += [(f'a form hidden by {how} beside the visible one gets nothing', self.hidden_beside(how))
                 for how in ('display', 'visibility', 'zero', 'offscreen', 'transparent', 'covered')]
        rows.append(('a frame made transparent beside a visible one gets nothing', self.case_hidden_frame))
        # Round trips, one per kind of page.
        rows += [
            ('round trip: fields without names or ids',
             self.round_trip('kinds/roles.html',
                             [('type', 'input[autocomplete=username]', 'anna-r'),
                              ('type', 'input[type=password]', 'Rola-1'), ('click', '.go'), ('wait', '#welcome')],
                             (u('kinds/roles.html'), '@username=anna-r', '@password=Rola-1'), [],
                             [('input[autocomplete=username]', 'anna-r'), ('input[type=password]', 'Rola-1')])),
            ('round trip: ids made anew at every load',
             self.round_trip('kinds/fresh-ids.html',
                             [('type', '.user', 'anna-i'), ('type', '.pass', 'Nowe-id-2'), ('click', '.go'),
                              ('wait', '#welcome')],
                             (u('kinds/fresh-ids.html'), '@username=anna-i', '@password=Nowe-id-2'), [],
                             [('.user', 'anna-i'), ('.pass', 'Nowe-id-2')])),
            ('round trip: an app whose button logs in by fetch and replaces the page',
             self.round_trip('kinds/app-button.html',
                             [('type', '.user', 'anna-a'), ('type', '.pass', 'Apka-3'), ('click', '.go'),
                              ('wait', '#welcome')],
                             (u('kinds/app-button.html'), 'username=anna-a', 'pass=Apka-3'), [],
                             [('.user', 'anna-a'), ('.pass', 'Apka-3')])),
            ('round trip: an app where Enter in the password logs in',
             self.round_trip('kinds/app-enter.html',
                             [('type', '.user', 'anna@notatki.pl'), ('type', '.pass', 'Enter-4'),
                              ('enter', '.pass'), ('wait', '#welcome')],
                             (u('kinds/app-enter.html'), '@username=anna@notatki.pl', '@password=Enter-4'), [],
                             [('.user', 'anna@notatki.pl'), ('.pass', 'Enter-4')])),
            ('round trip: username step, then a password step added in the same page',
             self.round_trip('kinds/steps-same.html',
                             [('type', '#login', 'anna-s'), ('click', '#next'), ('wait', '#password'),
                              ('type', '#password', 'Kroki-5'), ('click', '#go'), ('wait', '#welcome')],
                             (u('kinds/steps-same.html'), 'login=anna-s', 'password=Kroki-5'),
                             [('wait', '#login')], [('#login', 'anna-s')])),
            ('round trip: a username page that posts to a password page',
             self.round_trip('kinds/steps',
                             [('type', '#identifier', 'anna-p'), ('click', '#next'), ('wait', '#password'),
                              ('type', '#password', 'Strony-6'), ('click', '#go'), ('wait', '#welcome')],
                             (u('kinds/steps'), 'identifier=anna-p', 'password=Strony-6'),
                             [('wait', '#identifier')], [('#identifier', 'anna-p')])),
            ('round trip: a login form in a frame of the same origin',
             self.round_trip('kinds/frame-same.html',
                             [('frame', '#frame'), ('type', '#login', 'anna-f'), ('type', '#password', 'Ramka-7'),
                              ('click', '#go'), ('wait', '#welcome'), ('top',)],
                             (u('kinds/frame-login.html'), 'login=anna-f', 'password=Ramka-7'), [],
                             [('#frame >>> #login', 'anna-f'), ('#frame >>> #password', 'Ramka-7')])),
            ('round trip: a login form in a frame of another origin',
             self.round_trip(f'kinds/frame-other.html?other={other}',
                             [('frame', '#frame'), ('type', '#login', 'anna-o'), ('type', '#password', 'Obca-8'),
                              ('click', '#go'), ('wait', '#welcome'), ('top',)],
                             (u('kinds/frame-login.html', other=True), 'login=anna-o', 'password=Obca-8'),
                             [('pick', u('kinds/frame-login.html', other=True), 'anna-o'), ('frame', '#frame')],
                             [('#login', 'anna-o'), ('#password', 'Obca-8')])),
            ('round trip: a form in an open shadow root, sent by Enter',
             self.round_trip('kinds/shadow.html',
                             [('type', 'login-box >>> #login', 'anna-c'), ('type', 'login-box >>> #password', 'Cien-9'),
                              ('enter', 'login-box >>> #password'), ('wait', '#welcome')],
                             (u('kinds/shadow.html'), 'login=anna-c', 'password=Cien-9'), [],
                             [('login-box >>> #login', 'anna-c'), ('login-box >>> #password', 'Cien-9')])),
            ('round trip: a form sent by a script\'s form.submit()',
             self.round_trip('kinds/script-submit.html',
                             [('type', '#login', 'anna-b'), ('type', '#password', 'Skrypt-10'), ('click', '#go'),
                              ('wait', '#welcome')],
                             (u('kinds/script-submit.html'), 'login=anna-b', 'password=Skrypt-10'), [],
                             [('#login', 'anna-b'), ('#password', 'Skrypt-10')])),
            ('round trip: a plain element that a script makes send the form',
             self.round_trip('kinds/div-submit.html',
                             [('type', '#login', 'anna-d'), ('type', '#password', 'Div-11'), ('click', '.go'),
                              ('wait', '#welcome')],
                             (u('kinds/div-submit.html'), 'login=anna-d', 'password=Div-11'), [],
                             [('#login', 'anna-d'), ('#password', 'Div-11')])),
            ('round trip: the password shown by its eye button, then the form sent',
             self.round_trip('shown/kinds/eye.html',
                             [('type', '#login', 'anna-e'), ('type', '#password', 'Oko-12'), ('click', '#eye'),
                              ('click', '#go'), ('wait', '#welcome')],
                             (u('shown/kinds/eye.html'), 'login=anna-e', 'password=Oko-12'), [],
                             [('#login', 'anna-e'), ('#password', 'Oko-12')])),
        ]
        # The second step of each two-step kind, filled on the way through.
        rows.insert(next(i for i, r in enumerate(rows) if 'posts to a password page' in r[0]), (
            'round trip: the password step of the same page filled after its username step',
            lambda: (self.act([('click', '#next'), ('wait', '#password')]),
                     self.expect_filled([('#password', 'Kroki-5')]))))
        rows.insert(next(i for i, r in enumerate(rows) if 'frame of the same origin' in r[0] and 'round' in r[0]), (
            'round trip: the password page filled after its username page',
            lambda: (self.act([('click', '#next'), ('wait', '#password')]),
                     self.expect_filled([('#password', 'Strony-6')]))))
        rows.append(('nothing stored from the pages that must store nothing, nothing else added',
                     self.case_nothing_else))
        return rows

    def case_nothing_else(self):
        addresses = [e[2] for e in self.entries()]
        expected = [e[1] for e in self.seeded()] + [r[0] for r in self.imported()[1]] + self.stored
        check(sorted(addresses) == sorted(expected),
              f'the file holds {sorted(set(addresses) - set(expected))} beyond what was expected, '
              f'lacks {sorted(set(expected) - set(addresses))}')
        check(not set(addresses) & set(self.nothing_pages), 'a page that must store nothing was stored')

    def run(self, browser_class):
        self.stored = []

        def set_up():
            self.torvane = e2e.Torvane(self.args.torvane, self.args.user_tool, self.root, self.link_port)
            # Capture everything: a page that must store nothing proves the add-on sent nothing,
            # not that Torvane's filter of login-like cells dropped it.
            export = os.path.join(self.root, 'firefox-export.csv')
            with open(export, 'w', encoding='utf-8', newline='') as f:
                f.write(self.imported()[0])
            subprocess.run([self.args.user_tool, 'seed'], env=self.torvane.env, check=True, timeout=30,
                           input=json.dumps({'user': USER, 'record': RECORD, 'entries': self.seeded(),
                                             'scanMode': 1, 'import': export}).encode())
            self.torvane.start()
            wait_for('Torvane to answer on the line', lambda: self.torvane.answers(self.seeded()[0][1]),
                     timeout=30, interval=0.2)
            self.browser = browser_class(self.root, self.args.extension, self.args.host, self.link_port)
            self.browser.start()

        def leave_frame():
            self.browser.leave_frame()
        return e2e.run_table(browser_class.name, set_up, self.cases, self.shut_down,
                             lambda: e2e.Suite.show_logs(self), leave_frame)

    def shut_down(self):
        """As browser_e2e's: a host or browser left running counts as a failure."""
        self.port, self.site = self.link_port, self.sites
        return e2e.Suite.shut_down(self)


def main():
    return e2e.run_suite(KindsSuite, {'chromium': Chromium, 'firefox': Firefox},
                         ('torvane', 'host', 'user-tool', 'site', 'extension'), 'kinds')

if __name__ == '__main__':
    sys.exit(main())
