#!/usr/bin/python3
"""What a screen reader reads of Torvane: the real program on an Xvfb desktop of its own, with a
private D-Bus session and the desktop's accessibility bus (at-spi2-core's bus launcher), read
over that bus the way a screen reader reads it: the whole tree (names, descriptions, texts,
attributes, every property of every interface) and every text-changed event the program sends
while the test types passwords with real key events (xdotool, XTest).

    accessibility_e2e.py --torvane EXE --user-tool EXE

For each security level and each state (before a log-in while the prompt waits, logged in,
logged out) no stored password and not the master password may be read anywhere; the entries'
names must be readable while logged in (the reader does see the list) and gone otherwise, and
a GetAll of every interface of every object must leave the program running. Prints one line per
case and "N passed, N failed"; exits non-zero when a case failed. Every wait is bounded."""

import argparse
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_e2e import Failure, Torvane, check, end_group, free_port, log, wait_for  # noqa: E402

ATSPI = 'org.a11y.atspi.'
ROOT = '/org/a11y/atspi/accessible/root'
STATE_SHOWING = 25
ROLE_PASSWORD_TEXT = 40
MASTER = 'Mistrz-Klucz-4242'
NEW_PASSWORD = 'Nowe-Haslo-5151'
CHANGED_PASSWORD = 'Zmienione-Haslo-6262'
# The list shows names only; the editor shows the selected entry, its password masked and its
# extra fields as they are. The test selects the first entry.
ENTRIES = [
    ['Poczta', 'https://poczta.example/', 'user=anna', 'pass=Tajne-Poczta-1111', 'pin=Tajne-Pin-2222', ''],
    ['Bank', 'https://bank.example/', 'klient', 'Tajne-Bank-3333', '', 'kod=Tajne-Kod-4444'],
]
SECRETS = [MASTER, 'Tajne-Poczta-1111', 'Tajne-Bank-3333']
SHOWN_EXTRA = 'Tajne-Pin-2222'   # on screen in the editor while the first entry is selected
HIDDEN_EXTRA = 'Tajne-Kod-4444'  # the other entry's, never on screen
TYPED = [NEW_PASSWORD, CHANGED_PASSWORD]
# The record's four flags: never ask, High, Medium, Low.
LEVELS = {'never ask': '1000', 'High': '0100', 'Medium': '0010', 'Low': '0001'}


# ---------------------------------------------------------------- the desktop

SESSION_BUS = '''<busconfig>
  <type>session</type>
  <listen>unix:dir={folder}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
'''

