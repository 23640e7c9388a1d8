#!/usr/bin/python3
"""Several machines, one list: two real Syncthing instances on loopback sync two data folders,
and a real Torvane runs on each (offscreen, in a home of its own, on a port of its own). The
browser link's captures go to one side at a time, a page to each within 30 ms (which must end
at one conflict copy at most), and to both at once; an entry is edited on one
side and another deleted on the other; once both have settled, the two user files must open to
the same list, holding every capture and the edit and not the deleted entry, with no conflict
copy left.

    sync_e2e.py --driver EXE --user-tool EXE [--one-folder]

With --one-folder: no sync at all, two Torvanes of one account (two desktop sessions: their own
runtime folders and ports) on one data folder, capturing at the same moment; every capture
must be in the file and in both.

The whole test runs in a network namespace of its own with only the loopback up (it re-starts
itself under `unshare -n`), so that nothing can reach or be reached from outside. Every wait is
bounded; the whole run takes about a minute. Prints its figures and "passed" or the failure."""

import argparse
import glob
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import syncthing_pair  # noqa: E402
from browser_e2e import end_group  # noqa: E402

BANNER = b'Welcome to Torvane\r\n'
START = time.monotonic()
USER = 'ala'
PASSWORD = 'Ala ma kota 7'
# Never asked: the list opens at start with no one to type the password (no keyring answers in
# the test's namespace, so the record keeps it).
RECORD = '1000' + PASSWORD


class Failure(Exception):
    pass


def log(text):
    print(f'[{time.monotonic() - START:6.1f}s] {text}', flush=True)


def wait_for(what, predicate, timeout=15.0, interval=0.1):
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


class Side:
    """One machine: a Torvane home, its data folder (the synced one) and the driven program."""

    def __init__(self, name, root, driver, user_tool, data_home=None):
        self.name, self.driver, self.user_tool = name, driver, user_tool
        self.home = os.path.join(root, 'home-' + name)
        self.env = dict(os.environ)
        self.env.pop('DBUS_SESSION_BUS_ADDRESS', None)
        for var in ('XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_RUNTIME_DIR', 'XDG_CACHE_HOME'):
            path = os.path.join(self.home, var)
            os.makedirs(path, mode=0o700)
            self.env[var] = path
        if data_home:
            # Another desktop session of the same account: its own runtime folder and port,
            # the same data folder.
            self.env['XDG_DATA_HOME'] = data_home
        self.data = os.path.join(self.env['XDG_DATA_HOME'], 'Torvane')
        os.makedirs(os.path.join(self.data, 'Users'), exist_ok=True)
        self.port = syncthing_pair.free_port()
        self.env.update(HOME=self.home, QT_QPA_PLATFORM='offscreen', TORVANE_LINK_PORT=str(self.port))
        self.process = None
        self.log = open(os.path.join(root, f'torvane-{name}.log'), 'wb')
        self.lock = threading.Lock()

    def user_file(self):
        return os.path.join(self.data, 'Users', USER + '.apm')

    def conflict_copies(self):
        return glob.glob(os.path.join(self.data, 'Users', '*.sync-conflict-*'))

    def file_bytes(self):
        try:
            with open(self.user_file(), 'rb') as f:
                return f.read()
        except OSError:
            return None

    def seed(self, entries):
        subprocess.run([self.user_tool, 'seed'], env=self.env, check=True, timeout=60,
                       input=json.dumps({'user': USER, 'record': RECORD, 'entries': entries}).encode())

    def entries_on_disk(self):
        out = subprocess.run([self.user_tool, 'list', USER, PASSWORD], env=self.env, check=True,
                             timeout=60, capture_output=True).stdout
        return json.loads(out)

    def start(self):
        self.process = subprocess.Popen([self.driver], env=self.env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=self.log,
                                        start_new_session=True)
        self.command('ready', timeout=60)

    def command(self, line, timeout=15.0):
        """Sends one command to the driven program and returns its one-line JSON answer."""
        with self.lock:
            self.process.stdin.write(line.encode() + b'\n')
            self.process.stdin.flush()
            ready, _, _ = select.select([self.process.stdout], [], [], timeout)
            if not ready:
                raise Failure(f'{self.name}: no answer to "{line}" within {timeout:.0f} s')
            answer = self.process.stdout.readline()
        if not answer:
            raise Failure(f'{self.name}: the program ended at "{line}"')
        reply = json.loads(answer)
        if not reply.get('ok'):
            raise Failure(f'{self.name}: "{line}" failed: {reply.get("error")}')
        return reply

    def capture(self, name, password):
        """The browser add-on's capture of a submitted login form, over the line protocol."""
        with socket.create_connection(('127.0.0.1', self.port), timeout=10) as s:
            got = b''
            while len(got) < len(BANNER):
                chunk = s.recv(100)
                check(chunk, f'{self.name}: the line closed before the banner')
                got += chunk
            lines = [f'EName:{name}', f'EWWW:https://{name}.example/login',
                     'ELogin:user=ala', f'EPass:password={password}', 'E1:', 'E2:']
            s.sendall(''.join(line + '\r\n' for line in lines).encode('cp1250'))
        # Stored once it is in the program's list (the save happens with it).
        wait_for(f'{self.name} to store {name}',
                 lambda: any(e[1] == name for e in self.command('list')['entries']), 15)

    def stop(self):
        if self.process:
            try:
                self.process.stdin.close()
            except OSError:
                pass
            end_group(self.process)
            self.process = None


