// The add-on's password generator (browser/extension/generator.js, loaded as it is) over many
// draws under node: every password as long as chosen, of the chosen classes only and with each
// of them; character frequencies that a chi-square test finds as expected, and the same test
// failing a draw with modulo bias.
//   node generator_stats.js EXTENSION_DIR
'use strict';

const fs = require('fs');
const path = require('path');
const vm = require('vm');

const extension = process.argv[2];
vm.runInThisContext(fs.readFileSync(path.join(extension, 'generator.js'), 'utf8'));
const { CLASSES, generate, normalise, DEFAULTS } = globalThis.TorvanePasswords;

let failures = 0;
function check(ok, text) {
  console.log(`${ok ? 'PASS' : 'FAIL'}: ${text}`);
  if (!ok) failures++;
}

const NAMES = Object.keys(CLASSES);
const chosenOf = (settings) => NAMES.filter((n) => settings[n]).map((n) => CLASSES[n]);

// The upper tail of the chi-square distribution: the value that a statistic with `df` degrees of
// freedom passes with probability 1e-6 (Wilson and Hilferty's normal approximation, z = 4.753).
function critical(df) {
  const z = 4.753;
  const a = 2 / (9 * df);
  return df * (1 - a + z * Math.sqrt(a)) ** 3;
}

// Expected share of each character in a password of `length` characters drawn uniformly from the
// classes' union and kept only when every class is there: by symmetry the characters of a class
// share alike, and by inclusion and exclusion over the missing classes a class's expected count is
// length * (its size / n) * P(the other length - 1 characters leave no other class out).
function expectedShares(classes, length) {
  const n = classes.reduce((sum, set) => sum + set.length, 0);
  const withoutAny = (sets, len) => {
    let total = 0;
    for (let mask = 0; mask < 1 << sets.length; mask++) {
      let size = 0;
      let bits = 0;
      sets.forEach((set, i) => {
        if (mask & (1 << i)) {
          size += set.length;
          bits++;
        }
      });
      total += (bits % 2 ? -1 : 1) * ((n - size) / n) ** len;
    }
    return total;
  };
  const valid = withoutAny(classes, length);
  const shares = new Map();
  classes.forEach((set, k) => {
    const others = classes.filter((_, i) => i !== k);
    const count = length * (set.length / n) * withoutAny(others, length - 1) / valid;
    for (const c of set) shares.set(c, count / set.length / length);
  });
  return shares;
}

function chiSquare(passwords, shares) {
  const counts = new Map([...shares.keys()].map((c) => [c, 0]));
  let total = 0;
  for (const p of passwords) {
    for (const c of p) {
      counts.set(c, counts.get(c) + 1);
      total++;
    }
  }
  let stat = 0;
  for (const [c, share] of shares) {
    const expected = total * share;
    stat += (counts.get(c) - expected) ** 2 / expected;
  }
  return stat;
}

// ---- the rules of every password ----

const cases = [
  [DEFAULTS, 'the defaults'],
  [{ length: 8, lower: true, upper: true, digits: true, symbols: true }, '8, all four classes'],
  [{ length: 64, lower: false, upper: true, digits: true, symbols: false }, '64, capitals and digits'],
  [{ length: 13, lower: true, upper: false, digits: false, symbols: false }, '13, small letters only'],
  [{ length: 9, lower: false, upper: false, digits: true, symbols: true }, '9, digits and symbols'],
];
for (const [settings, title] of cases) {
  const chosen = chosenOf(normalise(settings));
  const alphabet = chosen.join('');
  let bad = null;
  for (let i = 0; i < 5000 && !bad; i++) {
    const p = generate(settings);
    if (p.length !== settings.length) bad = `length ${p.length}: ${p}`;
    else if ([...p].some((c) => !alphabet.includes(c))) bad = `a character of no chosen class: ${p}`;
    else if (!chosen.every((set) => [...p].some((c) => set.includes(c)))) bad = `a class missing: ${p}`;
  }
  check(!bad, `${title}: 5000 passwords of the chosen length, classes and each class${bad ? ` (${bad})` : ''}`);
}
check(DEFAULTS.length === 20 && NAMES.every((n) => DEFAULTS[n]), 'by default 20 characters of all classes');
check(normalise({ length: 3 }).length === 8 && normalise({ length: 500 }).length === 64 &&
      normalise({ length: 'x' }).length === 20, 'a length out of range is brought to 8..64');
check(NAMES.every((n) => normalise({ lower: false, upper: false, digits: false, symbols: false })[n]),
      'with no class chosen, all are taken');

// ---- the frequencies ----

const DRAWS = 20000;
for (const [settings, title] of [[DEFAULTS, 'defaults'], [cases[4][0], '9, digits and symbols']]) {
  const chosen = chosenOf(settings);
  const shares = expectedShares(chosen, settings.length);
  const passwords = Array.from({ length: DRAWS }, () => generate(settings));
  const stat = chiSquare(passwords, shares);
  const limit = critical(shares.size - 1);
  check(stat < limit, `${title}: chi-square of ${DRAWS} passwords ${stat.toFixed(1)} < ${limit.toFixed(1)} ` +
        `(${shares.size - 1} degrees of freedom, p = 1e-6)`);
}

// The same test has the power to see the bias it is there for: a byte's remainder by the
// alphabet's size favours the first 256 mod n characters.
function moduloBiased(settings) {
  const chosen = chosenOf(settings);
  const alphabet = chosen.join('');
  for (;;) {
    const bytes = new Uint8Array(settings.length);
    globalThis.crypto.getRandomValues(bytes);
    const p = [...bytes].map((b) => alphabet[b % alphabet.length]).join('');
    if (chosen.every((set) => [...p].some((c) => set.includes(c)))) return p;
  }
}
{
  const shares = expectedShares(chosenOf(DEFAULTS), DEFAULTS.length);
  const stat = chiSquare(Array.from({ length: DRAWS }, () => moduloBiased(DEFAULTS)), shares);
  const limit = critical(shares.size - 1);
  check(stat > limit, `a draw with modulo bias fails: chi-square ${stat.toFixed(1)} > ${limit.toFixed(1)}`);
}

// The system's random source is the one used: with a source that always gives the same
// values, every password is the same.
{
  let calls = 0;
  const fixed = (array) => {
    calls++;
    array.fill(12345);
    return array;
  };
  const a = generate({ length: 10, lower: true, upper: false, digits: false, symbols: false }, fixed);
  check(calls > 0 && a === 'x'.repeat(10).replace(/x/g, CLASSES.lower[12345 % 26]),
        'the characters come from the random source given');
}

console.log(failures ? `${failures} failed` : 'all passed');
process.exit(failures ? 1 : 0);
