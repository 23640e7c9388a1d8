#!/usr/bin/env bash
# Runs one command on a desktop of its own that has a notification area, as people's desktops
# with a panel do, and leaves nothing behind:
#   with_tray.sh CMD...                the X server Xvfb with Debian's trayer as the XEmbed tray
#   with_tray.sh --sni WATCHER CMD...  Xvfb and a private D-Bus session on which WATCHER (the
#                                      test's stand-in for the panel's StatusNotifierWatcher)
#                                      runs; no XEmbed tray, so the icon can only go over D-Bus
# The command gets DISPLAY and QT_QPA_PLATFORM=xcb, and TORVANE_TEST_TRAY=xembed or sni. The X
# server picks a free display itself. Everything started here is ended and waited for; the exit
# status is the command's.
set -euo pipefail

mode=xembed
watcher=
if [ "${1:-}" = --sni ]; then
    mode=sni
    watcher="${2:-}"
    shift 2 || true
fi
[ $# -gt 0 ] || { echo "usage: $0 [--sni WATCHER] CMD..." >&2; exit 2; }

needs=(Xvfb xdotool)
if [ "$mode" = xembed ]; then needs+=(trayer); else needs+=(dbus-daemon dbus-send); fi
for tool in "${needs[@]}"; do
    command -v "$tool" >/dev/null || {
        echo "$0: $tool is missing (bash scripts/test installs xvfb, trayer, xdotool and dbus)" >&2
        exit 1
    }
done

tmp="$(mktemp -d "${TMPDIR:-/tmp}/torvane-tray.XXXXXX")"
children=()
finish() {
    local pid
    for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${children[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$tmp"
}
trap finish EXIT

# Waits (up to a minute) until the check passes, while the process it needs still runs.
wait_for() {
    local what="$1" pid="$2" tries=0
    shift 2
    until "$@"; do
        tries=$((tries + 1))
        if [ $tries -gt 600 ] || ! kill -0 "$pid" 2>/dev/null; then
            echo "with_tray.sh: $what did not come up" >&2
            exit 1
        fi
        sleep 0.1
    done
}

# The display number comes on a descriptor once the server takes connections.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
children+=($!)
wait_for "Xvfb" "${children[0]}" test -s "$tmp/display"
export DISPLAY=":$(head -n1 "$tmp/display")"
export QT_QPA_PLATFORM=xcb TORVANE_TEST_TRAY="$mode"
# Qt chooses its desktop theme by these; none named gives the generic one.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION KDE_SESSION_VERSION GNOME_DESKTOP_SESSION_ID WAYLAND_DISPLAY

if [ "$mode" = xembed ]; then
    # The tray takes the screen's tray selection; the test waits until Qt finds it. At the top:
    # without a window manager no work area leaves the panel out, and notices come bottom right.
    trayer --edge top --align right --widthtype pixel --width 240 --height 32 \
        --transparent false >"$tmp/trayer.log" 2>&1 &
    children+=($!)
else
    cat >"$tmp/session.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
    dbus-daemon --config-file="$tmp/session.conf" --nofork --print-address=1 >"$tmp/address" 2>"$tmp/dbus.log" &
    children+=($!)
    wait_for "dbus-daemon" "${children[1]}" test -s "$tmp/address"
    export DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$tmp/address")"
    "$watcher" >"$tmp/watcher.log" 2>&1 &
    children+=($!)
    # Qt asks once per process whether a watcher is there: it must be before the command starts.
    owned() {
        dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher 2>/dev/null |
            grep -q "boolean true"
    }
    wait_for "the StatusNotifierWatcher stand-in" "${children[2]}" owned
fi

status=0
"$@" || status=$?
exit "$status"
