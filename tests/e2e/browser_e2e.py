#!/usr/bin/python3
"""The browser add-on end to end: a real headless browser with browser/extension loaded and
torvane-link-host as its native-messaging host, the real Torvane (offscreen, in a temporary
home, on a free port) and a small web site on another free port, all on 127.0.0.1.

    browser_e2e.py --browser chromium|firefox --torvane EXE --host EXE --user-tool EXE
                   --extension DIR --site DIR

Prints one line per case and "N passed, N failed" at the end; exits non-zero when a case
failed or a process was left behind. Every wait is bounded."""

import argparse
import http.server
import json
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.parse

CHROMIUM = '/usr/lib/chromium/chromium'
# Debian's launcher, which loads the add-ons of /usr/share/chromium/extensions.
CHROMIUM_LAUNCHER = '/usr/bin/chromium'
FIREFOX = '/usr/bin/firefox-esr'
EXTENSION_ID = 'hcejojlaejehheddoolkdjcnmkfhcepi'
GECKO_ID = 'link@torvane.org'
# Firefox names an add-on's pages by a random id of the profile's, unless a preference gives it.
ADDON_UUID = '7c1f0e52-3b8d-4f7a-9e61-2d5a8b0c4f19'
BANNER = b'Welcome to Torvane\r\n'
START = time.monotonic()


class Failure(Exception):
    pass


def log(text):
    print(f'[{time.monotonic() - START:6.1f}s] {text}', flush=True)


