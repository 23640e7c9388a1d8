#!/usr/bin/python3
"""What the add-on costs a busy page, in real headless Chromium and Firefox ESR with the real
Torvane (the drivers of tests/e2e/browser_e2e.py). Run by hand after building:

    python3 bench/addon_bench.py --build build [--runs 3]

The page (bench/site/busy.html) holds 5,000 elements and renders one of them anew every 10 ms
for 10 s. The add-on's content scripts time their own handlers with performance.now(); a probe
script added to a copy of the add-on (same isolated world) hands that sum to the page at the
end. Printed per browser and run: the add-on's time as a share of the page's 10 s on the main
thread, and as a ratio to the page's own scripted work in the same run; with a login form
added 2 s in, the delay from the form being in the page to the fill's input event; and with a
login form of a site with two logins (served on another port), the list of logins opened by a
real click into the field and left open to the end, its checks running all the while."""

import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'e2e'))
import browser_e2e as e2e  # noqa: E402

PROBE = '''// Bench only: hands the add-on's own time on this page to the page when it asks.
document.documentElement.addEventListener('torvane-bench-cost', () => {
  document.documentElement.dataset.torvaneCost = JSON.stringify(globalThis.TorvaneCost);
});
'''


def probed_extension(extension, root):
    folder = os.path.join(root, 'extension')
    shutil.copytree(extension, folder)
    with open(os.path.join(folder, 'bench-probe.js'), 'w') as out:
        out.write(PROBE)
    manifest_path = os.path.join(folder, 'manifest.json')
    with open(manifest_path) as f:
        manifest = json.load(f)
    manifest['content_scripts'][0]['js'].append('bench-probe.js')
    with open(manifest_path, 'w') as f:
        json.dump(manifest, f, indent=2)
    return folder


# Whether the add-on's list is open: an element after the page's body that is none of the page's.
LIST_OPEN = ('(() => { const el = document.documentElement.lastElementChild; '
             'return el !== document.body && el.localName === "div"; })()')


def open_list(browser):
    """A real click into the login field once the form is there; the list opens under it."""
    e2e.wait_for('the login form', lambda: browser.evaluate('document.getElementById("login") !== null'),
                 timeout=10, interval=0.05)
    browser.click('#login')
    e2e.wait_for('the list of logins', lambda: browser.evaluate(LIST_OPEN), timeout=5, interval=0.05)


def run_page(browser, url, during=None):
    browser.navigate(url)
    if during:
        during(browser)
    return e2e.wait_for('the page to finish', lambda: browser.evaluate(
        'window.benchResult && window.benchResult.done ? window.benchResult : null'),
        timeout=30, interval=0.5)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', default='build')
    parser.add_argument('--runs', type=int, default=3)
    parser.add_argument('--browser', choices=['chromium', 'firefox'], action='append')
    parser.add_argument('--extension', help='another add-on folder than browser/extension')
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    source = os.path.abspath(os.path.join(HERE, '..'))
    root = tempfile.mkdtemp(prefix='torvane-addon-bench-')
    site = e2e.Site(os.path.join(HERE, 'site'))
    page = site.url('busy.html')
    # The same page on another port: a site with two logins, neither of this address.
    other = e2e.Site(os.path.join(HERE, 'site'))
    list_page = other.url('busy.html')
    link_port = e2e.free_port()
    torvane = e2e.Torvane(os.path.join(build, 'bin', 'Torvane'),
                          os.path.join(build, 'tests', 'e2e', 'e2e_user'), root, link_port)
    torvane.seed('Anna', '1000haslo-anny',
                 [['Gazeta', page, 'login=anna', 'password=Tajne-1', '', ''],
                  ['Gazeta prywatna', other.url('a.html'), 'login=anna-p', 'password=Tajne-2', '', ''],
                  ['Gazeta firmowa', other.url('b.html'), 'login=anna-f', 'password=Tajne-3', '', '']])
    torvane.start()
    extension = probed_extension(args.extension or os.path.join(source, 'browser', 'extension'), root)
    host = os.path.join(build, 'bin', 'torvane-link-host')
    ok = True
    try:
        e2e.wait_for('Torvane', lambda: torvane.answers(page), timeout=30, interval=0.2)
        for name in args.browser or ['chromium', 'firefox']:
            cls = e2e.Chromium if name == 'chromium' else e2e.Firefox
            browser = cls(os.path.join(root, name), extension, host, link_port)
            try:
                browser.start()
                for kind, url, during in (('no login form', page, None),
                                          ('login form at 2 s', page + '?login=2000', None),
                                          ('list of logins open from 2 s', list_page + '?login=2000',
                                           open_list)):
                    fills_form = url == page + '?login=2000'
                    shares, ratios, fills = [], [], []
                    for run in range(args.runs):
                        r = run_page(browser, url, during)
                        cost = r['addOn'] or {'ms': float('nan'), 'runs': 0}
                        shares.append(cost['ms'] / r['elapsedMs'])
                        ratios.append(cost['ms'] / r['pageMs'])
                        if fills_form:
                            fills.append(r['fillMs'])
                        print(f'{name}, {kind}, run {run + 1}: {r["elements"]} elements, {r["ticks"]} '
                              f'changes; add-on {cost["ms"]:.1f} ms in {cost["runs"]} handlers = '
                              f'{100 * shares[-1]:.3f}% of {r["elapsedMs"]:.0f} ms, '
                              f'{ratios[-1]:.3f} x the page\'s own {r["pageMs"]:.1f} ms'
                              + '; by part ' + ', '.join(f'{k} {v:.1f} ms' for k, v in cost.get('parts', {}).items())
                              + (f'; filled {r["fillMs"]:.0f} ms after the form came' if fills_form else ''),
                              flush=True)
                    line = (f'{name}, {kind}: median {100 * statistics.median(shares):.3f}% of the main '
                            f'thread (aim <= 2%)')
                    if fills:
                        if any(f is None for f in fills):
                            line += '; a run was not filled'
                            ok = False
                        else:
                            line += f'; fill median {statistics.median(fills):.0f} ms, worst {max(fills):.0f} ms (aim <= 300)'
                    print(line, flush=True)
            finally:
                browser.quit()
                browser.close()
    finally:
        torvane.stop()
        site.close()
        other.close()
        shutil.rmtree(root, ignore_errors=True)
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