def run(args):
    root = tempfile.mkdtemp(prefix='torvane-sync-')
    a = Side('a', root, args.driver, args.user_tool)
    b = Side('b', root, args.driver, args.user_tool)
    pair = syncthing_pair.Pair(root, a.data, b.data)
    figures = {}
    try:
        # The user is made on one machine; the other gets the file through the sync and has a
        # record of its own (settings are not synced).
        a.seed([['first', 'https://first.example/login', 'user=ala', 'password=1', '', '']])
        b.seed([])
        os.remove(b.user_file())
        started = time.monotonic()
        pair.start(wait_for)
        wait_for('the user file to reach b', lambda: a.file_bytes() == b.file_bytes(), 30)
        figures['first sync'] = time.monotonic() - started

        expected = {'first': 'password=1'}
        one_salt = []

        def settle(what, timeout=30):
            t = time.monotonic()

            def same():
                fa, fb = a.file_bytes(), b.file_bytes()
                return (fa is not None and fa == fb and pair.settled() and not a.conflict_copies()
                        and not b.conflict_copies())
            # Settled twice in a row a scan interval apart: a change not yet scanned is not missed.
            wait_for(what, lambda: same() and (time.sleep(1.5) or same()), timeout, 0.3)
            figures[what] = round(time.monotonic() - t, 1)
            # Once both are on one salt they stay on it: each writes with the salt it read.
            if one_salt:
                check(a.file_bytes()[18:34] == one_salt[0], f'{what}: the file is sealed with another salt')

        # Both start at once over the older file, and each seals it at its start with a salt of
        # its own: the sync keeps one and makes a conflict copy of the other. Each then opens
        # what the other sealed with the password it holds, and both come to one file, sealed
        # with one salt.
        start_errors = []

        def start(side):
            try:
                side.start()
            except Failure as failure:
                start_errors.append(f'{side.name}: {failure}')
        # The salts the two files were sealed with, and the conflict copies, as they came.
        salts, copies_seen, watching = set(), set(), [True]

        def watch():
            while watching[0]:
                for side in (a, b):
                    data = side.file_bytes() or b''
                    if data[:1] == b'\x3c' and len(data) >= 34:
                        salts.add(data[18:34])
                    copies_seen.update(os.path.basename(c) for c in side.conflict_copies())
                time.sleep(0.02)
        watcher = threading.Thread(target=watch)
        watcher.start()
        starters = [threading.Thread(target=start, args=(side,)) for side in (a, b)]
        for t in starters:
            t.start()
        for t in starters:
            t.join(90)
        check(not start_errors, '; '.join(start_errors))
        try:
            settle('both seal at once', 90)
        finally:
            watching[0] = False
            watcher.join()
        log(f'salts seen while both sealed: {len(salts)}; conflict copies seen: {len(copies_seen)}')
        check(len(salts) >= 2, 'the two sides did not seal the file each with a salt of its own')
        check(a.file_bytes()[:1] == b'\x3c', 'the file is not sealed')
        at_start = (a.command('list')['entries'], b.command('list')['entries'])
        check([e[1:] for e in at_start[0]] == [e[1:] for e in at_start[1]] and len(at_start[0]) == 1,
              f'the two lists differ after both sealed the file: {at_start}')
        one_salt.append(a.file_bytes()[18:34])
        log('both sealed the older file at once: one file, one salt, no conflict copy')

        # One side at a time.
        for n in range(6):
            side = a if n % 2 == 0 else b
            name = f'one-{n}'
            side.capture(name, f'p{n}')
            expected[name] = f'password=p{n}'
            settle(f'one at a time {n}')
        log('captures one side at a time: synced')

        # A page each within 30 ms: the two writes cross in the sync, which keeps one file and
        # makes the other write a conflict copy. It ends there: one copy at most, merged, and
        # both lists equal with both pages.
        copies_now, watching_copies = set(), [True]

        def watch_copies():
            while watching_copies[0]:
                for side in (a, b):
                    copies_now.update(os.path.basename(c) for c in side.conflict_copies())
                time.sleep(0.02)
        copy_watcher = threading.Thread(target=watch_copies)
        copy_watcher.start()
        together = threading.Barrier(2)
        sent = {}

        def store_page(side, name):
            together.wait(10)
            sent[side.name] = time.monotonic()
            side.capture(name, name)
        pages = [threading.Thread(target=store_page, args=(side, f'page-{side.name}')) for side in (a, b)]
        for t in pages:
            t.start()
        for t in pages:
            t.join(60)
        try:
            check(len(sent) == 2 and abs(sent['a'] - sent['b']) < 0.03,
                  f'the two pages were not sent within 30 ms: {sent}')
            settle('a page each at once', 90)
        finally:
            watching_copies[0] = False
            copy_watcher.join()
        figures['copies from a page each at once'] = len(copies_now)
        log(f'a page each at once: {len(copies_now)} conflict copies: {sorted(copies_now)}')
        check(len(copies_now) <= 1, f'a page stored on each machine at once made {len(copies_now)} '
                                    f'conflict copies: {sorted(copies_now)}')
        for side in (a, b):
            expected[f'page-{side.name}'] = f'password=page-{side.name}'
        lists = [sorted(tuple(e[1:]) for e in side.command('list')['entries']) for side in (a, b)]
        check(lists[0] == lists[1], f'the two lists differ: {lists}')
        check({'page-a', 'page-b'} <= {e[0] for e in lists[0]}, f'a page is missing: {lists[0]}')

        # Both sides at once, without waiting for the sync in between.
        def burst(side, tag):
            for n in range(5):
                side.capture(f'{tag}-{n}', f'{tag}{n}')
        threads = [threading.Thread(target=burst, args=(a, 'both-a')),
                   threading.Thread(target=burst, args=(b, 'both-b'))]
        errors = []
        for t in threads:
            t.start()
        for t in threads:
            t.join(120)
        for tag in ('both-a', 'both-b'):
            for n in range(5):
                expected[f'{tag}-{n}'] = f'password={tag}{n}'
        settle('both at once', 60)
        log('captures on both sides at once: synced')

        # An edit here and a delete there, at the same time.
        a.command('edit one-0 edited-on-a')
        b.command('delete one-1')
        expected['one-0'] = 'password=edited-on-a'
        del expected['one-1']
        settle('edit and delete', 60)
        check(not errors, '; '.join(errors))

        # What a fresh program reads from each file, and what each running one shows.
        for side in (a, b):
            on_disk = {e[1]: e[4] for e in side.entries_on_disk()}
            names_on_disk = sorted(e[1] for e in side.entries_on_disk())
            check(names_on_disk == sorted(expected), f'{side.name}: the file holds {names_on_disk}, '
                                                     f'expected {sorted(expected)}')
            check(on_disk == expected, f'{side.name}: the file holds {on_disk}, expected {expected}')
            shown = sorted(e[1] for e in side.command('list')['entries'])
            check(shown == sorted(expected), f'{side.name} shows {shown}')
        check(not a.conflict_copies() and not b.conflict_copies(), 'a conflict copy is left')
        figures['total'] = round(time.monotonic() - started, 1)
        log('figures: ' + json.dumps(figures))
        log(f'{len(expected)} entries on both sides, no conflict copy left: passed')
        return 0
    except Failure as failure:
        log(f'FAILED: {failure}')
        for instance in (pair.a, pair.b):
            log(f'syncthing {instance.name}:\n' + instance.log_tail())
        for side in (a, b):
            side.log.flush()
            try:
                with open(os.path.join(root, f'torvane-{side.name}.log'), 'rb') as f:
                    log(f'torvane {side.name}:\n' + f.read()[-3000:].decode(errors='replace'))
            except OSError:
                pass
        return 1
    finally:
        for side in (a, b):
            side.stop()
        pair.stop()
        shutil.rmtree(root, ignore_errors=True)