class Desktop:
    """Xvfb, a private session bus and the accessibility bus on it."""

    def __init__(self, root):
        self.root = root
        self.processes = []
        read, write = os.pipe()
        xvfb = self._start(['Xvfb', '-displayfd', str(write), '-screen', '0', '1024x768x24',
                            '-nolisten', 'tcp', '-noreset'], pass_fds=(write,))
        os.close(write)
        # The number and its line feed come in two writes; closing before the second ends Xvfb.
        display = b''
        while not display.endswith(b'\n'):
            check(select.select([read], [], [], 30)[0], 'Xvfb gave no display')
            chunk = os.read(read, 64)
            check(chunk, 'Xvfb gave no display')
            display += chunk
        os.close(read)
        display = display.decode().strip()
        check(display.isdigit() and xvfb.poll() is None, 'Xvfb did not start')
        # A home of its own: the bus launcher puts its socket under the runtime folder.
        runtime = os.path.join(root, 'desktop')
        os.makedirs(runtime, mode=0o700)
        self.env = dict(os.environ, DISPLAY=':' + display, HOME=runtime, XDG_RUNTIME_DIR=runtime)
        # A session bus that starts no services: a keyring it started would put its unlock
        # prompt over the windows.
        config = os.path.join(root, 'session.conf')
        with open(config, 'w') as out:
            out.write(SESSION_BUS.format(folder=runtime))
        bus = self._start(['dbus-daemon', '--config-file', config, '--nofork', '--print-address=1'],
                          stdout=subprocess.PIPE)
        check(select.select([bus.stdout], [], [], 30)[0], 'dbus-daemon gave no address')
        self.env['DBUS_SESSION_BUS_ADDRESS'] = bus.stdout.readline().decode().strip()
        self.env.pop('AT_SPI_BUS_ADDRESS', None)
        self._start(['/usr/libexec/at-spi-bus-launcher', '--launch-immediately'])
        # Asked before the launcher holds its name, the session bus would start another one.
        wait_for('the bus launcher', self._launcher_ready, timeout=30)
        self.a11y = wait_for('the accessibility bus', self._a11y_address, timeout=30)

    def _start(self, command, **kwargs):
        process = subprocess.Popen(command, env=getattr(self, 'env', None), stdin=subprocess.DEVNULL,
                                   start_new_session=True, **kwargs)
        self.processes.append(process)
        return process

    def _launcher_ready(self):
        out = subprocess.run(['dbus-send', '--session', '--print-reply=literal', '--dest=org.freedesktop.DBus',
                              '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:org.a11y.Bus'],
                             env=self.env, capture_output=True, timeout=10)
        return b'true' in out.stdout

    def _a11y_address(self):
        out = subprocess.run(['dbus-send', '--session', '--print-reply=literal', '--dest=org.a11y.Bus',
                              '/org/a11y/bus', 'org.a11y.Bus.GetAddress'], env=self.env,
                             capture_output=True, timeout=10)
        return out.stdout.decode().strip() if out.returncode == 0 else None

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
            end_group(process, grace=5)


# ---------------------------------------------------------------- the reader

