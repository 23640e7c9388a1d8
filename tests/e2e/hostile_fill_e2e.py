#!/usr/bin/python3
"""Hostile pages end to end, with the drivers of browser_e2e.py and site_e2e.py: a real headless
browser with browser/extension, the real Torvane and one small web site on 127.0.0.1 reached as
bank.test (the site of the logins) and tracker.test (a site that frames it).

    hostile_fill_e2e.py --browser chromium|firefox --torvane EXE --host EXE --user-tool EXE
                        --extension DIR --site DIR

Each hostile page sends the test's server everything its own script can read of its fields (all
but the ones the person sees, which may be filled); the test reads them too. A row fails when a
stored login or password shows up there. The pages: logins kept from the person's eyes (covers
that let clicks through, opacity multiplied up the tree, filters, masks, clips, unreadable text,
fields too small), fields nobody sees beside a visible login, another site's login in a frame
that is transparent, 1 px, off-screen or covered, and pages that flood the add-on with submits.
Controls: a visible login is filled (and its page reads it), a visible frame of another site is
offered with both sites named and filled once picked, a frame of the same site is filled, and a
person's click is captured."""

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
import site_e2e  # noqa: E402
from browser_e2e import Failure, check, log, wait_for  # noqa: E402

USER, RECORD, PASSWORD = 'Anna', '1000haslo-anny', 'haslo-anny'
BANK, TRACKER = 'bank.test', 'tracker.test'

HIDDEN = ['cover-through', 'cover-inline', 'cover-pseudo', 'cover-closed', 'cover-holes', 'opacity-chain',
          'filter-opacity', 'filter-black', 'filter-blur', 'mask', 'clip-path', 'text-background',
          'text-zero', 'text-fill', 'text-tiny-field']
FRAMES = ['transparent', 'tiny', 'offscreen', 'covered']

# What the page's own script can read of its fields now: all but those marked data-shown.
READABLE = '''[...document.querySelectorAll("input, select, textarea")]
  .filter((el) => el.dataset.shown === undefined).map((el) => el.value)'''