def run_one_folder(args):
    """Two Torvanes of one account on one data folder, capturing at the same moment."""
    root = tempfile.mkdtemp(prefix='torvane-sessions-')
    a = Side('a', root, args.driver, args.user_tool)
    b = Side('b', root, args.driver, args.user_tool, data_home=a.env['XDG_DATA_HOME'])
    try:
        a.seed([['first', 'https://first.example/login', 'user=ala', 'password=1', '', '']])
        a.start()
        wait_for('a to seal the file', lambda: (a.file_bytes() or b'')[:1] == b'\x3c', 30)
        # The record of the second session's settings; seeding it writes the file too, so the
        # sealed file is put back afterwards.
        sealed = a.file_bytes()
        b.seed([])
        with open(b.user_file() + '.tmp', 'wb') as f:
            f.write(sealed)
        os.replace(b.user_file() + '.tmp', b.user_file())
        b.start()
        expected = {'first'}

        def burst(side, tag):
            for n in range(15):
                side.capture(f'{tag}-{n}', f'{tag}{n}')
        threads = [threading.Thread(target=burst, args=(a, 'a')), threading.Thread(target=burst, args=(b, 'b'))]
        started = time.monotonic()
        for t in threads:
            t.start()
        for t in threads:
            t.join(120)
        for tag in ('a', 'b'):
            expected |= {f'{tag}-{n}' for n in range(15)}
        on_disk = sorted(e[1] for e in a.entries_on_disk())
        check(on_disk == sorted(expected), f'the file holds {on_disk}, expected {sorted(expected)}')
        # Each session shows all of it once its watch has seen the other's last write.
        for side in (a, b):
            wait_for(f'{side.name} to show every capture',
                     lambda: sorted(e[1] for e in side.command('list')['entries']) == sorted(expected), 15)
        log(f'{len(expected)} entries in the file and in both sessions after '
            f'{time.monotonic() - started:.1f} s of captures on both at once: passed')
        return 0
    except Failure as failure:
        log(f'FAILED: {failure}')
        for side in (a, b):
            side.log.flush()
            with open(os.path.join(root, f'torvane-{side.name}.log'), 'rb') as f:
                log(f'torvane {side.name}:\n' + f.read()[-3000:].decode(errors='replace'))
        return 1
    finally:
        for side in (a, b):
            side.stop()
        shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--driver', required=True)
    parser.add_argument('--user-tool', required=True)
    parser.add_argument('--one-folder', action='store_true',
                        help='two sessions on one data folder instead of two synced machines')
    args = parser.parse_args()
    if os.environ.get('TORVANE_SYNC_NAMESPACE') != '1':
        # Again, in a network namespace with only the loopback; as root, or mapped to root in a
        # user namespace of its own otherwise.
        unshare = ['unshare', '-n'] if os.getuid() == 0 else ['unshare', '-rn']
        env = dict(os.environ, TORVANE_SYNC_NAMESPACE='1')
        return subprocess.run(unshare + [sys.executable] + sys.argv, env=env, timeout=300).returncode
    subprocess.run(['ip', 'link', 'set', 'lo', 'up'], check=True, timeout=10)
    return run_one_folder(args) if args.one_folder else run(args)


if __name__ == '__main__':
    sys.exit(main())
