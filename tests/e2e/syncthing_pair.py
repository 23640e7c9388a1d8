"""Two real Syncthing instances on loopback that sync one folder each, for the sync test.

Debian's syncthing 1.19. Each instance gets a home of its own made by `syncthing generate`,
then a config.xml written before its first start: the one folder, GUI and listen address on
127.0.0.1 ports, every discovery, relay, NAT, upgrade and report switched off. Only the first
instance is given the second's address; the second waits for it (`dynamic`): both dialling at
once can hang the connection."""

import json
import os
import re
import signal
import socket
import subprocess
import time
import urllib.request

SYNCTHING = '/usr/bin/syncthing'
FOLDER_ID = 'torvane-data'


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


# maxConflicts is Syncthing's own default for a folder made in its interface, spelled out: a
# folder configured without it keeps no conflict copies and silently drops the losing write.
CONFIG = '''<configuration version="36">
    <folder id="{folder}" label="Torvane" path="{path}" type="sendreceive" rescanIntervalS="5"
            fsWatcherEnabled="true" fsWatcherDelayS="1" ignorePerms="false" autoNormalize="true">
        <filesystemType>basic</filesystemType>
        <device id="{me}" introducedBy=""></device>
        <device id="{peer}" introducedBy=""></device>
        <minDiskFree unit="%">0</minDiskFree>
        <versioning></versioning>
        <markerName>.stfolder</markerName>
        <maxConflicts>10</maxConflicts>
    </folder>
    <device id="{me}" name="{name}" compression="metadata" introducer="false">
        <address>dynamic</address>
    </device>
    <device id="{peer}" name="peer" compression="metadata" introducer="false">
        <address>{peer_address}</address>
    </device>
    <gui enabled="true" tls="false" debugging="false">
        <address>127.0.0.1:{gui_port}</address>
        <apikey>{apikey}</apikey>
    </gui>
    <options>
        <listenAddress>tcp://127.0.0.1:{listen_port}</listenAddress>
        <globalAnnounceServer>default</globalAnnounceServer>
        <globalAnnounceEnabled>false</globalAnnounceEnabled>
        <localAnnounceEnabled>false</localAnnounceEnabled>
        <relaysEnabled>false</relaysEnabled>
        <natEnabled>false</natEnabled>
        <startBrowser>false</startBrowser>
        <crashReportingEnabled>false</crashReportingEnabled>
        <announceLANAddresses>false</announceLANAddresses>
        <urAccepted>-1</urAccepted>
        <autoUpgradeIntervalH>0</autoUpgradeIntervalH>
        <reconnectionIntervalS>1</reconnectionIntervalS>
        <minHomeDiskFree unit="%">0</minHomeDiskFree>
    </options>
</configuration>
'''


class Instance:
    def __init__(self, root, name, folder):
        self.name = name
        self.home = os.path.join(root, 'syncthing-' + name)
        self.folder = folder
        self.gui_port = free_port()
        self.listen_port = free_port()
        self.apikey = 'torvane-test-' + name
        self.process = None
        self.log = None
        out = subprocess.run([SYNCTHING, 'generate', '--home=' + self.home, '--no-default-folder',
                              '--skip-port-probing'], capture_output=True, text=True, timeout=60,
                             check=True)
        found = re.search(r'Device ID: ([A-Z0-9-]+)', out.stdout + out.stderr)
        if not found:
            raise RuntimeError('syncthing generate gave no device ID: ' + out.stdout + out.stderr)
        self.device = found.group(1)

    def configure(self, peer, dial):
        os.makedirs(os.path.join(self.folder, '.stfolder'), exist_ok=True)
        address = f'tcp://127.0.0.1:{peer.listen_port}' if dial else 'dynamic'
        with open(os.path.join(self.home, 'config.xml'), 'w') as f:
            f.write(CONFIG.format(folder=FOLDER_ID, path=self.folder, me=self.device,
                                  peer=peer.device, name=self.name, peer_address=address,
                                  gui_port=self.gui_port, apikey=self.apikey,
                                  listen_port=self.listen_port))

    def start(self):
        env = dict(os.environ, STNOUPGRADE='1', STNODEFAULTFOLDER='1')
        self.log = open(self.home + '.log', 'w')
        self.process = subprocess.Popen(
            [SYNCTHING, 'serve', '--home=' + self.home, '--no-browser', '--no-restart',
             '--no-upgrade'], stdout=self.log, stderr=subprocess.STDOUT, env=env,
            start_new_session=True)

    def stop(self):
        if self.process and self.process.poll() is None:
            # The monitor process ends its child on SIGTERM.
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait(timeout=10)
        if self.log:
            self.log.close()
            self.log = None

    def rest(self, path):
        request = urllib.request.Request(f'http://127.0.0.1:{self.gui_port}{path}',
                                         headers={'X-API-Key': self.apikey})
        with urllib.request.urlopen(request, timeout=5) as reply:
            return json.loads(reply.read())

    def up(self):
        try:
            self.rest('/rest/system/ping')
            return True
        except OSError:
            return False

    def connected_to(self, peer):
        try:
            connections = self.rest('/rest/system/connections')['connections']
        except OSError:
            return False
        return connections.get(peer.device, {}).get('connected', False)

    def settled_with(self, peer):
        """Idle with nothing needed, and the peer complete."""
        try:
            status = self.rest('/rest/db/status?folder=' + FOLDER_ID)
            completion = self.rest(f'/rest/db/completion?folder={FOLDER_ID}&device={peer.device}')
        except OSError:
            return False
        return (status.get('state') == 'idle' and status.get('needFiles', 1) == 0 and
                status.get('needDeletes', 1) == 0 and completion.get('completion') == 100 and
                completion.get('needItems', 1) == 0 and completion.get('needDeletes', 1) == 0)

    def log_tail(self, lines=30):
        try:
            with open(self.home + '.log') as f:
                return ''.join(f.readlines()[-lines:])
        except OSError:
            return ''


class Pair:
    def __init__(self, root, folder_a, folder_b):
        self.a = Instance(root, 'a', folder_a)
        self.b = Instance(root, 'b', folder_b)
        self.a.configure(self.b, dial=True)
        self.b.configure(self.a, dial=False)

    def start(self, wait_for):
        self.b.start()
        self.a.start()
        wait_for('both Syncthing instances to answer', lambda: self.a.up() and self.b.up(), 30)
        wait_for('the two instances to connect',
                 lambda: self.a.connected_to(self.b) and self.b.connected_to(self.a), 30)

    def settled(self):
        return self.a.settled_with(self.b) and self.b.settled_with(self.a)

    def stop(self):
        for instance in (self.a, self.b):
            instance.stop()
