#!/usr/bin/python3
"""A site's logins end to end, with the drivers of browser_e2e.py and login_kinds_e2e.py: a
real headless browser with browser/extension, the real Torvane (driven from standard input so
that the test can answer its save offer, as a person clicks its buttons) and one small web site
on 127.0.0.1 reached under several host names of the reserved top-level domain .test.

    site_e2e.py --browser chromium|firefox --torvane-driver EXE --host EXE --user-tool EXE
                --extension DIR --site DIR

One table of cases per run: a login of one address filled on another address of its host; two
logins of one host offered and the picked one filled, by keys only and by a click; a login of
another host of the same registrable domain offered, not filled, then picked in the popup; a
password changed on the site's own form (marked, and repeated without marks) put into the
login page's entry; fills and captures while Torvane's save offer waits; and a second account
of one login page stored beside the first, then one of them given a new password."""

import json
import os
import select
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_e2e as e2e  # noqa: E402
import login_kinds_e2e as kinds  # noqa: E402
from browser_e2e import Failure, check, log, wait_for  # noqa: E402

USER, RECORD, PASSWORD = 'Anna', '1000haslo-anny', 'haslo-anny'

# The page's view of the list under (or over) a field: what is at a point just below the field
# (above, for a password field, unless the list did not fit there) when that is nothing of the
# page's own; its box, and what the page can learn of it.
LIST_AT = '''((selector) => {
  const field = document.querySelector(selector);
  const r = field.getBoundingClientRect();
  const ys = field.type === "password" ? [r.top - 12, r.bottom + 12] : [r.bottom + 12];
  for (const y of ys) {
    const el = document.elementFromPoint(r.left + 20, y);
    if (!el || el === document.body || el === document.documentElement || el.closest("form, h1, p")) {
      continue;
    }
    const box = el.getBoundingClientRect();
    return { left: box.left, top: box.top, width: box.width, height: box.height,
             shadowRoot: el.shadowRoot === null ? null : "open", text: el.innerText,
             children: el.childNodes.length };
  }
  return null;
})'''

# The list's own layout (choice.js, list.css): one size whatever the number of logins, a title
# row, then rows of one login each; how long it must have been in sight before a pick counts.
LIST_HEIGHT, TITLE_HEIGHT, ROW_HEIGHT = 168, 22, 36
SEEN_S = 0.5


class Driven(e2e.Torvane):
    """The real Torvane, with commands on its standard input (see sync_torvane.cpp)."""

    def start(self):
        self.process = subprocess.Popen([self.exe], env=self.env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=self.log,
                                        start_new_session=True)
        self.command('ready', timeout=60)

    def wait_until_serving(self, url):
        # Until the start is through, every fill is answered as logged out.
        wait_for('Torvane to answer on the line', lambda: self.answers(url), timeout=30, interval=0.2)

    def command(self, line, timeout=15.0):
        self.process.stdin.write(line.encode() + b'\n')
        self.process.stdin.flush()
        ready, _, _ = select.select([self.process.stdout], [], [], timeout)
        if not ready:
            raise Failure(f'Torvane: no answer to "{line}" within {timeout:.0f} s')
        answer = self.process.stdout.readline()
        if not answer:
            raise Failure(f'Torvane ended at "{line}"')
        reply = json.loads(answer)
        if not reply.get('ok'):
            raise Failure(f'Torvane: "{line}" failed: {reply.get("error")}')
        return reply

    def listed(self):
        return self.command('list')['entries']

    def offer_open(self):
        return self.command('offer')['open']

    def stop(self):
        if self.process:
            try:
                self.process.stdin.close()
            except OSError:
                pass
            e2e.end_group(self.process)
            self.process = None


class Keys:
    """Keys and clicks at a point of the page, the same way for both browsers' drivers."""

    def focus(self, selector):
        self.evaluate(f'(document.querySelector({json.dumps(selector)}).focus(), true)')