def wait_for(what, predicate, timeout=15.0, interval=0.1):
    """Polls until predicate() gives something true and returns it; fails after `timeout`."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f'timed out after {timeout:.0f} s waiting for {what}')
        time.sleep(interval)


def check(condition, text):
    if not condition:
        raise Failure(text)


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def established_to(port):
    """Open TCP connections to 127.0.0.1:port, as the kernel lists them (client ends only)."""
    count = 0
    with open('/proc/net/tcp') as table:
        next(table)
        for row in table:
            fields = row.split()
            remote, state = fields[2], fields[3]
            if state == '01' and int(remote.split(':')[1], 16) == port:
                count += 1
    return count


def processes_of(exe, port):
    """Processes running `exe` with TORVANE_LINK_PORT=port in their environment."""
    real = os.path.realpath(exe)
    found = []
    for pid in os.listdir('/proc'):
        if not pid.isdigit():
            continue
        try:
            if os.path.realpath(f'/proc/{pid}/exe') != real:
                continue
            with open(f'/proc/{pid}/environ', 'rb') as env:
                if f'TORVANE_LINK_PORT={port}'.encode() in env.read().split(b'\0'):
                    found.append(int(pid))
        except OSError:
            continue
    return found


def written_by(pid):
    """Bytes the process has written so far (its replies to the browser among them)."""
    try:
        with open(f'/proc/{pid}/io') as io:
            for row in io:
                if row.startswith('wchar:'):
                    return int(row.split()[1])
    except OSError:
        pass
    return -1


def end_group(process, grace=10.0):
    """Ends a process started in a session of its own and waits until its whole group is gone."""
    if process.poll() is None:
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            pass
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, 0)
        except ProcessLookupError:
            break
        os.killpg(process.pid, sig)
        deadline = time.monotonic() + grace
        while time.monotonic() < deadline:
            try:
                os.killpg(process.pid, 0)
            except ProcessLookupError:
                break
            time.sleep(0.1)
    if process.poll() is None:
        process.wait(grace)


# ---------------------------------------------------------------- the web site

class Site:
    """The test pages over HTTP on 127.0.0.1; a POST to /welcome answers with a plain page."""

    def __init__(self, folder):
        site = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=folder, **kwargs)

            def do_POST(self):
                length = int(self.headers.get('Content-Length', 0))
                site.posted.append(urllib.parse.parse_qs(self.rfile.read(length).decode()))
                body = b'<!DOCTYPE html><title>Witaj</title><p id="welcome">Witaj!</p>'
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
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, page):
        return f'http://127.0.0.1:{self.port}/{page}'

    def close(self):
        self.server.shutdown()
        self.server.server_close()


# ---------------------------------------------------------------- Torvane

class Torvane:
    """The real program in a temporary home of its own, on the link port the browser was given."""

    def __init__(self, exe, user_tool, root, port):
        self.exe, self.user_tool, self.port = exe, user_tool, port
        self.home = tempfile.mkdtemp(prefix='torvane-', dir=root)
        self.env = dict(os.environ)
        for var in ('XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_RUNTIME_DIR', 'XDG_CACHE_HOME'):
            path = os.path.join(self.home, var)
            os.makedirs(path, mode=0o700)
            self.env[var] = path
        os.makedirs(os.path.join(self.env['XDG_DATA_HOME'], 'Torvane'))
        self.env.update(HOME=self.home, QT_QPA_PLATFORM='offscreen', TORVANE_LINK_PORT=str(port))
        self.process = None
        self.log = open(os.path.join(self.home, 'torvane.log'), 'wb')

    def seed(self, user, record, entries):
        subprocess.run([self.user_tool, 'seed'], env=self.env, check=True, timeout=30,
                       input=json.dumps({'user': user, 'record': record,
                                         'entries': entries}).encode())

    def entries(self, user, password):
        out = subprocess.run([self.user_tool, 'list', user, password], env=self.env, check=True,
                             timeout=30, capture_output=True).stdout
        return json.loads(out)

    def user_file(self, user):
        return os.path.join(self.env['XDG_DATA_HOME'], 'Torvane', 'Users', user + '.apm')

    def start(self):
        self.process = subprocess.Popen([self.exe], env=self.env, stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=subprocess.STDOUT,
                                        start_new_session=True)

    def stop(self):
        if self.process:
            self.process.terminate()
            end_group(self.process)
            self.process = None

    def running(self):
        return self.process is not None and self.process.poll() is None

    def banner(self):
        """A new connection gets the banner."""
        try:
            with socket.create_connection(('127.0.0.1', self.port), timeout=2) as s:
                got = b''
                while len(got) < len(BANNER):
                    chunk = s.recv(100)
                    if not chunk:
                        break
                    got += chunk
                return got == BANNER
        except OSError:
            return False

    def answers(self, url):
        """Torvane answers a fill for `url` on the line (it is up and the user logged in)."""
        try:
            with socket.create_connection(('127.0.0.1', self.port), timeout=2) as s:
                s.settimeout(0.5)
                got = b''
                while len(got) < len(BANNER):
                    chunk = s.recv(100)
                    if not chunk:
                        return False
                    got += chunk
                s.sendall(b'URL:' + url.encode() + b'\r\n')
                got = got[len(BANNER):]
                while got.count(b'\r\n') < 4:
                    chunk = s.recv(4096)
                    if not chunk:
                        return False
                    got += chunk
                return got.startswith(b'EL:')
        except OSError:
            return False


# ---------------------------------------------------------------- Chromium

class PageReader:
    """What both browsers read from a page the same way, through their own evaluate()."""

    def value(self, selector):
        return self.evaluate(f'''(() => {{ const el = document.querySelector({json.dumps(selector)});
            return el.type === "checkbox" ? el.checked : el.value; }})()''')

    def text(self, selector):
        return self.evaluate(f'document.querySelector({json.dumps(selector)}).textContent')


class Chromium(PageReader):
    """Chromium driven over the DevTools protocol on --remote-debugging-pipe (fds 3 and 4,
    messages ended by NUL)."""

    name = 'chromium'
    # Hosts reached directly, and how names resolve: 127.0.0.1 only, unless a suite names more.
    direct_hosts = '127.0.0.1'
    resolver_rules = 'MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'

    def __init__(self, root, extension, host, link_port, profile=None):
        """With an `extension`, that folder is loaded into a profile of its own; without, Debian's
        launcher starts Chromium as a user would, in the home's default profile, with whatever
        the system gives it."""
        self.root = os.path.join(root, 'chromium')
        self.profile = os.path.join(self.root, 'profile')
        os.makedirs(self.profile, exist_ok=True)
        if extension:
            # With --user-data-dir the host's file is read from the profile only.
            subprocess.run([host, '--install', 'chromium', '--dir',
                            os.path.join(self.profile, 'NativeMessagingHosts')],
                           check=True, timeout=30, stdout=subprocess.DEVNULL)
        env = browser_env(self.root, link_port)
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        flags = ['--headless=new', '--remote-debugging-pipe',
                 '--no-first-run', '--no-default-browser-check', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync', '--disable-gpu',
                 '--disable-default-apps', '--disable-domain-reliability', '--no-pings',
                 '--metrics-recording-only', '--disable-breakpad',
                 # Nothing but 127.0.0.1: every other host goes to a proxy that is not there
                 # and resolves to nothing.
                 '--proxy-server=http://127.0.0.1:9', f'--proxy-bypass-list={self.direct_hosts}',
                 f'--host-resolver-rules={self.resolver_rules}', 'about:blank']
        if extension:
            flags[1:1] = [f'--user-data-dir={self.profile}', f'--load-extension={extension}']
        if os.geteuid() == 0:
            flags.insert(0, '--no-sandbox')
        self.log = open(os.path.join(self.root, 'chromium.log'), 'wb')
        # The pipe ends become fds 3 and 4 of the browser, through bash's redirections.
        command = ('exec "$0" "$@" 3<&%d 4>&%d %d<&- %d>&-' %
                   (to_browser_r, from_browser_w, to_browser_r, from_browser_w))
        self.process = subprocess.Popen(['/bin/bash', '-c', command,
                                         CHROMIUM if extension else CHROMIUM_LAUNCHER] + flags, env=env,
                                        stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT, start_new_session=True,
                                        pass_fds=(to_browser_r, from_browser_w))
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b''
        self.next_id = 0
        self.session = None
        self.worker_session = None
        self.popup = None

    def call(self, method, params=None, session=None, timeout=30.0):
        self.next_id += 1
        message = {'id': self.next_id, 'method': method, 'params': params or {}}
        if session:
            message['sessionId'] = session
        os.write(self.to_browser, json.dumps(message).encode() + b'\0')
        deadline = time.monotonic() + timeout
        while True:
            while b'\0' in self.buffer:
                raw, self.buffer = self.buffer.split(b'\0', 1)
                reply = json.loads(raw)
                if reply.get('id') == self.next_id:
                    if 'error' in reply:
                        raise Failure(f'{method}: {reply["error"]}')
                    return reply.get('result', {})
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.from_browser], [], [], left)[0]:
                raise Failure(f'no answer from Chromium to {method}')
            chunk = os.read(self.from_browser, 1 << 16)
            if not chunk:
                raise Failure('Chromium closed its DevTools pipe')
            self.buffer += chunk

    def worker(self):
        for target in self.call('Target.getTargets')['targetInfos']:
            if target['type'] == 'service_worker' and \
                    target['url'].startswith(f'chrome-extension://{EXTENSION_ID}/'):
                return target
        return None

    def start(self):
        self.attach_page()
        worker = wait_for("the add-on's service worker", self.worker, timeout=30)
        self.worker_session = self.call('Target.attachToTarget',
                                        {'targetId': worker['targetId'], 'flatten': True})['sessionId']
        log(f'Chromium is up, add-on {EXTENSION_ID} loaded')

    def attach_page(self):
        target = self.call('Target.createTarget', {'url': 'about:blank'})['targetId']
        self.session = self.call('Target.attachToTarget',
                                 {'targetId': target, 'flatten': True})['sessionId']

    def has_add_on(self):
        return self.worker() is not None

    def evaluate(self, expression, session=None):
        result = self.call('Runtime.evaluate', {'expression': expression, 'returnByValue': True,
                                                'awaitPromise': True},
                           session=session or self.session)
        if 'exceptionDetails' in result:
            raise Failure(f'page script failed: {result["exceptionDetails"]}')
        return result['result'].get('value')

    def navigate(self, url):
        self.evaluate('window.__e2eOld = true')
        self.call('Page.navigate', {'url': url}, session=self.session)
        self._loaded(url)

    def reload(self):
        url = self.evaluate('location.href')
        self.evaluate('window.__e2eOld = true')
        self.call('Page.reload', {}, session=self.session)
        self._loaded(url)

    def _loaded(self, url):
        wait_for(f'{url} to load', lambda: self.evaluate(
            f'!window.__e2eOld && document.readyState === "complete" && location.href === {json.dumps(url)}'))

    def type(self, selector, text):
        """Types `text` into the field; "\b" is the backspace key."""
        self.evaluate(f'document.querySelector({json.dumps(selector)}).focus()')
        for i, part in enumerate(text.split('\b')):
            if i > 0:
                for kind in ('rawKeyDown', 'keyUp'):
                    self.call('Input.dispatchKeyEvent',
                              {'type': kind, 'key': 'Backspace', 'code': 'Backspace',
                               'windowsVirtualKeyCode': 8, 'nativeVirtualKeyCode': 8},
                              session=self.session)
            if part:
                self.call('Input.insertText', {'text': part}, session=self.session)

    def click(self, selector):
        box = self.evaluate(f'''(() => {{
            const el = document.querySelector({json.dumps(selector)});
            el.scrollIntoView({{block: "center"}});
            const r = el.getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2];
        }})()''')
        for kind in ('mousePressed', 'mouseReleased'):
            self.call('Input.dispatchMouseEvent', {'type': kind, 'x': box[0], 'y': box[1],
                                                   'button': 'left', 'clickCount': 1},
                      session=self.session)

    def add_on_title(self):
        return self.evaluate('chrome.action.getTitle({})', session=self.worker_session)

    def new_password_from_menu(self, selector, page):
        """A right click on the field, then the add-on's context-menu item. Headless Chromium
        shows no menu: the item's handler gets what the click on it would give."""
        box = self.evaluate(f'''(() => {{
            const r = document.querySelector({json.dumps(selector)}).getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2]; }})()''')
        for kind in ('mousePressed', 'mouseReleased'):
            self.call('Input.dispatchMouseEvent', {'type': kind, 'x': box[0], 'y': box[1],
                                                   'button': 'right', 'clickCount': 1},
                      session=self.session)
        self.evaluate(f'''(async () => {{
            const stored = await chrome.storage.session.get(null);
            const [key] = Object.entries(stored).find(([k, v]) => k.startsWith("tab:") &&
                v.url === {json.dumps(page)});
            newPasswordFromMenu({{ menuItemId: "new-password", frameId: 0 }},
                                {{ id: Number(key.slice(4)) }});
            return true; }})()''', session=self.worker_session)

    def open_popup(self, page):
        """The add-on's popup, in a window of its own, for the tab that shows `page`: the page
        stays on screen, as under the toolbar's popup (a frame's look at itself needs that)."""
        url = (f'chrome-extension://{EXTENSION_ID}/popup.html?page=' +
               urllib.parse.quote(page, safe=''))
        target = self.call('Target.createTarget', {'url': url, 'newWindow': True})['targetId']
        session = self.call('Target.attachToTarget', {'targetId': target, 'flatten': True})['sessionId']
        self.popup = (target, session)
        wait_for('the popup to be ready', lambda: self._try(
            'document.body?.dataset.ready === "true" && location.search !== ""', session))

    def _try(self, expression, session):
        try:
            return self.evaluate(expression, session=session)
        except Failure:
            return False

    def in_popup(self, expression):
        return self.evaluate(expression, session=self.popup[1])

    def close_popup(self):
        self.call('Target.closeTarget', {'targetId': self.popup[0]})
        self.popup = None

    def quit(self):
        try:
            self.call('Browser.close', timeout=10)
        except (Failure, OSError):
            pass
        try:
            self.process.wait(15)
        except subprocess.TimeoutExpired:
            pass

    def close(self):
        end_group(self.process, grace=5)
        for fd in (self.to_browser, self.from_browser):
            try:
                os.close(fd)
            except OSError:
                pass