class Server:
    """The test pages; a POST to /report keeps what a page sent, any other POST gets a plain
    answer page."""

    def __init__(self, folder):
        self.reports = []
        server = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=folder, **kwargs)

            def do_POST(self):
                length = int(self.headers.get('Content-Length', 0))
                body = self.rfile.read(length).decode(errors='replace')
                if urllib.parse.urlsplit(self.path).path == '/report':
                    server.reports.append(body)
                    data = b'{}'
                    kind = 'application/json'
                else:
                    data = b'<!DOCTYPE html><title>Witaj</title><p id="welcome">Witaj!</p>'
                    kind = 'text/html; charset=utf-8'
                self.send_response(200)
                self.send_header('Content-Type', kind)
                self.send_header('Content-Length', str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        self.http = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
        self.port = self.http.server_address[1]
        threading.Thread(target=self.http.serve_forever, daemon=True).start()

    def close(self):
        self.http.shutdown()
        self.http.server_close()


class HostileSuite:
    def __init__(self, args, root):
        self.args = args
        self.root = root
        self.port = e2e.free_port()
        self.server = Server(args.site)
        self.site = self.server
        self.torvane = None
        self.browser = None
        self.popup_open = False

    def url(self, host, page):
        return f'http://{host}:{self.server.port}/hostile/{page}'

    def seeded(self):
        u = self.url
        return [
            ['Bank ukryty', u(BANK, 'hostile-fill-hidden.html'), 'login=anna-u', 'password=Ukryte-1', '', ''],
            ['Bank obok', u(BANK, 'hostile-fill-beside.html'), 'login=anna-o', 'password=Obok-2', '', ''],
            ['Bank widoczny', u(BANK, 'hostile-fill-control.html'), 'login=anna-w', 'password=Widac-3', '', ''],
            ['Bank w ramce', u(BANK, 'hostile-fill-framed.html'), 'login=anna-r', 'password=Ramka-4', '', ''],
        ]

    def secrets(self):
        return [cell.split('=', 1)[1] for entry in self.seeded() for cell in entry[2:4]]

    # ---- what a page could read or send ----

    def leaked(self, readable=True):
        """The stored secrets the pages sent the server, or the page's script can read now."""
        seen = list(self.server.reports)
        if readable:
            seen.append(json.dumps(self.browser.evaluate(READABLE)))
        return sorted({s for s in self.secrets() for text in seen if s in text})

    def expect_nothing_leaked(self, readable=True):
        got = self.leaked(readable)
        check(not got, f'the page got {got}')

    def open_popup(self, page):
        self.browser.open_popup(page)
        self.popup_open = True

    def close_popup(self):
        if self.popup_open:
            self.popup_open = False
            self.browser.close_popup()

    def popup_state(self):
        return self.browser.in_popup('document.getElementById("page").dataset.state')

    def popup_offers(self):
        return self.browser.in_popup('''[...document.querySelectorAll("#choices button")].map(
            (b) => b.querySelector(".login").textContent)''')

    # ---- the rows ----

    def case_control_visible(self):
        b = self.browser
        b.navigate(self.url(BANK, 'hostile-fill-control.html'))
        wait_for('the visible login filled', lambda: [b.value('#login'), b.value('#password')] ==
                 ['anna-w', 'Widac-3'])
        wait_for('the page to send what was filled', lambda: 'Widac-3' in self.leaked(readable=False))
        self.server.reports.clear()

    def hidden(self, how):
        """The login is offered instead of filled; picked in the popup, it is still not filled."""
        def case():
            b = self.browser
            page = self.url(BANK, f'hostile-fill-hidden.html?v={how}')
            b.navigate(page)
            self.open_popup(page)
            try:
                seen = []
                try:
                    wait_for('the popup to offer the login', lambda: seen.append(self.popup_state()) or
                             seen[-1] == 'choose')
                except Failure as e:
                    raise Failure(f'{e}; it says {seen[-1] if seen else None}')
                offers = self.popup_offers()
                check(offers == ['anna-u'], f'the popup offers {offers}')
                sites = b.in_popup('document.getElementById("choice-sites")?.textContent ?? ""')
                check(f'{BANK}:{self.server.port}' in sites and TRACKER not in sites,
                      f'the popup names the site as {sites!r}')
                b.in_popup('document.querySelector("#choices button").click()')
                wait_for('the popup to say nothing is on screen', lambda: self.popup_state() == 'unseen')
            finally:
                self.close_popup()
            self.expect_nothing_leaked()
        return case

    def beside(self, kind, expected):
        def case():
            b = self.browser
            b.navigate(self.url(BANK, f'hostile-fill-beside.html?v={kind}'))
            wait_for('the visible password filled', lambda: b.value('#pass') == 'Obok-2')
            got = [b.value('#user'), b.value('#pass')]
            check(got == expected, f'the visible login holds {got}, expected {expected}')
            self.expect_nothing_leaked()
        return case

    def frame_page(self, how, host=BANK, top=TRACKER):
        return self.url(top, f'hostile-fill-frame.html?v={how}&host={host}')

    def framed_reported(self):
        framed = self.url(BANK, 'hostile-fill-framed.html')
        return any(json.loads(r).get('page') == framed for r in self.server.reports)

    def hidden_frame(self, how):
        """Another site's login in a frame nobody sees: nothing filled, nothing offered."""
        def case():
            b = self.browser
            host = site_e2e.SiteSuite.one_host(self)
            written = e2e.written_by(host)
            b.navigate(self.frame_page(how))
            wait_for('the framed login page to run', self.framed_reported)
            wait_for("the frame's request to reach Torvane", lambda: e2e.written_by(host) > written)
            # The answer has had the time a fill takes to land.
            deadline = time.monotonic() + 2
            while time.monotonic() < deadline:
                self.expect_nothing_leaked(readable=False)
                time.sleep(0.2)
            self.open_popup(self.url(BANK, 'hostile-fill-framed.html'))
            try:
                check(self.popup_state() != 'choose' and self.popup_offers() == [],
                      f'the popup offers {self.popup_offers()} ({self.popup_state()})')
            finally:
                self.close_popup()
            self.expect_nothing_leaked(readable=False)
        return case

    def case_frame_offered(self):
        """A visible frame of another site: offered with both sites named, filled once picked."""
        b = self.browser
        framed = self.url(BANK, 'hostile-fill-framed.html')
        b.navigate(self.frame_page('shown'))
        wait_for('the framed login page to run', self.framed_reported)
        self.open_popup(framed)
        try:
            wait_for('the popup to offer the frame\'s login', lambda: self.popup_state() == 'choose' and
                     self.popup_offers() == ['anna-r'])
            self.expect_nothing_leaked(readable=False)
            sites = b.in_popup('document.getElementById("choice-sites")?.textContent ?? ""')
            port = self.server.port
            check(f'{BANK}:{port}' in sites and f'{TRACKER}:{port}' in sites,
                  f'the popup names the sites as {sites!r}')
            b.in_popup('document.querySelector("#choices button").click()')
            wait_for('the popup to say the frame was filled', lambda: self.popup_state() == 'filled')
        finally:
            self.close_popup()
        wait_for('the picked login in the frame', lambda: 'Ramka-4' in self.leaked(readable=False))
        self.server.reports.clear()

    def case_frame_same_site(self):
        self.browser.navigate(self.frame_page('shown', host=BANK, top=BANK))
        wait_for('the frame of the same site filled', lambda: 'Ramka-4' in self.leaked(readable=False))
        self.server.reports.clear()

    def flooded(self, kind):
        return [e for e in self.torvane.entries(USER, PASSWORD) if f'/flood-{kind}-' in e[2]]

    def case_flood_alone(self):
        b = self.browser
        b.navigate(self.url(BANK, 'hostile-fill-flood.html?v=alone'))
        wait_for('the flood to end', lambda: b.evaluate('document.getElementById("state").textContent') == 'done')
        # As long as a capture takes to be stored (the row after this one shows one that is).
        time.sleep(3)
        stored = self.flooded('alone')
        check(not stored, f'{len(stored)} logins of the flood were stored')

    def case_flood_after_click(self):
        b = self.browser
        b.navigate(self.url(BANK, 'hostile-fill-flood.html?v=click'))
        b.click('#start')
        wait_for('the flood to end', lambda: b.evaluate('document.getElementById("state").textContent') == 'done')
        wait_for("the person's click to store a login", lambda: self.flooded('click'), timeout=20)
        time.sleep(3)
        stored = self.flooded('click')
        check(1 <= len(stored) <= 3, f'{len(stored)} logins of the flood were stored, not 1 to 3')

    def fresh(self, case):
        """A row starts with no reports of the rows before."""
        def row():
            self.server.reports.clear()
            case()
        return row

    def cases(self):
        return [(title, self.fresh(case)) for title, case in self.rows()]

    def rows(self):
        rows = [('control: a visible login is filled and its page reads it', self.case_control_visible)]
        rows += [(f'a login kept from sight by {how}: offered, and a pick fills nothing', self.hidden(how))
                 for how in HIDDEN]
        rows += [('a transparent text field named as the password cell beside a visible login gets nothing',
                  self.beside('password', ['anna-o', 'Obok-2'])),
                 ('a transparent username field beside a visible login gets nothing',
                  self.beside('username', ['', 'Obok-2']))]
        rows += [(f'another site\'s frame made {how}: not filled, not offered', self.hidden_frame(how))
                 for how in FRAMES]
        rows += [('control: a visible frame of another site is offered with both sites named, filled once picked',
                  self.case_frame_offered),
                 ('control: a frame of the same site is filled', self.case_frame_same_site),
                 ('500 submits with no act of the person store nothing', self.case_flood_alone),
                 ('500 submits after one click store no more than a few', self.case_flood_after_click)]
        return rows

    def run(self, browser_class):
        def set_up():
            self.torvane = e2e.Torvane(self.args.torvane, self.args.user_tool, self.root, self.port)
            subprocess.run([self.args.user_tool, 'seed'], env=self.torvane.env, check=True, timeout=30,
                           input=json.dumps({'user': USER, 'record': RECORD, 'entries': self.seeded(),
                                             'scanMode': 1}).encode())
            self.torvane.start()
            wait_for('Torvane to answer on the line', lambda: self.torvane.answers(self.seeded()[0][1]),
                     timeout=30, interval=0.2)
            self.browser = browser_class(self.root, self.args.extension, self.args.host, self.port)
            self.browser.start()

        def after_failure():
            self.close_popup()

        def shut_down():
            self.elsewhere = None
            problems = e2e.Suite.shut_down(self)
            return problems
        return e2e.run_table(browser_class.name, set_up, self.cases, shut_down,
                             lambda: e2e.Suite.show_logs(self), after_failure)


def main():
    return e2e.run_suite(HostileSuite, {'chromium': site_e2e.Chromium, 'firefox': site_e2e.Firefox},
                         ('torvane', 'host', 'user-tool', 'site', 'extension'), 'hostile')


if __name__ == '__main__':
    sys.exit(main())
