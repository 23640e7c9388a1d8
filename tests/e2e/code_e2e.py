#!/usr/bin/python3
"""Two-factor codes end to end, with the drivers of browser_e2e.py: a real headless browser
with browser/extension, the real Torvane and a small site of the test's own whose server checks
the code it is sent with pyotp, against the key that the test stored in Torvane's entry.

    code_e2e.py --browser chromium|firefox --torvane EXE --host EXE --user-tool EXE
                --extension DIR --site DIR

The log-in is filled and sent (or typed in and captured), then the code step is filled and the site accepts the code; a
code step named only by its field's name and label is filled the same way, and six one-digit
fields one digit each; a code page of
another site, a code field nobody can see and a password field marked for a code get none."""

import http.server
import os
import re
import sys
import threading
import time
import urllib.parse

import pyotp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_e2e as e2e  # noqa: E402
from browser_e2e import Chromium, Firefox, check, wait_for  # noqa: E402

SECRET = 'JBSWY3DPEHPK3PXP'
USER, RECORD = 'Anna', '1000haslo-anny'
LOGIN, PASSWORD = 'anna', 'Tajne-1'


class CodeSite:
    """The pages of site/codes over HTTP on 127.0.0.1: the log-in goes on to the code step,
    and the code step answers whether pyotp takes the code."""

    def __init__(self, folder):
        site = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=folder, **kwargs)

            def do_POST(self):
                length = int(self.headers.get('Content-Length', 0))
                form = urllib.parse.parse_qs(self.rfile.read(length).decode())
                site.posted.append(form)
                if 'password' in form or self.path.endswith(('/login.html', '/typed.html')):
                    if form.get('login') == [LOGIN] and form.get('password') == [PASSWORD]:
                        self.send_response(303)
                        self.send_header('Location', '/step.html')
                        self.send_header('Content-Length', '0')
                        self.end_headers()
                        return
                    self.answer('<p id="rejected">Wrong login</p>')
                    return
                code = (form.get('code') or form.get('otp') or [''])[0]
                ok = bool(re.fullmatch(r'\d{6}', code)) and pyotp.TOTP(SECRET).verify(code)
                self.answer('<p id="welcome">Accepted</p>' if ok else '<p id="rejected">Wrong code</p>')

            def answer(self, html):
                body = f'<!DOCTYPE html><title>Answer</title>{html}'.encode()
                self.send_response(200)
                self.send_header('Content-Type', 'text/html; charset=utf-8')
                self.send_header('Content-Length', str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.posted = []
        self.server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, page):
        return f'http://127.0.0.1:{self.port}/{page}'

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class CodeSuite:
    def __init__(self, args, root):
        self.args = args
        self.root = root
        self.port = e2e.free_port()
        folder = os.path.join(args.site, 'codes')
        self.site = CodeSite(folder)
        # On a port of its own: another site, with the same pages.
        self.elsewhere = CodeSite(folder)
        self.torvane = None
        self.browser = None

    def submit(self, answer_id):
        posted = len(self.site.posted)
        self.browser.click('#submit')
        wait_for('the site to get the form', lambda: len(self.site.posted) > posted)
        wait_for('the answer page', lambda: self.browser.evaluate(
            f'document.readyState === "complete" && document.getElementById("{answer_id}") !== null'))

    def logged_in(self):
        """The log-in page filled by the add-on and sent: the site goes on to its code step."""
        b = self.browser
        b.navigate(self.site.url('login.html'))
        wait_for('the log-in to be filled',
                 lambda: b.value('#login') == LOGIN and b.value('#password') == PASSWORD)
        posted = len(self.site.posted)
        b.click('#submit')
        wait_for('the site to get the log-in', lambda: len(self.site.posted) > posted)
        wait_for('the code step', lambda: b.evaluate(
            'document.readyState === "complete" && location.pathname === "/step.html"'))

    def code_filled(self):
        wait_for('the code to be filled', lambda: re.fullmatch(r'\d{6}', self.browser.value('#code')))

    def stays_empty(self, selector='#code'):
        deadline = time.monotonic() + 2.0
        while time.monotonic() < deadline:
            got = self.browser.value(selector)
            check(not re.fullmatch(r'\d{6}', got), f'a code was filled: {got}')
            time.sleep(0.1)

    def case_code_step(self):
        self.logged_in()
        self.code_filled()
        self.submit('welcome')

    def case_unmarked_step(self):
        self.logged_in()
        self.browser.navigate(self.site.url('unmarked.html'))
        self.code_filled()
        check(self.browser.value('#city') == '', 'a field that is no code field was filled')
        self.submit('welcome')

    def case_six_digits(self):
        # The page takes each digit from the key events around its input, as typing gives them.
        self.logged_in()
        self.browser.navigate(self.site.url('six.html'))
        self.code_filled()
        self.submit('welcome')

    def case_captured_login(self):
        # Two logins of the site by host: typed.html is not filled, the person types one in.
        b = self.browser
        b.navigate(self.site.url('typed.html'))
        time.sleep(1.0)
        check(b.value('#login') == '' and b.value('#password') == '', 'filled without a pick')
        b.type('#login', LOGIN)
        b.type('#password', PASSWORD)
        posted = len(self.site.posted)
        b.click('#submit')
        wait_for('the site to get the log-in', lambda: len(self.site.posted) > posted)
        wait_for('the code step', lambda: b.evaluate(
            'document.readyState === "complete" && location.pathname === "/step.html"'))
        self.code_filled()
        self.submit('welcome')

    def case_nothing_elsewhere(self):
        self.logged_in()
        self.browser.navigate(self.elsewhere.url('step.html'))
        self.stays_empty()

    def case_nothing_unseen(self):
        self.logged_in()
        self.browser.navigate(self.site.url('hidden.html'))
        self.stays_empty()

    def case_nothing_in_a_password_field(self):
        self.logged_in()
        self.browser.navigate(self.site.url('password.html'))
        self.stays_empty()

    def cases(self):
        # First: no fill on the site before it.
        return [
            ('a login typed in and sent (captured): the code step filled with its code, accepted',
             self.case_captured_login),
            ('log-in filled and sent, then the code step filled and accepted by the site',
             self.case_code_step),
            ('a code step known by its field alone: filled and accepted, the other field left be',
             self.case_unmarked_step),
            ('six one-digit fields: one digit each, with the events of typing; accepted',
             self.case_six_digits),
            ("another site's code page: no code", self.case_nothing_elsewhere),
            ('a code field nobody can see: no code', self.case_nothing_unseen),
            ('a password field marked for a code: no code', self.case_nothing_in_a_password_field),
        ]

    def run(self, browser_class):
        def set_up():
            self.torvane = e2e.Torvane(self.args.torvane, self.args.user_tool, self.root, self.port)
            self.torvane.seed(USER, RECORD, [
                ['Poczta', self.site.url('login.html'), 'login=' + LOGIN, 'password=' + PASSWORD,
                 '', '', SECRET],
                ['Poczta Ewy', self.site.url('ewa.html'), 'login=ewa', 'password=Inne-2', '', '']])
            self.torvane.start()
            wait_for('Torvane to answer on the line',
                     lambda: self.torvane.answers(self.site.url('login.html')), timeout=30, interval=0.2)
            self.browser = browser_class(self.root, self.args.extension, self.args.host, self.port)
            self.browser.start()
        return e2e.run_table(browser_class.name, set_up, self.cases,
                             lambda: e2e.Suite.shut_down(self), lambda: e2e.Suite.show_logs(self))


def main():
    return e2e.run_suite(CodeSuite, {'chromium': Chromium, 'firefox': Firefox},
                         ('torvane', 'host', 'user-tool', 'site', 'extension'), 'code')


if __name__ == '__main__':
    sys.exit(main())