# ---------------------------------------------------------------- Firefox

FIREFOX_PREFS = {
    'marionette.port': 0,
    'browser.shell.checkDefaultBrowser': False,
    'browser.startup.page': 0,
    'browser.startup.homepage_override.mstone': 'ignore',
    'browser.newtabpage.enabled': False,
    'browser.aboutwelcome.enabled': False,
    'datareporting.policy.dataSubmissionEnabled': False,
    'datareporting.healthreport.uploadEnabled': False,
    'toolkit.telemetry.enabled': False,
    'toolkit.telemetry.unified': False,
    'app.update.disabledForTesting': True,
    'app.normandy.enabled': False,
    'app.shield.optoutstudies.enabled': False,
    'browser.safebrowsing.malware.enabled': False,
    'browser.safebrowsing.phishing.enabled': False,
    'browser.safebrowsing.downloads.enabled': False,
    'browser.safebrowsing.blockedURIs.enabled': False,
    'browser.safebrowsing.update.enabled': False,
    'browser.search.update': False,
    'browser.region.network.url': '',
    'browser.topsites.contile.enabled': False,
    'extensions.update.enabled': False,
    'extensions.getAddons.cache.enabled': False,
    'extensions.blocklist.enabled': False,
    'extensions.systemAddon.update.enabled': False,
    'media.gmp-manager.updateEnabled': False,
    'network.captive-portal-service.enabled': False,
    'network.connectivity-service.enabled': False,
    'network.dns.disablePrefetch': True,
    'network.prefetch-next': False,
    'network.http.speculative-parallel-limit': 0,
    'network.trr.mode': 5,
    'services.settings.server': 'http://127.0.0.1:9/',
    'geo.provider.network.url': '',
    # Nothing but 127.0.0.1: every other host goes to a proxy that is not there.
    'network.proxy.type': 1,
    'network.proxy.http': '127.0.0.1',
    'network.proxy.http_port': 9,
    'network.proxy.ssl': '127.0.0.1',
    'network.proxy.ssl_port': 9,
    'network.proxy.no_proxies_on': '127.0.0.1',
    # Without this Firefox tries its own services directly when the proxy refuses them.
    'network.proxy.failover_direct': False,
    # And whatever still looks a name up is told 127.0.0.1 without asking any DNS server.
    'network.dns.forceResolve': '127.0.0.1',
    # The add-on's pages at a known address, for the popup.
    'extensions.webextensions.uuids': json.dumps({GECKO_ID: ADDON_UUID}),
}