class Reader:
    """A client of the accessibility bus: the tree of one program, and what it sends."""

    def __init__(self, desktop, root):
        import dbus
        self.dbus = dbus
        self.bus = dbus.bus.BusConnection(desktop.a11y)
        self.events_file = os.path.join(root, 'events.jsonl')
        self.listener = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), '--listen', desktop.a11y, self.events_file],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, start_new_session=True)
        check(select.select([self.listener.stdout], [], [], 30)[0]
              and self.listener.stdout.readline().strip() == b'listening', 'the listener did not start')

    def close(self):
        self.listener.terminate()
        end_group(self.listener, grace=5)

    def call(self, name, path, interface, method, *args):
        return self.bus.call_blocking(name, path, interface, method, None, args, timeout=20)

    def application(self, pid):
        """The bus name and path of the program `pid` among the registry's applications."""
        for name, path in self.call('org.a11y.atspi.Registry', ROOT, ATSPI + 'Accessible', 'GetChildren'):
            try:
                if int(self.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                                 'GetConnectionUnixProcessID', name)) == pid:
                    return str(name), str(path)
            except self.dbus.DBusException:
                continue
        return None

    def walk(self, app, closely=False):
        """Every object of the tree under `app`, with its interfaces, role and what it reads;
        `closely`: its fields' texts also piece by piece."""
        name = app[0]
        seen, objects, todo = set(), [], [app[1]]
        while todo:
            path = todo.pop()
            if path in seen:
                continue
            seen.add(path)
            item = {'path': path, 'texts': []}
            item['interfaces'] = [str(i) for i in self.call(name, path, ATSPI + 'Accessible', 'GetInterfaces')]
            item['role'] = str(self.call(name, path, ATSPI + 'Accessible', 'GetRoleName'))
            item['password'] = int(self.call(name, path, ATSPI + 'Accessible', 'GetRole')) == ROLE_PASSWORD_TEXT
            states = self.call(name, path, ATSPI + 'Accessible', 'GetState')
            item['showing'] = bool(int(states[0]) & (1 << STATE_SHOWING))
            for prop in ('Name', 'Description'):
                item['texts'].append(str(self.call(name, path, 'org.freedesktop.DBus.Properties', 'Get',
                                                   ATSPI + 'Accessible', prop)))
            item['texts'] += [f'{k}={v}' for k, v in
                              self.call(name, path, ATSPI + 'Accessible', 'GetAttributes').items()]
            if ATSPI + 'Text' in item['interfaces']:
                item['text'] = str(self.call(name, path, ATSPI + 'Text', 'GetText', 0, -1))
                item['texts'].append(item['text'])
                if closely and (item['role'] in ('text', 'entry') or item['password']):
                    item['texts'] += self.text_pieces(name, path)
            if ATSPI + 'Action' in item['interfaces']:
                item['actions'] = [str(a[0]) for a in self.call(name, path, ATSPI + 'Action', 'GetActions')]
            objects.append(item)
            for child_name, child_path in self.call(name, path, ATSPI + 'Accessible', 'GetChildren'):
                if str(child_name) == name:
                    todo.append(str(child_path))
        return objects

    def text_pieces(self, name, path):
        """A field's text read as a screen reader reads it on its way through: by character,
        word, sentence and line at each place, and each character's code."""
        text = ATSPI + 'Text'
        count = int(self.call(name, path, 'org.freedesktop.DBus.Properties', 'Get', text, 'CharacterCount'))
        pieces, characters = [], []
        for offset in range(count + 1):
            for boundary in range(7):
                for method in ('GetTextAtOffset', 'GetTextBeforeOffset', 'GetTextAfterOffset'):
                    pieces.append(str(self.call(name, path, text, method, offset, self.dbus.UInt32(boundary))[0]))
            code = int(self.call(name, path, text, 'GetCharacterAtOffset', offset))
            characters.append(chr(code) if 0 < code < 0x110000 else '')
        return pieces + [''.join(characters)]

    def malformed_calls(self, app, objects, running):
        """Calls without the arguments their methods take, on every object that has the method;
        each may be refused, none may end the program."""
        calls = [('org.freedesktop.DBus.Properties', 'Get', lambda i: [i]),
                 ('org.freedesktop.DBus.Properties', 'Get', lambda i: []),
                 (ATSPI + 'Accessible', 'GetChildAtIndex', None), (ATSPI + 'Text', 'GetText', None),
                 (ATSPI + 'Text', 'GetTextAtOffset', None), (ATSPI + 'Action', 'DoAction', None),
                 (ATSPI + 'Component', 'GetExtents', None), (ATSPI + 'Table', 'GetAccessibleAt', None)]
        for item in objects:
            for interface, method, arguments in calls:
                if arguments is None and interface not in item['interfaces']:
                    continue
                for target in (item['interfaces'] if arguments else [interface]):
                    try:
                        self.call(app[0], item['path'], interface, method, *(arguments(target) if arguments else []))
                    except self.dbus.DBusException as error:
                        if error.get_dbus_name() in ('org.freedesktop.DBus.Error.NoReply',
                                                     'org.freedesktop.DBus.Error.ServiceUnknown') or not running():
                            raise Failure(f'{interface}.{method} without its arguments on the {item["role"]} '
                                          f'"{item["texts"][0]}" ended Torvane ({error.get_dbus_name()})') from None

    def get_all(self, app, objects, running):
        """A GetAll of every interface of every object, and the texts of its answers. An object
        may refuse it with an error; the program has to answer and go on running."""
        texts = []
        for item in objects:
            for interface in item['interfaces']:
                try:
                    got = self.call(app[0], item['path'], 'org.freedesktop.DBus.Properties', 'GetAll', interface)
                    texts += [f'{k}={v}' for k, v in got.items()]
                except self.dbus.DBusException as error:
                    if error.get_dbus_name() in ('org.freedesktop.DBus.Error.NoReply',
                                                 'org.freedesktop.DBus.Error.ServiceUnknown') or not running():
                        raise Failure(f'a GetAll of {interface} on the {item["role"]} "{item["texts"][0]}" '
                                      f'ended Torvane ({error.get_dbus_name()})') from None
                    texts.append(str(error))
        return texts

    def events(self):
        with open(self.events_file, encoding='utf-8') as events:
            return [json.loads(line) for line in events if line.strip()]

    def event_texts(self, since=0):
        """What the events from the `since`th on give away: each one's data, and for each object
        the text its text-changed events build (a field typed into key by key sends one key an
        event), and all that was inserted into it in a row. A deletion's data is the text that
        goes, which the field showed until then: it tells nothing new and is left out."""
        texts, fields, inserted = [], {}, {}
        for number, event in enumerate(self.events()):
            if number < since:
                # Only to know the fields' texts; what was said then was checked then.
                event = dict(event, data='')
            if not event['kind'].startswith('delete'):
                texts.append(event['data'])
            if event['member'] != 'TextChanged':
                continue
            text, start = fields.get(event['path'], ''), event['detail1']
            if event['kind'].startswith('insert'):
                text = text[:start] + event['data'] + text[start:]
                inserted[event['path']] = inserted.get(event['path'], '') + event['data']
            elif event['kind'].startswith('delete'):
                text = text[:start] + text[start + event['detail2']:]
            fields[event['path']] = text
        return texts + list(fields.values()) + list(inserted.values())

    def find(self, objects, role=None, name=None):
        for item in objects:
            if item['showing'] and (role is None or item['role'] == role) and (name is None or item['texts'][0] == name):
                return item
        return None

    def act(self, app, item, action='Press'):
        index = item['actions'].index(action)
        self.call(app[0], item['path'], ATSPI + 'Action', 'DoAction', self.dbus.Int32(index))


