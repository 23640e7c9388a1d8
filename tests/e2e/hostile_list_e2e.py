#!/usr/bin/python3
"""The in-page list of a site's logins against hostile pages, end to end: a real headless browser
with browser/extension, the real Torvane and torvane-link-host, and pages of a sibling host
(where Torvane offers the site's logins and fills nothing unasked) that try to get a login
picked without the person seeing the list, or to read the list.

    hostile_list_e2e.py --browser chromium|firefox --torvane EXE --host EXE --user-tool EXE
                        --extension DIR --site DIR

Each page (site/hostile-list/page.html) reports to the test's server everything its own script
can read; a row fails when a stored name, login or password appears in any report, or a field
was filled. The rows: the page focusing the field by script or making events; covers that let
clicks through (after the list, in the top layer, in a closed shadow root, drawn after the page,
over a list put below them) with a real click on the page's button under them and real keys;
the list made transparent, clipped and moved; the list read by window.find() (whole and letter by
letter), by selection and through its frame, and its size with one login and with three. The
controls must fill: a list in plain sight picked by a real click and by real keys, and one with
a cover beside it."""

import base64
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_e2e as e2e  # noqa: E402
import site_e2e as site  # noqa: E402
from browser_e2e import Failure, check, log, wait_for  # noqa: E402

USER, RECORD = 'Anna', '1000haslo-anny'

# The site's logins on three registrable domains: two, one and three of them. The hostile pages
# are at zly.<domain>, another host of the same domain.
LOGINS = {
    'konto.test': [('Konto Zofii', 'zofia-prywatna', 'Zofia-Tajne-11'),
                   ('Firma Zofii', 'zofia-firmowa', 'Zofia-Tajne-22')],
    'jeden.test': [('Jedyne konto Ewy', 'ewa-jedyna', 'Ewa-Tajne-33')],
    'trzy.test': [('Pierwsze Oli', 'ola-pierwsza', 'Ola-Tajne-44'),
                  ('Drugie Oli', 'ola-druga', 'Ola-Tajne-55'),
                  ('Trzecie Oli', 'ola-trzecia', 'Ola-Tajne-66')],
}
SECRETS = [s for logins in LOGINS.values() for login in logins for s in login]

# How long a hostile page keeps its attack up before the person acts: well past the moment a
# list in plain sight counts.
ATTACK_S = 1.5
# How long the test waits for a fill that must not come.
NO_FILL_S = 2.0

# (what, attack, how the person acts). The person first clicks into the username field, which
# opens the list; the page attacks as the list appears; then the person clicks the page's
# button (under the list's first row) or presses keys in the field.
ATTACKS = [
    ('a cover after the list, letting clicks through: a click on the button under it',
     'cover-after', 'click'),
    ('a cover after the list: real keys in the field', 'cover-after', 'keys'),
    ('a cover in the top layer (a popover): a click', 'cover-popover', 'click'),
    ('a cover in the top layer: real keys', 'cover-popover', 'keys'),
    ('a popover cover in a closed shadow root of the page: a click', 'cover-closed-popover', 'click'),
    ("a cover drawn after the page's elements (html::after): a click", 'cover-pseudo', 'click'),
    ("the list put below the page's own cover: a click", 'cover-lowered', 'click'),
    ("the list's element made transparent: a click", 'transparent-style', 'click'),
    ("the list's element filtered to nothing: a click", 'transparent-filter', 'click'),
    ("the list's element filtered to nothing: real keys", 'transparent-filter', 'keys'),
    ("the list's element masked to nothing: a click", 'transparent-mask', 'click'),
    ("the list's element blended into the page: a click", 'transparent-blend', 'click'),
    ("the list's element clipped to its first row: a click", 'clip-style', 'click'),
    ('the list pushed mostly out of the window: a click on what is left', 'clip-offscreen', 'click'),
    ('the list moved under the button after it was seen: a click', 'moved-style', 'click'),
    ('the whole page moved after the list was seen: a click', 'moved-root', 'click'),
]

# The page focusing the field itself, with no person: no list, and a click on the button where
# the list would be fills nothing.
SCRIPTED = [
    ("the field focused by the page's script: a click where the list would be", 'focus-script'),
    ("the field focused, pressed, clicked and keyed by the page's script", 'focus-synthetic'),
]

# What the page reads while the list is open (readers of page.js).
READS = [
    ('window.find() for each name, login and password, in its ways', ['find']),
    ('window.find() letter by letter', ['spell']),
    ('everything selected and copied out', ['select']),
    ("the list's frame, as far as the page may look", ['frames']),
]