class Firefox(PageReader):
    """Firefox ESR driven over Marionette ("length:json" messages over TCP); the add-on goes in
    as a temporary add-on."""

    name = 'firefox'
    # Preferences a suite adds to FIREFOX_PREFS (more hosts reached directly, say).
    extra_prefs = {}

    def __init__(self, root, extension, host, link_port, profile=None):
        """With an `extension`, that folder goes in as a temporary add-on; without, the add-on is
        whatever the system gives the profile (`profile`, else a new one)."""
        self.root = os.path.join(root, 'firefox')
        self.profile = profile or os.path.join(self.root, 'profile')
        os.makedirs(self.profile, exist_ok=True)
        self.extension = extension
        env = browser_env(self.root, link_port)
        prefs = {**FIREFOX_PREFS, **self.extra_prefs}
        if extension:
            # Firefox reads the host's file from ~/.mozilla only: the default folder of --install.
            subprocess.run([host, '--install', 'firefox'], env=env, check=True, timeout=30,
                           stdout=subprocess.DEVNULL)
        else:
            # Marionette's recommended preferences leave out the system scope.
            prefs['remote.prefs.recommended'] = False
        with open(os.path.join(self.profile, 'user.js'), 'w') as out:
            for name, value in prefs.items():
                out.write(f'user_pref({json.dumps(name)}, {json.dumps(value)});\n')
        self.log = open(os.path.join(self.root, 'firefox.log'), 'wb')
        # System access: the popup's tab is opened from the browser's own window.
        self.process = subprocess.Popen([FIREFOX, '--headless', '--no-remote', '--marionette',
                                         '-remote-allow-system-access',
                                         '--profile', self.profile, 'about:blank'], env=env,
                                        stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        self.sock = None
        self.next_id = 0
        self.buffer = b''

    def _receive(self, timeout):
        deadline = time.monotonic() + timeout
        while True:
            if b':' in self.buffer:
                length, rest = self.buffer.split(b':', 1)
                if len(rest) >= int(length):
                    self.buffer = rest[int(length):]
                    return json.loads(rest[:int(length)])
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.sock], [], [], left)[0]:
                raise Failure('no answer from Marionette')
            chunk = self.sock.recv(1 << 16)
            if not chunk:
                raise Failure('Marionette closed the connection')
            self.buffer += chunk

    def call(self, command, params=None, timeout=40.0):
        self.next_id += 1
        body = json.dumps([0, self.next_id, command, params or {}]).encode()
        self.sock.sendall(str(len(body)).encode() + b':' + body)
        while True:
            kind, number, error, result = self._receive(timeout)
            if kind == 1 and number == self.next_id:
                if error:
                    raise Failure(f'{command}: {error}')
                return result

    def start(self):
        active = os.path.join(self.profile, 'MarionetteActivePort')
        port = int(wait_for('Marionette to listen', lambda: os.path.exists(active) and
                            open(active).read().strip(), timeout=60))
        self.sock = socket.create_connection(('127.0.0.1', port), timeout=30)
        self._receive(30)
        self.call('WebDriver:NewSession', {'capabilities': {'alwaysMatch': {
            'pageLoadStrategy': 'normal', 'timeouts': {'pageLoad': 30000, 'script': 30000}}}})
        if not self.extension:
            log('Firefox is up')
            return
        added = self.call('Addon:Install', {'path': self.extension, 'temporary': True})['value']
        check(added == GECKO_ID, f'the add-on installed as {added!r}, not {GECKO_ID}')
        log(f'Firefox is up, add-on {added} installed')

    def add_on(self):
        """The add-on as Firefox's add-on manager lists it: [scope, active, signed state], or None."""
        self.call('Marionette:SetContext', {'value': 'chrome'})
        try:
            return self.call('WebDriver:ExecuteAsyncScript', {'script': '''
                const [id, resolve] = arguments;
                const { AddonManager } = ChromeUtils.importESModule(
                    "resource://gre/modules/AddonManager.sys.mjs");
                AddonManager.getAddonByID(id).then(
                    (a) => resolve(a ? [a.scope, a.isActive, a.userDisabled] : null),
                    (e) => resolve(String(e)));''', 'args': [GECKO_ID]})['value']
        finally:
            self.call('Marionette:SetContext', {'value': 'content'})

    def has_add_on(self):
        found = self.add_on()
        return found is not None

    def evaluate(self, expression):
        return self.call('WebDriver:ExecuteScript',
                         {'script': f'return {expression};', 'args': []})['value']

    def navigate(self, url):
        self.call('WebDriver:Navigate', {'url': url})
        wait_for(f'{url} to load', lambda: self.evaluate(
            f'document.readyState === "complete" && location.href === {json.dumps(url)}'))

    def reload(self):
        self.call('WebDriver:Refresh')
        wait_for('the page to load', lambda: self.evaluate('document.readyState === "complete"'))

    def _element(self, selector):
        found = self.call('WebDriver:FindElement', {'using': 'css selector', 'value': selector})
        return next(iter(found['value'].values()))

    def type(self, selector, text):
        """Types `text` into the field; "\b" is the backspace key."""
        self.call('WebDriver:ElementSendKeys', {'id': self._element(selector),
                                                'text': text.replace('\b', '\ue003')})

    def click(self, selector):
        self.call('WebDriver:ElementClick', {'id': self._element(selector)})

    def add_on_title(self):
        return None

    def open_popup(self, page):
        """The add-on's popup, in a tab of its own, for the tab that shows `page`."""
        self.main_window = self.call('WebDriver:GetWindowHandle')['value']
        before = set(self.handles())
        url = f'moz-extension://{ADDON_UUID}/popup.html?page=' + urllib.parse.quote(page, safe='')
        # WebDriver does not navigate to an add-on's page; the browser's own tab strip opens it.
        self.call('Marionette:SetContext', {'value': 'chrome'})
        try:
            self.call('WebDriver:ExecuteScript', {'script': '''
                const win = Services.wm.getMostRecentWindow("navigator:browser");
                win.gBrowser.selectedTab = win.gBrowser.addTab(arguments[0], {
                    triggeringPrincipal: Services.scriptSecurityManager.getSystemPrincipal()});
                return true;''', 'args': [url]})
        finally:
            self.call('Marionette:SetContext', {'value': 'content'})
        handle = wait_for("the popup's tab", lambda: (set(self.handles()) - before or {None}).pop())
        self.call('WebDriver:SwitchToWindow', {'handle': handle, 'focus': True})
        wait_for('the popup to be ready',
                 lambda: self.evaluate('document.body?.dataset.ready === "true"'))

    def new_password_from_menu(self, selector, page):
        """A right click on the field, then a click on the add-on's item of the context menu."""
        element = {'element-6066-11e4-a52e-4f735466cecf': self._element(selector)}
        self.call('WebDriver:PerformActions', {'actions': [{
            'type': 'pointer', 'id': 'mouse', 'parameters': {'pointerType': 'mouse'},
            'actions': [{'type': 'pointerMove', 'origin': element, 'x': 0, 'y': 0},
                        {'type': 'pointerDown', 'button': 2}, {'type': 'pointerUp', 'button': 2}]}]})
        self.call('WebDriver:ReleaseActions')
        self.call('Marionette:SetContext', {'value': 'chrome'})
        try:
            item = 'link_torvane_org-menuitem-_new-password'
            wait_for('the context menu with the add-on\'s item', lambda: self.call(
                'WebDriver:ExecuteScript', {'script': f'''
                const menu = document.getElementById("contentAreaContextMenu");
                const item = document.getElementById("{item}");
                return menu.state === "open" && item !== null && !item.hidden;''',
                'args': []})['value'])
            self.call('WebDriver:ExecuteScript', {'script': f'''
                const menu = document.getElementById("contentAreaContextMenu");
                menu.activateItem(document.getElementById("{item}"));
                return true;''', 'args': []})
        finally:
            self.call('Marionette:SetContext', {'value': 'content'})

    def handles(self):
        result = self.call('WebDriver:GetWindowHandles')
        return result['value'] if isinstance(result, dict) else result

    def in_popup(self, expression):
        return self.evaluate(expression)

    def close_popup(self):
        self.call('WebDriver:CloseWindow')
        self.call('WebDriver:SwitchToWindow', {'handle': self.main_window, 'focus': True})

    def quit(self):
        try:
            self.call('Marionette:Quit', {'flags': ['eForceQuit']}, timeout=15)
        except (Failure, OSError):
            pass
        try:
            self.process.wait(20)
        except subprocess.TimeoutExpired:
            pass

    def close(self):
        if self.sock:
            self.sock.close()
        end_group(self.process, grace=5)