def listen(address, out_path):
    """The listener process: asks the registry for the events a screen reader asks for and
    writes each one it gets as a line of JSON."""
    import dbus
    import dbus.mainloop.glib
    from gi.repository import GLib
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    out = open(out_path, 'a', encoding='utf-8')

    def received(kind, detail1, detail2, any_data, *rest, **where):
        out.write(json.dumps({'member': where.get('member'), 'kind': str(kind), 'detail1': int(detail1),
                              'detail2': int(detail2), 'data': str(any_data), 'path': where.get('path')},
                             ensure_ascii=False) + '\n')
        out.flush()

    bus.add_signal_receiver(received, dbus_interface=ATSPI + 'Event.Object', member_keyword='member',
                            path_keyword='path')
    registry = bus.get_object('org.a11y.atspi.Registry', '/org/a11y/atspi/registry')
    # "object:" on its own asks for every event of objects: text changes, names, values, states.
    for event in ('object:', 'Object:TextChanged', 'Object:PropertyChange'):
        registry.RegisterEvent(event, dbus.Array([], signature='s'), '',
                               dbus_interface=ATSPI + 'Registry')
    print('listening', flush=True)
    GLib.MainLoop().run()


# ---------------------------------------------------------------- the cases

class Case:
    def __init__(self, args, desktop, reader, level):
        self.desktop, self.reader, self.level = desktop, reader, level
        self.torvane = Torvane(args.torvane, args.user_tool, args.root, free_port())
        env = self.torvane.env
        # The program finds the accessibility bus as a desktop's programs do, through the
        # session bus (Qt 6.4 never registers on a bus named in AT_SPI_BUS_ADDRESS).
        env.pop('AT_SPI_BUS_ADDRESS', None)
        for key in ('DISPLAY', 'DBUS_SESSION_BUS_ADDRESS'):
            env[key] = desktop.env[key]
        env.update(QT_QPA_PLATFORM='xcb', QT_LINUX_ACCESSIBILITY_ALWAYS_ON='1', QT_ACCESSIBILITY='1')
        self.torvane.seed('Anna', LEVELS[level] + MASTER, ENTRIES)
        self.app = None
        self.state_began = 0

    def start(self):
        self.torvane.start()
        self.app = wait_for('Torvane on the accessibility bus',
                            lambda: self.reader.application(self.torvane.process.pid), timeout=30)
        # The start has listed the users once the user box holds the user.
        wait_for('the main window', lambda: self.control('page tab', 'Inne') and self.control('list item', 'Anna'),
                 timeout=30)

    def stop(self):
        self.torvane.stop()

    def objects(self):
        check(self.torvane.running(), 'Torvane has ended')
        return self.reader.walk(self.app)

    def control(self, role, name):
        return self.reader.find(self.objects(), role, name)

    def press(self, name, tab=None):
        """Presses a button through the bus, as a screen reader's user does; on a tab of the
        main window, that tab is chosen first."""
        if tab:
            self.reader.act(self.app, wait_for(f'the tab {tab}', lambda: self.control('page tab', tab)))
        item = wait_for(f'the button {name}', lambda: self.control('push button', name))
        self.reader.act(self.app, item)

    def type_into(self, field_name, text, enter=False):
        """Types `text` with real key events into the password field after the label
        `field_name`'s field: the field gets the focus through the bus, the keys come from
        XTest."""
        def field():
            objects = self.objects()
            for index, item in enumerate(objects):
                if (item['showing'] and item['role'] in ('password text', 'text', 'entry')
                        and self._labelled(objects, index, field_name)):
                    return item
            return None
        item = wait_for(f'the field after {field_name}', field)
        self.click(item)
        self.xdotool(['type', '--delay', '30', text])
        if enter:
            self.xdotool(['key', 'Return'])
        # The last key has reached the field once its length is the text's.
        wait_for(f'{len(text)} characters in the field',
                 lambda: enter or self.reader.call(self.app[0], item['path'], 'org.freedesktop.DBus.Properties',
                                                   'Get', ATSPI + 'Text', 'CharacterCount') == len(text))
        return item

    @staticmethod
    def _labelled(objects, index, label):
        # The walk goes depth first with the children in reverse order: a field's label is the
        # next object on screen after it.
        following = [item for item in objects[index + 1:] if item['showing']]
        return bool(following) and following[0]['role'] == 'label' and following[0]['texts'][0] == label

    def click(self, item):
        """A real click in the middle of the object, its window given the keyboard first (there
        is no window manager to do it)."""
        x, y, width, height = self.reader.call(self.app[0], item['path'], ATSPI + 'Component', 'GetExtents',
                                               self.reader.dbus.UInt32(0))
        self.xdotool(['mousemove', '--sync', str(int(x + width // 2)), str(int(y + height // 2))])
        where = subprocess.run(['xdotool', 'getmouselocation', '--shell'], env=self.desktop.env, check=True,
                               capture_output=True, timeout=30).stdout.decode()
        window = dict(line.split('=', 1) for line in where.split())['WINDOW']
        self.xdotool(['windowfocus', '--sync', window])
        self.xdotool(['click', '1'])

    def xdotool(self, args):
        subprocess.run(['xdotool'] + args, env=self.desktop.env, check=True, timeout=60)

    def read_everything(self):
        """Everything the bus gives of the program: the tree, every GetAll, the events since the
        state began."""
        check(self.torvane.running(), 'Torvane has ended')
        objects = self.reader.walk(self.app, closely=True)
        texts = [t for item in objects for t in item['texts']]
        texts += self.reader.get_all(self.app, objects, self.torvane.running)
        self.reader.malformed_calls(self.app, objects, self.torvane.running)
        check(self.torvane.running(), 'a GetAll ended Torvane')
        texts += self.reader.event_texts(self.state_began)
        return objects, '\n'.join(texts)

    def begin_state(self):
        self.state_began = len(self.reader.events())

    def check_state(self, state, logged_in, secrets):
        objects, everything = self.read_everything()
        leaked = [s for s in secrets if s in everything]
        check(not leaked, f'{state}: the bus reads {leaked}')
        for entry in ENTRIES:
            if logged_in:
                check(entry[0] in everything, f'{state}: the entry {entry[0]} cannot be read')
            else:
                check(entry[0] not in everything, f'{state}: the entry {entry[0]} can still be read')
        check(self.reader.find(objects, None, 'Anna') or 'Anna' in everything, f'{state}: the user cannot be read')
        for item in objects:
            if not item['password'] and item.get('text') and set(item['text']) == {'*'}:
                raise Failure(f'{state}: a masked field is not a password field to the bus')
        return objects, everything


def run_case(args, desktop, reader, level):
    case = Case(args, desktop, reader, level)
    try:
        case.start()
        if level != 'never ask':
            # Before any log-in, while the prompt waits with the master password typed in it.
            case.press('Zarejestruj', tab='Inne')
            field = case.type_into('Wprowadź Hasło:', MASTER)
            check([i for i in case.objects() if i['path'] == field['path']][0]['password'],
                  'the prompt\'s field is no password field to the bus')
            case.check_state('prompt waiting', False, SECRETS + [SHOWN_EXTRA, HIDDEN_EXTRA])
            case.xdotool(['key', 'Return'])
            wait_for('the log-in', lambda: case.control('cell', ENTRIES[0][0]))
        # Logged in: an entry selected with the mouse, new passwords typed into the dialogs.
        case.begin_state()
        def selected():
            return any(i.get('text') == ENTRIES[0][0] for i in case.objects() if i['role'] == 'text')
        # A window that the start has just shown may still be placed when the first click comes.
        for attempt in range(4):
            case.reader.act(case.app, wait_for('the list\'s tab', lambda: case.control('page tab', 'Manager Haseł')))
            case.click(wait_for('the first entry in the list', lambda: case.control('cell', ENTRIES[0][0])))
            try:
                wait_for('the selected entry', selected, timeout=5)
                break
            except Failure:
                if attempt == 3:
                    raise
        case.press('Dodaj', tab='Inne')
        case.type_into('Wprowadź Hasło:', NEW_PASSWORD)
        case.type_into('Ponownie wprowadź Hasło:', NEW_PASSWORD)
        case.press('Zmień Hasło')
        case.type_into('Stare Hasło:', MASTER)
        case.type_into('Nowe Hasło:', CHANGED_PASSWORD)
        case.type_into('Potwierdź nowe Hasło:', CHANGED_PASSWORD)
        _, everything = case.check_state('logged in', True, SECRETS + TYPED + [HIDDEN_EXTRA])
        check(SHOWN_EXTRA in everything, 'logged in: the editor\'s extra field cannot be read')
        # Logged out by hand: the list closed to every reader, fills refused.
        case.begin_state()
        case.press('Wyrejestruj', tab='Inne')
        wait_for('the log-out', lambda: case.control('push button', 'Zarejestruj'))
        case.check_state('logged out', False, SECRETS + TYPED + [SHOWN_EXTRA, HIDDEN_EXTRA])
    finally:
        case.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--listen', nargs=2)
    parser.add_argument('--torvane')
    parser.add_argument('--user-tool')
    parser.add_argument('--only')
    args = parser.parse_args()
    if args.listen:
        listen(*args.listen)
        return 0
    args.root = tempfile.mkdtemp(prefix='torvane-a11y-')
    passed = failed = 0
    desktop = reader = None
    try:
        desktop = Desktop(args.root)
        for level in LEVELS:
            if args.only and level != args.only:
                continue
            # A reader of its own for each program, so that one case's events are its own.
            reader = Reader(desktop, tempfile.mkdtemp(dir=args.root))
            try:
                run_case(args, desktop, reader, level)
                passed += 1
                log(f'PASS {level}')
            except Exception as error:  # noqa: BLE001
                failed += 1
                log(f'FAIL {level}: {error}')
                if not isinstance(error, Failure):
                    traceback.print_exc()
            finally:
                reader.close()
    finally:
        if desktop:
            desktop.close()
        if failed and os.environ.get('TORVANE_KEEP_HOME'):
            log(f'kept {args.root}')
        else:
            shutil.rmtree(args.root, ignore_errors=True)
    print(f'{passed} passed, {failed} failed', flush=True)
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == '__main__':
    sys.exit(main())