class Chromium(Keys, kinds.Chromium):
    direct_hosts = '127.0.0.1,*.test'
    resolver_rules = 'MAP *.test 127.0.0.1, MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'
    KEYS = {'ArrowDown': 40, 'ArrowUp': 38, 'Enter': 13, 'Escape': 27, 'Backspace': 8}

    def start(self):
        super().start()
        # Headless, the page's window never gets the focus by itself; a person's would.
        self.call('Emulation.setFocusEmulationEnabled', {'enabled': True}, session=self.session)

    def key(self, name):
        code = self.KEYS[name]
        extra = {'text': '\r'} if name == 'Enter' else {}
        for kind in ('rawKeyDown' if not extra else 'keyDown', 'keyUp'):
            self.call('Input.dispatchKeyEvent', {'type': kind, 'key': name, 'code': name,
                                                 'windowsVirtualKeyCode': code,
                                                 'nativeVirtualKeyCode': code,
                                                 **(extra if kind == 'keyDown' else {})},
                      session=self.session)

    def click_at(self, x, y):
        for kind in ('mousePressed', 'mouseReleased'):
            self.call('Input.dispatchMouseEvent', {'type': kind, 'x': x, 'y': y, 'button': 'left',
                                                   'clickCount': 1}, session=self.session)


class Firefox(Keys, kinds.Firefox):
    extra_prefs = {'network.proxy.no_proxies_on': '127.0.0.1, .test',
                   'dom.security.https_first': False}
    KEYS = {'ArrowDown': '\ue015', 'ArrowUp': '\ue013', 'Enter': '\ue007', 'Escape': '\ue00c',
            'Backspace': '\ue003'}

    def key(self, name):
        self.call('WebDriver:PerformActions', {'actions': [{
            'type': 'key', 'id': 'keys',
            'actions': [{'type': 'keyDown', 'value': self.KEYS[name]},
                        {'type': 'keyUp', 'value': self.KEYS[name]}]}]})
        self.call('WebDriver:ReleaseActions')

    def click_at(self, x, y):
        self.call('WebDriver:PerformActions', {'actions': [{
            'type': 'pointer', 'id': 'mouse', 'parameters': {'pointerType': 'mouse'},
            'actions': [{'type': 'pointerMove', 'origin': 'viewport', 'x': int(x), 'y': int(y)},
                        {'type': 'pointerDown', 'button': 0}, {'type': 'pointerUp', 'button': 0}]}]})
        self.call('WebDriver:ReleaseActions')