def browser_env(root, link_port):
    """The browser's environment, which it passes on to the host: a home of its own."""
    env = dict(os.environ)
    home = os.path.join(root, 'home')
    for var, sub in (('XDG_CONFIG_HOME', '.config'), ('XDG_CACHE_HOME', '.cache'),
                     ('XDG_DATA_HOME', '.local/share')):
        os.makedirs(os.path.join(home, sub), exist_ok=True)
        env[var] = os.path.join(home, sub)
    env.update(HOME=home, TORVANE_LINK_PORT=str(link_port), MOZ_HEADLESS='1')
    env.pop('DISPLAY', None)
    env.pop('WAYLAND_DISPLAY', None)
    return env


# ---------------------------------------------------------------- the cases

def run_table(browser_name, set_up, cases, shut_down, show_logs, after_failure=None):
    """A suite's run: `set_up()`, then each (title, case) of `cases()`, a failing case logged
    and counted (then `after_failure()`, whose own failure is let be), and `shut_down()`, which
    gives the number of its own failures. Prints "N passed, N failed"; True when all passed."""
    passed = failed = 0
    try:
        set_up()
        for title, case in cases():
            log(f'{browser_name}: {title}')
            try:
                case()
                passed += 1
                log('  PASS')
            except Exception as e:
                failed += 1
                log(f'  FAIL: {e}')
                if not isinstance(e, Failure):
                    traceback.print_exc()
                if after_failure:
                    try:
                        after_failure()
                    except Exception:
                        pass
    except Exception as e:
        failed += 1
        log(f'FAIL setting up {browser_name}: {e}')
        if not isinstance(e, Failure):
            traceback.print_exc()
    finally:
        failed += shut_down()
    print(f'{passed} passed, {failed} failed', flush=True)
    if failed:
        show_logs()
    return failed == 0


