# What building, running and testing Torvane needs from Debian 12. QtKeychain reaches the desktop
# keyring through libsecret, which it loads at run time and does not depend on; libsodium seals
# the user files; libpsl with the public suffix list tells the site of a page; liboath computes
# two-factor codes; zbar reads their keys from pictures of QR codes.
TORVANE_PACKAGES=(cmake make g++ qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libqt6svg6 libgl-dev
    qtkeychain-qt6-dev libsecret-1-0 pkgconf libsodium-dev libpsl-dev publicsuffix liboath-dev libzbar-dev)
# What only the tests need: the browsers the add-on is tested in, the Python that drives them
# (Debian's, at /usr/bin/python3), node for the add-on's password generator; a keyring of their
# own in a private D-Bus session (tests/with_keyring.sh), and secret-tool to look into it;
# Syncthing for the sync test, which runs in a network namespace with only the loopback (ip); an X
# desktop with a notification area for the window opened from the tray (tests/with_tray.sh: Xvfb,
# trayer as the XEmbed tray, xdotool for the clicks). The accessibility test reads the program as
# a screen reader does: the accessibility bus (at-spi2-core), python3-dbus with python3-gi to read
# it. qrencode draws the QR pictures of the two-factor tests.
TORVANE_TEST_PACKAGES=(python3 python3-pyotp qrencode chromium firefox-esr nodejs gnome-keyring dbus libsecret-tools syncthing
    iproute2 xvfb trayer xdotool at-spi2-core python3-dbus python3-gi)

ensure_packages() {
    local missing=() p
    for p in "${TORVANE_PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}