class SiteSuite:
    def __init__(self, args, root):
        self.args = args
        self.root = root
        self.port = e2e.free_port()
        self.site = e2e.Site(args.site)
        self.torvane = None
        self.browser = None

    def url(self, host, page):
        return f'http://{host}:{self.site.port}/sites/{page}'

    def seeded(self):
        u = self.url
        return [
            ['Sklep', u('sklep.test', 'login.html'), 'login=ala', 'password=Sklep-1', '', ''],
            ['Konto prywatne', u('konta.test', 'login.html'), 'login=ala-p', 'password=Prywatne-1', '', ''],
            ['Konto firmowe', u('konta.test', 'firma.html'), 'login=ala-f', 'password=Firmowe-2', '', ''],
            ['Bank', u('a.bank.test', 'login.html'), 'login=ala-b', 'password=Bank-3', '', ''],
            ['Zmiana', u('zmiana.test', 'login.html'), 'login=ala-z', 'password=Stare-4', '', ''],
            ['Hasło', u('haslo.test', 'login.html'), 'login=ala-h', 'password=Stare-5', '', ''],
            ['Oferta', u('oferta.test', 'login.html'), 'login=ala-o', 'password=Oferta-6', '', ''],
            ['Inny', u('inny.test', 'login.html'), 'login=ala-i', 'password=Inny-7', '', ''],
            ['Dwa konta', u('dwa.test', 'login.html'), 'login=ala-1', 'password=Pierwsze-1', '', ''],
        ]

    # ---- helpers ----

    def values(self, *selectors):
        return [self.browser.value(s) for s in selectors]

    def expect_filled(self, login, password, selectors=('#login', '#password')):
        seen = []
        try:
            wait_for(f'{login} and {password} filled', lambda: seen.append(self.values(*selectors)) or
                     seen[-1] == [login, password])
        except Failure as e:
            raise Failure(f'{e}; the fields hold {seen[-1] if seen else None}')

    def list_at(self, selector):
        return self.browser.evaluate(f'{LIST_AT}({json.dumps(selector)})')

    def expect_list(self, selector):
        """The list is on screen at the field, of its one size, and the page sees nothing of what
        it holds; then it is left in sight long enough for a pick to count."""
        box = wait_for(f'the list of logins at {selector}', lambda: self.list_at(selector), timeout=10)
        check(box['shadowRoot'] is None and box['children'] == 0 and box['text'] == '',
              f'the page can see into the list: {box}')
        check(abs(box['height'] - LIST_HEIGHT) < 1.5, f'the list is {box["height"]} px high, not {LIST_HEIGHT}')
        time.sleep(SEEN_S + 0.5)
        return box

    def expect_unfilled_for_a_while(self, selectors=('#login', '#password')):
        deadline = time.monotonic() + 1.5
        while time.monotonic() < deadline:
            got = self.values(*selectors)
            check(got == ['', ''], f'filled without a pick: {got}')
            time.sleep(0.1)

    def submit(self):
        """Clicks the form's button and waits for the site's answer page: a navigation of the
        test's own must not race the form's."""
        posted = len(self.site.posted)
        self.browser.click('#submit')
        wait_for('the site to get the form', lambda: len(self.site.posted) > posted)
        wait_for('the answer page', lambda: self.browser.evaluate(
            'document.readyState === "complete" && document.getElementById("welcome") !== null'))

    def one_host(self):
        hosts = e2e.processes_of(self.args.host, self.port)
        check(len(hosts) == 1, f'expected one host, found {hosts}')
        return hosts[0]

    def popup_choices(self, page):
        """Opens the popup for `page` and returns its state and choices as shown."""
        b = self.browser
        b.open_popup(page)
        wait_for('the popup to offer the choices', lambda: b.in_popup(
            'document.getElementById("page").dataset.state') == 'choose')
        return b.in_popup('''[...document.querySelectorAll("#choices button")].map((b) =>
            [b.querySelector(".name").textContent, b.querySelector(".login").textContent])''')

    # ---- the rows ----

    def case_other_path(self):
        self.browser.navigate(self.url('sklep.test', 'session.html'))
        self.expect_filled('ala', 'Sklep-1')

    def case_two_by_keys(self):
        b = self.browser
        b.navigate(self.url('konta.test', 'session.html'))
        # A script's focus opens no list; the person's arrow key does.
        b.focus('#login')
        time.sleep(0.5)
        check(self.list_at('#login') is None, "the list opened on a script's focus")
        b.key('ArrowDown')
        self.expect_list('#login')
        self.expect_unfilled_for_a_while()
        # Down to the first, to the second, up to the first, down again: the second one.
        for key in ('ArrowDown', 'ArrowDown', 'ArrowUp', 'ArrowDown', 'Enter'):
            b.key(key)
        self.expect_filled('ala-f', 'Firmowe-2')
        check(self.list_at('#login') is None, 'the list is still there after the pick')
        check(b.evaluate('location.pathname') == '/sites/session.html', 'Enter sent the form')

    def case_two_by_click(self):
        b = self.browser
        b.navigate(self.url('konta.test', 'session.html'))
        b.click('#login')
        box = self.expect_list('#login')
        self.expect_unfilled_for_a_while()
        b.click_at(box['left'] + 40, box['top'] + 1 + TITLE_HEIGHT + ROW_HEIGHT / 2)
        self.expect_filled('ala-p', 'Prywatne-1')
        # Escape puts the list away; the field's focus brings it back.
        b.navigate(self.url('konta.test', 'session.html'))
        b.click('#password')
        self.expect_list('#password')
        b.key('Escape')
        wait_for('the list to go on Escape', lambda: self.list_at('#password') is None, timeout=5)
        check(self.values('#login', '#password') == ['', ''], 'Escape filled something')

    def case_domain_offered(self):
        b = self.browser
        page = self.url('b.bank.test', 'login.html')
        b.navigate(page)
        b.click('#login')
        self.expect_list('#login')
        self.expect_unfilled_for_a_while()
        try:
            choices = self.popup_choices(page)
            check(choices == [['Bank', 'ala-b']], f'the popup offers {choices}')
            body = b.in_popup('document.body.innerText')
            check('Bank-3' not in body, 'the popup shows the password')
            b.in_popup('document.querySelector("#choices button").click()')
            wait_for('the popup to say the page was filled', lambda: b.in_popup(
                'document.getElementById("page").dataset.state') == 'filled')
        finally:
            b.close_popup()
        self.expect_filled('ala-b', 'Bank-3')

    def password_changed(self, host, old, new, login):
        def case():
            b = self.browser
            page = 'change.html' if host == 'zmiana.test' else 'change-plain.html'
            before = self.torvane.listed()
            b.navigate(self.url(host, page))
            # The form's current password is the site's login's.
            wait_for('the current password filled', lambda: b.value('#current') == old)
            b.type('#new', new)
            b.type('#repeat', new)
            self.submit()
            wait_for("Torvane's offer to update the login page's entry", self.torvane.offer_open)
            self.torvane.command('accept')
            address = self.url(host, 'login.html')
            wait_for('the new password in the entry', lambda: any(
                e[2] == address and e[4] == f'password={new}' for e in self.torvane.listed()))
            after = self.torvane.listed()
            check(len(after) == len(before), f'an entry was added: {[e[2] for e in after]}')
            on_disk = [e for e in self.torvane.entries(USER, PASSWORD) if e[2] == address]
            check(on_disk and on_disk[0][3:5] == [f'login={login}', f'password={new}'],
                  f'the file holds {on_disk}')
            b.navigate(address)
            self.expect_filled(login, new)
        return case

    def case_offer_waits(self):
        b = self.browser
        b.navigate(self.url('oferta.test', 'change.html'))
        wait_for('the current password filled', lambda: b.value('#current') == 'Oferta-6')
        b.type('#new', 'Oferta-8')
        b.type('#repeat', 'Oferta-8')
        self.submit()
        wait_for("Torvane's offer", self.torvane.offer_open, timeout=10, interval=0.05)
        opened = time.monotonic()
        # Another page is filled meanwhile, and the offered entry's page with it as stored.
        b.navigate(self.url('inny.test', 'login.html'))
        self.expect_filled('ala-i', 'Inny-7')
        b.navigate(self.url('oferta.test', 'login.html'))
        self.expect_filled('ala-o', 'Oferta-6')
        # A new login sent meanwhile waits for the offer.
        new_page = self.url('nowy.test', 'login.html')
        b.navigate(new_page)
        b.type('#login', 'ala-n')
        b.type('#password', 'Nowy-9')
        host = self.one_host()
        written = e2e.written_by(host)
        self.submit()
        wait_for('the host to send the capture', lambda: e2e.written_by(host) > written)
        time.sleep(0.5)
        check(self.torvane.offer_open(),
              f'the offer closed before it was answered ({time.monotonic() - opened:.1f} s)')
        check(not any(e[2] == new_page for e in self.torvane.listed()),
              'the capture was stored while the offer was open')
        log(f'  the capture came {time.monotonic() - opened:.1f} s into the offer')
        self.torvane.command('decline')
        wait_for('the kept capture stored after the offer', lambda: any(
            e[2] == new_page and e[3:5] == ['login=ala-n', 'password=Nowy-9']
            for e in self.torvane.listed()))
        oferta = [e for e in self.torvane.listed() if e[1] == 'Oferta']
        check(oferta[0][4] == 'password=Oferta-6', f'the declined change was stored: {oferta}')

    def retype(self, selector, text):
        """Types `text` over what the field holds, as a person marks it all and deletes it first."""
        b = self.browser
        b.focus(selector)
        b.evaluate(f'(document.querySelector({json.dumps(selector)}).select(), true)')
        b.key('Backspace')
        check(b.value(selector) == '', f'{selector} still holds {b.value(selector)!r}')
        b.type(selector, text)
        check(b.value(selector) == text, f'{selector} holds {b.value(selector)!r}')

    def dwa(self):
        return [e for e in self.torvane.listed() if e[2] == self.url('dwa.test', 'login.html')]

    def case_second_account(self):
        b = self.browser
        page = self.url('dwa.test', 'login.html')
        b.navigate(page)
        self.expect_filled('ala-1', 'Pierwsze-1')
        self.retype('#login', 'ala-2')
        self.retype('#password', 'Drugie-2')
        self.submit()
        wait_for('the second account stored beside the first', lambda: len(self.dwa()) == 2)
        check(not self.torvane.offer_open(), 'a new login was offered as a change of the stored one')
        logins = sorted(e[3:5] for e in self.dwa())
        check(logins == [['login=ala-1', 'password=Pierwsze-1'], ['login=ala-2', 'password=Drugie-2']],
              f'the site holds {logins}')
        on_disk = sorted(e[3:5] for e in self.torvane.entries(USER, PASSWORD) if e[2] == page)
        check(on_disk == logins, f'the file holds {on_disk}')
        # The page now offers both, and fills neither before a pick.
        b.navigate(page)
        b.click('#login')
        self.expect_list('#login')
        self.expect_unfilled_for_a_while()
        try:
            choices = self.popup_choices(page)
        finally:
            b.close_popup()
        check(sorted(c[1] for c in choices) == ['ala-1', 'ala-2'], f'the popup offers {choices}')

    def case_same_account_new_password(self):
        b = self.browser
        page = self.url('dwa.test', 'login.html')
        b.navigate(page)
        b.type('#login', 'ala-1')
        b.type('#password', 'Nowe-3')
        self.submit()
        wait_for("Torvane's offer", self.torvane.offer_open, timeout=10, interval=0.05)
        notice = self.torvane.command('offer')['notice']
        # In the language the desktop gave it: the question, and the login it changes under it.
        question, _, named = notice.partition('\n')
        check(question in ('Dane zmieniły się - Zapisać nowe?', 'The data has changed - save the new data?')
              and named.endswith(': ala-1'), f'the offer says {notice!r}')
        check(len(self.dwa()) == 2, f'the capture changed the list before the answer: {self.dwa()}')
        self.torvane.command('accept')
        wait_for('the new password in its entry', lambda: ['login=ala-1', 'password=Nowe-3'] in
                 [e[3:5] for e in self.dwa()])
        logins = sorted(e[3:5] for e in self.dwa())
        check(logins == [['login=ala-1', 'password=Nowe-3'], ['login=ala-2', 'password=Drugie-2']],
              f'the site holds {logins}')
        on_disk = sorted(e[3:5] for e in self.torvane.entries(USER, PASSWORD) if e[2] == page)
        check(on_disk == logins, f'the file holds {on_disk}')

    def cases(self):
        return [
            ('a login of one address filled on another address of its host', self.case_other_path),
            ('two logins of one host offered, not filled; the second picked by keys',
             self.case_two_by_keys),
            ('two logins of one host offered, the first picked by a click; Escape puts the list away',
             self.case_two_by_click),
            ('a login of another host of the domain offered, not filled; picked in the popup',
             self.case_domain_offered),
            ('a password changed on a form marking the new one: the login page fills the new one',
             self.password_changed('zmiana.test', 'Stare-4', 'Nowe-4', 'ala-z')),
            ('a password changed on a form repeating the new one: the login page fills the new one',
             self.password_changed('haslo.test', 'Stare-5', 'Nowe-5', 'ala-h')),
            ('while an offer waits: other pages filled, a capture kept and stored after it',
             self.case_offer_waits),
            ('a second account typed over the fill is stored beside the first; the page offers both',
             self.case_second_account),
            ('the same account with a new password: offered by its login, accepted for it alone',
             self.case_same_account_new_password),
        ]

    def run(self, browser_class):
        def set_up():
            self.torvane = Driven(self.args.torvane_driver, self.args.user_tool, self.root, self.port)
            self.torvane.seed(USER, RECORD, self.seeded())
            self.torvane.start()
            self.torvane.wait_until_serving(self.seeded()[0][1])
            self.browser = browser_class(self.root, self.args.extension, self.args.host, self.port)
            self.browser.start()

        def close_popup():
            if self.browser.popup:
                self.browser.close_popup()
        return e2e.run_table(browser_class.name, set_up, self.cases, lambda: e2e.Suite.shut_down(self),
                             lambda: e2e.Suite.show_logs(self), close_popup)


def main():
    return e2e.run_suite(SiteSuite, {'chromium': Chromium, 'firefox': Firefox},
                         ('torvane-driver', 'host', 'user-tool', 'site', 'extension'), 'site')

if __name__ == '__main__':
    sys.exit(main())
