#!/usr/bin/env bash
# Runs one command with a desktop keyring of its own, so that a test never sees the person's own
# keyring and leaves nothing behind:
#   with_keyring.sh CMD...               a private D-Bus session with a real gnome-keyring-daemon,
#                                        its login keyring unlocked, serving the Secret Service
#   with_keyring.sh --no-service CMD...  a private D-Bus session on which nothing serves it, nor
#                                        can be started
#   with_keyring.sh --no-bus CMD...      no D-Bus session at all (the address leads nowhere)
# HOME and the XDG folders (the keyring's files among them) lie in a temporary folder, removed
# afterwards; the daemon is ended and waited for before that. Exits with the command's status.
set -euo pipefail

mode=keyring
case "${1:-}" in
    --no-service) mode=no-service; shift ;;
    --no-bus) mode=no-bus; shift ;;
esac
[ $# -gt 0 ] || { echo "usage: $0 [--no-service|--no-bus] CMD..." >&2; exit 2; }

needs=(dbus-run-session)
[ "$mode" = keyring ] && needs+=(gnome-keyring-daemon dbus-send)
for tool in "${needs[@]}"; do
    command -v "$tool" >/dev/null || {
        echo "$0: $tool is missing (bash scripts/test installs gnome-keyring, dbus and libsecret-tools)" >&2
        exit 1
    }
done

home="$(mktemp -d "${TMPDIR:-/tmp}/torvane-keyring.XXXXXX")"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/data" "$home/config" "$home/cache" "$home/runtime"
chmod 0700 "$home/runtime"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime"
# QtKeychain picks its backend by the desktop: with none named it takes libsecret. No display,
# so that nothing can pop up a prompt or start a session bus of its own.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION KDE_SESSION_VERSION DISPLAY WAYLAND_DISPLAY

case "$mode" in
no-bus)
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$home/runtime/no-bus"
    status=0
    "$@" || status=$?
    exit "$status"
    ;;
no-service)
    # A session bus without the standard service folders: nothing can be started on it.
    cat >"$home/session.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$home/runtime</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
    status=0
    dbus-run-session --config-file="$home/session.conf" -- "$@" || status=$?
    exit "$status"
    ;;
esac

# Inside the session: the daemon in the foreground as our own child (so that it is ours to end
# and to wait for), its login keyring made and unlocked with the password on its input.
inside='
    printf %s torvane-test-keyring | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
    daemon=$!
    # A test may stop the daemon to play a hung service: wake it so that it can end.
    trap "kill -CONT $daemon 2>/dev/null; kill $daemon 2>/dev/null; wait $daemon 2>/dev/null" EXIT
    owned() {
        dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
            grep -q "boolean true"
    }
    tries=0
    until owned; do
        tries=$((tries + 1))
        if [ $tries -gt 300 ] || ! kill -0 $daemon 2>/dev/null; then
            echo "with_keyring.sh: gnome-keyring-daemon did not come up on the session bus" >&2
            exit 1
        fi
        sleep 0.1
    done
    status=0
    "$@" || status=$?
    exit $status
'
status=0
dbus-run-session -- bash -c "$inside" with_keyring "$@" || status=$?
exit "$status"