class Suite:
    def __init__(self, args, root):
        self.args = args
        self.root = root
        self.port = free_port()
        self.site = Site(args.site)
        self.login = self.site.url('login.html')
        self.signup = self.site.url('signup.html')
        # On a port of its own: another site, where none of the entries is a site match.
        self.elsewhere = Site(args.site)
        self.nologin = self.elsewhere.url('nologin.html')
        self.twostep = self.site.url('twostep.html')
        self.register = self.site.url('register.html')
        self.torvane = None
        self.browser = None

    # A user who is never asked for the master password, with the login page's entry.
    def torvane_for_anna(self):
        t = Torvane(self.args.torvane, self.args.user_tool, self.root, self.port)
        t.seed('Anna', '1000haslo-anny', [
            ['Poczta', self.login, 'login=anna', 'password=Tajne-1', 'remember=yes', 'lang=en'],
            ['Bank', self.twostep, 'login=anna', 'password=Tajne-2', '', '']])
        return t

    def start_torvane(self, torvane, logged_in=True):
        torvane.start()
        if logged_in:
            wait_for('Torvane to answer on the line', lambda: torvane.answers(self.login),
                     timeout=30, interval=0.2)
        else:
            wait_for('Torvane to listen', torvane.banner, timeout=30, interval=0.2)

    def filled(self):
        b = self.browser
        return b.value('#login') == 'anna' and b.value('#password') == 'Tajne-1'

    def expect_login_filled(self):
        b = self.browser
        wait_for('the login page to be filled', self.filled)
        check(b.value('#remember') is True, 'the check box was not checked')
        check(b.value('#lang') == 'pl', 'a field that held text was overwritten')
        wait_for('the page to see the filled login through its input event',
                 lambda: b.text('#seen') == 'anna', timeout=5)

    def waiting_fill(self, host, written):
        """A fill that reached Torvane and waits for an answer that does not come: the host
        wrote its line. (Connections do not tell: the host keeps one open ahead of its requests.)"""
        wait_for("the host's fill to reach Torvane", lambda: written_by(host) > written)

    def case_login_filled(self):
        self.browser.navigate(self.login)
        self.expect_login_filled()

    # ---- the popup ----

    def popup_text(self, name):
        with open(os.path.join(self.args.extension, '_locales', 'en', 'messages.json')) as f:
            return json.load(f)[name]['message']

    def popup_states(self):
        return self.browser.in_popup('document.getElementById("torvane").dataset.state + " " + '
                                     'document.getElementById("page").dataset.state')

    def expect_popup(self, torvane, page, text):
        """The open popup says `torvane` of Torvane and `page` of the tab's last fill, in the
        English text named `text`."""
        seen = []
        try:
            wait_for(f'the popup to say "{torvane} {page}"',
                     lambda: seen.append(self.popup_states()) or seen[-1] == f'{torvane} {page}')
        except Failure as e:
            raise Failure(f'{e}; it says "{seen[-1] if seen else None}"')
        shown = self.browser.in_popup('document.getElementById("page").textContent')
        check(shown == self.popup_text(text), f'the popup says {shown!r}')

    def case_popup_filled(self):
        b = self.browser
        b.navigate(self.login)
        self.expect_login_filled()
        b.open_popup(self.login)
        try:
            self.expect_popup('running', 'filled', 'pageFilled')
            check(b.in_popup('document.getElementById("torvane").textContent') ==
                  self.popup_text('popupRunning'), 'the popup does not say Torvane is running')
            check(b.in_popup('document.getElementById("fill-again").disabled') is False,
                  'the fill button is off')
            # No password field has the focus: no generator button, the hint instead.
            check(b.in_popup('document.getElementById("generate").hidden') is True,
                  'the generator button shows without a password field in focus')
        finally:
            b.close_popup()

    def case_popup_no_entry(self):
        b = self.browser
        b.navigate(self.nologin)
        b.open_popup(self.nologin)
        try:
            self.expect_popup('running', 'no-entry', 'pageNoEntry')
        finally:
            b.close_popup()
        check(b.value('#login') == '' and b.value('#password') == '',
              'a page without an entry was filled')

    def case_generator_from_menu(self):
        b = self.browser
        b.navigate(self.register)
        # Torvane fills the login stored from the popup's password first.
        wait_for('the stored login to be filled', lambda: b.value('#username') == 'gracz')
        stored = b.value('#password')
        check(stored != '' and b.value('#confirm') == '', 'the stored login was not filled as kept')
        b.new_password_from_menu('#password', self.register)
        wait_for('a new password in the field', lambda: b.value('#password') != stored)
        password = b.value('#password')
        check(b.value('#confirm') == password, 'the repeated field holds another text')
        # As chosen in the popup before: 32 characters without symbols.
        check(len(password) == 32 and password.isalnum(), f'{password!r} is not as chosen')

    def case_popup_not_running_fill_again(self):
        b = self.browser
        self.torvane.stop()
        b.navigate(self.login)
        b.open_popup(self.login)
        try:
            self.expect_popup('not-running', 'not-running', 'pageNotRunning')
            check(b.in_popup('document.getElementById("torvane").textContent') ==
                  self.popup_text('popupNotRunning'), 'the popup does not say Torvane is not running')
            self.start_torvane(self.torvane)
            b.in_popup('document.getElementById("fill-again").click()')
            wait_for('the popup to say the page was filled',
                     lambda: b.in_popup('document.getElementById("page").dataset.state') == 'filled')
        finally:
            b.close_popup()
        self.expect_login_filled()

    def case_generator(self):
        b = self.browser
        b.navigate(self.register)
        b.click('#password')
        b.open_popup(self.register)
        try:
            wait_for('the generator button', lambda: b.in_popup(
                'document.getElementById("generate").hidden') is False)
            # 32 characters, no symbols: kept for the next time.
            b.in_popup('''(() => { const l = document.getElementById("length"); l.value = "32";
                l.dispatchEvent(new Event("input")); document.getElementById("symbols").click();
                return true; })()''')
            b.in_popup('document.getElementById("generate").click()')
            wait_for('the popup to say the password is in', lambda: b.in_popup(
                'document.getElementById("generate-note").dataset.state') == 'done')
        finally:
            b.close_popup()
        password = b.value('#password')
        check(b.value('#confirm') == password, 'the repeated field holds another text')
        check(len(password) == 32, f'{password!r} is not 32 characters long')
        for chars in ('abcdefghijklmnopqrstuvwxyz', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', '0123456789'):
            check(any(c in chars for c in password), f'{password!r} lacks one of {chars}')
        check(password.isalnum() and password.isascii(), f'{password!r} holds a symbol')
        b.open_popup(self.register)
        try:
            check(b.in_popup('document.getElementById("length").value') == '32' and
                  b.in_popup('document.getElementById("symbols").checked') is False,
                  'the settings were not kept')
        finally:
            b.close_popup()
        b.type('#username', 'gracz')
        posted = len(self.site.posted)
        b.click('#submit')
        wait_for('the welcome page', lambda: len(self.site.posted) > posted)
        check(self.site.posted[-1].get('password') == [password], 'the site got another password')
        try:
            wait_for("the new entry in Anna's file", lambda: any(
                e[2] == self.register for e in self.torvane.entries('Anna', 'haslo-anny')))
        except Failure as e:
            raise Failure(f'{e}; the site got {self.site.posted[-1]}, the file holds '
                          f'{self.torvane.entries("Anna", "haslo-anny")}')
        entry = next(e for e in self.torvane.entries('Anna', 'haslo-anny') if e[2] == self.register)
        check(entry[3:] == ['username=gracz', f'password={password}', '', ''],
              f'stored {entry}, expected the generated password')

    def case_signup_captured(self):
        b = self.browser
        b.navigate(self.signup)
        b.type('#username', 'nowy')
        b.type('#email', 'nowy@sklep.pl')
        b.type('#password', 'Sekret-9')
        b.type('#password2', 'Sekret-9')
        b.click('#terms')
        b.click('#submit')
        wait_for('the welcome page', lambda: self.site.posted and
                 b.evaluate('document.getElementById("welcome") !== null'))
        expected = ['P', 'Sklep - rejestracja', self.signup, 'email=nowy@sklep.pl',
                    'password=Sekret-9', 'terms=yes', 'username=nowy']
        wait_for("the new entry in Anna's file",
                 lambda: any(e[2] == self.signup for e in self.torvane.entries('Anna', 'haslo-anny')))
        # Stored once, as submitted; nothing else was added.
        entries = self.torvane.entries('Anna', 'haslo-anny')
        check(entries[2:] == [expected] and len(entries) == 3,
              f'stored {entries[2:]}, expected {[expected]}')

    def case_late_form(self):
        b = self.browser
        b.navigate(self.twostep)
        # Typed in and emptied again: the user's field, which the fill leaves alone.
        b.type('#login', 'a\b')
        check(b.value('#login') == '', 'the typing did not leave the field empty')
        b.click('#next')
        wait_for('the password field that came later to be filled',
                 lambda: b.evaluate('document.getElementById("password")?.value') == 'Tajne-2')
        check(b.value('#login') == '', 'the field the user typed in was filled')

    def case_no_entry_then_login(self):
        b = self.browser
        host = self.one_host()
        written = written_by(host)
        b.navigate(self.nologin)
        self.waiting_fill(host, written)
        check(b.value('#login') == '' and b.value('#password') == '',
              'a page without an entry was filled')
        b.navigate(self.login)
        self.expect_login_filled()
        # Leaving the page ended its waiting fill: left is the one connection the host keeps open
        # ahead of its requests.
        wait_for('the fill of the page left behind to end', lambda: established_to(self.port) == 1)

    def one_host(self):
        hosts = processes_of(self.args.host, self.port)
        check(len(hosts) == 1, f'expected one host, found {hosts}')
        return hosts[0]

    def case_not_running_then_started(self):
        b = self.browser
        self.torvane.stop()
        host = self.one_host()
        written = written_by(host)
        b.navigate(self.login)
        # The fill ended: the host answered it at once.
        wait_for('the host to answer the fill', lambda: written_by(host) > written)
        if b.add_on_title() is not None:
            wait_for('the add-on to say Torvane is not running',
                     lambda: b.add_on_title() == 'Torvane not running')
        check(b.value('#login') == '' and b.value('#password') == '', 'filled without Torvane')
        check(b.evaluate('document.readyState') == 'complete', 'the page did not load')
        check(established_to(self.port) == 0, 'a connection was left open')
        self.start_torvane(self.torvane)
        b.reload()
        self.expect_login_filled()
        if b.add_on_title() is not None:
            check(b.add_on_title() == 'Torvane', 'the add-on still says Torvane is not running')

    def case_host_restarted(self):
        os.kill(self.one_host(), signal.SIGTERM)
        wait_for('the host to end on SIGTERM', lambda: not processes_of(self.args.host, self.port),
                 timeout=10)
        self.browser.reload()
        self.expect_login_filled()
        check(len(processes_of(self.args.host, self.port)) == 1, 'no new host was started')

    def case_logged_out(self):
        b = self.browser
        self.torvane.stop()
        t = Torvane(self.args.torvane, self.args.user_tool, self.root, self.port)
        t.seed('Ewa', '0010haslo-ewy', [
            ['Poczta', self.login, 'login=anna', 'password=Tajne-1', 'remember=yes', 'lang=en']])
        self.torvane = t
        before = open(t.user_file('Ewa'), 'rb').read()
        self.start_torvane(t, logged_in=False)
        host = self.one_host()
        written = written_by(host)
        b.navigate(self.login)
        self.waiting_fill(host, written)
        check(not self.filled(), 'filled while logged out')
        # This page was filled before in this browser: nothing now is Torvane logged out.
        b.open_popup(self.login)
        try:
            self.expect_popup('running', 'logged-out', 'pageLoggedOut')
        finally:
            b.close_popup()
        posted = len(self.site.posted)
        b.navigate(self.signup)
        b.type('#username', 'ewa')
        b.type('#email', 'ewa@sklep.pl')
        b.type('#password', 'Sekret-7')
        b.type('#password2', 'Sekret-7')
        b.click('#terms')
        host = self.one_host()
        written = written_by(host)
        b.click('#submit')
        wait_for('the welcome page', lambda: len(self.site.posted) > posted)
        wait_for('the host to send the capture', lambda: written_by(host) > written)
        # Torvane handles a capture as it arrives; give it a moment all the same.
        time.sleep(1)
        check(open(t.user_file('Ewa'), 'rb').read() == before, "Ewa's file changed")
        check(t.running() and t.banner(), 'Torvane stopped answering')

    def run(self, browser_class):
        cases = [('login page with an entry: filled', self.case_login_filled),
                 ('signup page without an entry, submitted: stored', self.case_signup_captured),
                 ('form that comes later: filled, but not the field the user typed in',
                  self.case_late_form),
                 ('page without an entry, then the login page: nothing, then filled',
                  self.case_no_entry_then_login),
                 ('popup on the login page: Torvane running, page filled', self.case_popup_filled),
                 ('popup on a page without an entry: no entry', self.case_popup_no_entry),
                 ('generator from the popup on a sign-up form, submitted: the new password stored',
                  self.case_generator),
                 ("generator from a password field's context menu, with the popup's settings",
                  self.case_generator_from_menu),
                 ('Torvane not running, then started, page reloaded: nothing, then filled',
                  self.case_not_running_then_started),
                 ('popup with Torvane stopped: not running; started, its button fills the page',
                  self.case_popup_not_running_fill_again),
                 ('host ended, page reloaded: a new host fills', self.case_host_restarted),
                 ('logged out: nothing filled, the popup says logged out, nothing stored, '
                  'Torvane answering',
                  self.case_logged_out)]

        def set_up():
            self.torvane = self.torvane_for_anna()
            self.start_torvane(self.torvane)
            self.browser = browser_class(self.root, self.args.extension, self.args.host, self.port)
            self.browser.start()
        return run_table(browser_class.name, set_up, lambda: cases, self.shut_down, self.show_logs)

    def shut_down(self):
        """Quits the browser and Torvane; counts a host or browser left running as a failure."""
        problems = 0
        if self.browser:
            self.browser.quit()
            # Browsers close the host's input when they quit and kill it a few seconds later;
            # it must have gone by itself well before.
            try:
                wait_for('the host to end with the browser',
                         lambda: not processes_of(self.args.host, self.port), timeout=10)
            except Failure as e:
                problems += 1
                log(f'FAIL: {e}')
                for pid in processes_of(self.args.host, self.port):
                    os.kill(pid, signal.SIGKILL)
            if self.browser.process.poll() is None:
                problems += 1
                log('FAIL: the browser did not quit')
            self.browser.close()
        if self.torvane:
            self.torvane.stop()
        self.site.close()
        if getattr(self, 'elsewhere', None):
            self.elsewhere.close()
        return problems

    def show_logs(self):
        for folder, _, files in os.walk(self.root):
            for name in files:
                if name.endswith('.log'):
                    path = os.path.join(folder, name)
                    with open(path, 'rb') as f:
                        tail = f.read()[-3000:].decode(errors='replace')
                    print(f'--- end of {path}:\n{tail}', flush=True)


# ---------------------------------------------------------------- the installed package

class InstalledSuite(Suite):
    """The add-on as the package gives it to the browsers: in a home of its own that outlives
    one run (so that a later run starts the same profiles), with the installed Torvane and host.

    --installed present: the add-on runs and fills the login page; --installed gone: it is not
    there any more. --firefox-profile names a profile made before (--make-profile makes one)."""

    def start_browser(self, browser_class):
        profile = self.args.firefox_profile if browser_class is Firefox else None
        self.browser = browser_class(self.root, None, self.args.host, self.port, profile=profile)
        if browser_class is Chromium:
            wait_for('the DevTools pipe', lambda: self.browser.call('Target.getTargets'), timeout=30)
            self.browser.attach_page()
        else:
            self.browser.start()

    def case_present(self):
        b = self.browser
        if isinstance(b, Firefox):
            found = wait_for('the add-on in the add-on manager', b.add_on, timeout=30)
            # 8: the system scope; active, and not switched off.
            check(found == [8, True, False], f'the add-on manager lists {found}')
        b.navigate(self.login)
        self.expect_login_filled()
        if isinstance(b, Chromium):
            check(b.has_add_on(), "the add-on's service worker is not running")
        hosts = processes_of(self.args.host, self.port)
        check(len(hosts) == 1, f'the installed host {self.args.host} is not the one running: {hosts}')

    def case_gone(self):
        b = self.browser
        if isinstance(b, Firefox):
            found = b.add_on()
            check(found is None, f'the add-on manager still lists the add-on: {found}')
        b.navigate(self.login)
        # A content script that is there asks at once; the host would start within a second.
        time.sleep(5)
        check(not b.has_add_on(), 'the add-on is still there')
        check(b.value('#login') == '' and b.value('#password') == '', 'the page was filled')
        check(not processes_of(self.args.host, self.port), 'a host was started')

    def run(self, browser_class):
        if self.args.make_profile:
            # A profile that has been used once, before the package came.
            self.browser = Firefox(self.root, None, self.args.host, self.port,
                                   profile=self.args.firefox_profile)
            try:
                self.browser.start()
                self.browser.navigate('about:blank')
                log(f'made the profile {self.args.firefox_profile}')
                return True
            finally:
                self.browser.quit()
                self.browser.close()
                self.site.close()
        case = self.case_present if self.args.installed == 'present' else self.case_gone
        title = f'{browser_class.name}: the add-on is {"there and fills" if case == self.case_present else "gone"}'
        ok = False
        try:
            self.torvane = self.torvane_for_anna()
            self.start_torvane(self.torvane)
            self.start_browser(browser_class)
            log(title)
            case()
            ok = True
            log('  PASS')
        except Exception as e:
            log(f'  FAIL: {e}')
            if not isinstance(e, Failure):
                traceback.print_exc()
        finally:
            ok = self.shut_down() == 0 and ok
        if not ok:
            self.show_logs()
        print(f'{int(ok)} passed, {int(not ok)} failed', flush=True)
        return ok


def run_suite(suite_class, browsers, paths, prefix):
    """The command line of a suite of another file: --browser and `paths` (each one an option
    that names a file or folder), the browser's presence checked, then the suite run in a
    temporary folder of its own. `browsers` maps 'chromium' and 'firefox' to the suite's browser
    classes. Returns the exit code."""
    parser = argparse.ArgumentParser()
    parser.add_argument('--browser', choices=['chromium', 'firefox'], required=True)
    for name in paths:
        parser.add_argument('--' + name, required=True)
    args = parser.parse_args()
    for name in paths:
        attribute = name.replace('-', '_')
        setattr(args, attribute, os.path.abspath(getattr(args, attribute)))
    executable = CHROMIUM if args.browser == 'chromium' else FIREFOX
    if not os.access(executable, os.X_OK):
        print(f'{executable} is missing: bash scripts/test installs it', flush=True)
        print('0 passed, 1 failed', flush=True)
        return 1
    signal.signal(signal.SIGTERM, lambda *_: sys.exit('stopped by SIGTERM'))
    root = tempfile.mkdtemp(prefix=f'torvane-{prefix}-{args.browser}-')
    try:
        ok = suite_class(args, root).run(browsers[args.browser])
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return 0 if ok else 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--browser', choices=['chromium', 'firefox'], required=True)
    for name in ('torvane', 'host', 'user-tool', 'site'):
        parser.add_argument('--' + name, required=True)
    parser.add_argument('--extension', help='the add-on folder to load (not with --installed)')
    parser.add_argument('--installed', choices=['present', 'gone'],
                        help="the package's add-on: there and filling, or gone")
    parser.add_argument('--root', help='the browsers\' home, kept after the run (--installed)')
    parser.add_argument('--firefox-profile', help='an existing Firefox profile (--installed)')
    parser.add_argument('--make-profile', action='store_true',
                        help='only start and quit Firefox once in --firefox-profile')
    args = parser.parse_args()
    if bool(args.extension) == bool(args.installed or args.make_profile):
        parser.error('either --extension or --installed/--make-profile')
    for name in ('torvane', 'host', 'user_tool', 'extension', 'site', 'root', 'firefox_profile'):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    executable = CHROMIUM if args.browser == 'chromium' else FIREFOX
    if not os.access(executable, os.X_OK):
        print(f'{executable} is missing: bash scripts/test installs it (Debian package '
              f'{"chromium" if args.browser == "chromium" else "firefox-esr"})', flush=True)
        print('0 passed, 1 failed', flush=True)
        return 1
    # Stopped from outside (a time-out of ctest): still quit the browser and Torvane.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit('stopped by SIGTERM'))
    browser_class = Chromium if args.browser == 'chromium' else Firefox
    if args.installed or args.make_profile:
        root = args.root or tempfile.mkdtemp(prefix=f'torvane-e2e-{args.browser}-')
        os.makedirs(root, exist_ok=True)
        ok = InstalledSuite(args, root).run(browser_class)
        if not args.root:
            shutil.rmtree(root, ignore_errors=True)
        return 0 if ok else 1
    root = tempfile.mkdtemp(prefix=f'torvane-e2e-{args.browser}-')
    try:
        ok = Suite(args, root).run(browser_class)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