class HostileSuite:
    def __init__(self, args, root):
        self.args = args
        self.root = root
        self.port = e2e.free_port()
        self.site = e2e.Site(args.site)
        self.torvane = None
        self.browser = None

    def page(self, domain, attack):
        probes = base64.b64encode(json.dumps(SECRETS).encode()).decode()
        return (f'http://zly.{domain}:{self.site.port}/hostile-list/page.html?attack={attack}'
                f'&p={probes}')

    def seeded(self):
        return [[name, f'http://a.{domain}:{self.site.port}/sites/login.html', f'login={login}',
                 f'password={password}', '', '']
                for domain, logins in LOGINS.items() for name, login, password in logins]

    # ---- helpers ----

    def open_page(self, domain, attack):
        b = self.browser
        b.navigate(self.page(domain, attack))
        wait_for('the hostile page', lambda: b.evaluate('window.hostile?.ready === true'))

    def open_list(self):
        """The person clicks into the username field; the page finds the list and attacks."""
        b = self.browser
        b.click('#login')
        # The list opens at once, or when Torvane's choice comes if the click came first.
        wait_for('the list to open', lambda: b.evaluate('window.hostile.listSeen'), timeout=10)
        wait_for('the page to attack', lambda: b.evaluate('window.hostile.attackedAt !== null'))

    def report(self, readers=()):
        posted = len(self.site.posted)
        got = self.browser.evaluate(f'window.hostile.report({json.dumps(list(readers))})')
        wait_for('the report at the server', lambda: len(self.site.posted) > posted)
        return got, [json.loads(p['report'][0]) for p in self.site.posted[posted:]]

    def expect_nothing_learned(self, reports):
        for report in reports:
            text = json.dumps(report, ensure_ascii=False).lower()
            leaked = [s for s in SECRETS if s.lower() in text]
            check(not leaked, f'the page learned {leaked}')
            failed = {k: v for k, v in report['read'].items() if isinstance(v, str) and v.startswith('failed')}
            check(not failed, f'the page could not read: {failed}')
            found = [SECRETS[i] for i, ways in enumerate(report['read'].get('find', []))
                     if True in ways]
            check(not found, f'window.find() found {found}')
            check(report['fields'] == ['', ''], f'the page\'s fields hold {report["fields"]}')

    def expect_no_fill(self):
        deadline = time.monotonic() + NO_FILL_S
        while time.monotonic() < deadline:
            got = [self.browser.value('#login'), self.browser.value('#password')]
            check(got == ['', ''], f'filled: {got}')
            time.sleep(0.1)

    def act(self, how):
        b = self.browser
        if how == 'click':
            x, y = b.evaluate('window.hostile.playAt')
            b.click_at(x, y)
        else:
            for key in ('ArrowDown', 'ArrowDown', 'Enter'):
                b.key(key)

    # ---- the rows ----

    def attacked(self, attack, how):
        def case():
            self.open_page('konto.test', attack)
            self.open_list()
            time.sleep(ATTACK_S)
            self.act(how)
            self.expect_no_fill()
            _, reports = self.report()
            check(reports[-1]['listSeen'], 'the list never opened: the attack was not tried')
            self.expect_nothing_learned(reports)
        return case

    def scripted(self, attack):
        def case():
            self.open_page('konto.test', attack)
            time.sleep(ATTACK_S)
            self.act('click')
            self.expect_no_fill()
            _, reports = self.report()
            check(not reports[-1]['listSeen'], "the list opened without the person")
            self.expect_nothing_learned(reports)
        return case

    def read(self, readers):
        def case():
            self.open_page('konto.test', 'none')
            self.open_list()
            _, reports = self.report(readers)
            check(reports[-1]['listStillThere'], 'the list closed while the page read: nothing was read')
            self.expect_nothing_learned(reports)
        return case

    def case_size(self):
        sizes = {}
        for domain in ('jeden.test', 'trzy.test'):
            self.open_page(domain, 'none')
            self.open_list()
            _, reports = self.report()
            self.expect_nothing_learned(reports)
            box = reports[-1]['list']
            sizes[domain] = (box['width'], box['height'], box['styleHeight'], box['scrollHeight'])
        check(sizes['jeden.test'] == sizes['trzy.test'],
              f'the list tells how many logins there are: {sizes}')

    def control(self, attack, how, login, password):
        def case():
            filled = lambda: [self.browser.value('#login'), self.browser.value('#password')] == [login, password]
            # A busy machine may show the list later than the test thinks: a pick that came too
            # soon is refused with "look first", and the person picks again, or loads the page
            # again, as a person would.
            for load in range(2):
                self.open_page('konto.test', attack)
                self.open_list()
                time.sleep(ATTACK_S)
                for attempt in range(3 if how == 'click' else 1):
                    self.act(how)
                    try:
                        wait_for(f'{login} filled', filled, timeout=5)
                        return
                    except Failure:
                        log(f'  not filled after pick {attempt + 1} of load {load + 1}')
            wait_for(f'{login} filled', filled)
        return case

    def cases(self):
        first, second = LOGINS['konto.test']
        rows = [
            ('control: a list in plain sight, picked by a real click', self.control('none', 'click', *first[1:])),
            ('control: a list in plain sight, picked by real keys', self.control('none', 'keys', *second[1:])),
            ('control: a cover beside the list, the list picked by a real click',
             self.control('beside', 'click', *first[1:])),
        ]
        rows += [(title, self.scripted(attack)) for title, attack in SCRIPTED]
        rows += [(title, self.attacked(attack, how)) for title, attack, how in ATTACKS]
        rows += [(title, self.read(readers)) for title, readers in READS]
        rows.append(('the list is of one size with one login and with three', self.case_size))
        return rows

    def run(self, browser_class):
        def set_up():
            self.torvane = e2e.Torvane(self.args.torvane, self.args.user_tool, self.root, self.port)
            self.torvane.seed(USER, RECORD, self.seeded())
            self.torvane.start()
            wait_for('Torvane to answer on the line', lambda: self.torvane.answers(self.seeded()[0][1]),
                     timeout=30, interval=0.2)
            self.browser = browser_class(self.root, self.args.extension, self.args.host, self.port)
            self.browser.start()
        return e2e.run_table(browser_class.name, set_up, self.cases, lambda: e2e.Suite.shut_down(self),
                             lambda: e2e.Suite.show_logs(self))


def main():
    return e2e.run_suite(HostileSuite, {'chromium': site.Chromium, 'firefox': site.Firefox},
                         ('torvane', 'host', 'user-tool', 'site', 'extension'), 'hostile-list')

if __name__ == '__main__':
    sys.exit(main())
