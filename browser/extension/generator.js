// New passwords for sign-up and change forms. Each character is drawn uniformly from the
// chosen classes with crypto.getRandomValues: a 32-bit value above the last whole multiple of
// the alphabet's size is drawn again, so that no character comes up more often than another
// (a plain remainder would favour the first ones). A password that lacks one of the chosen
// classes is drawn again as a whole, which keeps every password that has them all equally
// likely. Loaded as a content script, and by the tests under node.
'use strict';

globalThis.TorvanePasswords = (() => {
  const CLASSES = {
    lower: 'abcdefghijklmnopqrstuvwxyz',
    upper: 'ABCDEFGHIJKLMNOPQRSTUVWXYZ',
    digits: '0123456789',
    // What sign-up forms take: no quotes, backslash, back-quote or blank.
    symbols: '!#$%&()*+,-./:;<=>?@[]^_{}~',
  };
  const MIN_LENGTH = 8;
  const MAX_LENGTH = 64;
  const DEFAULTS = Object.freeze({ length: 20, lower: true, upper: true, digits: true, symbols: true });

  // The settings as stored, made whole: a length in range and at least one class.
  function normalise(settings) {
    const s = { ...DEFAULTS };
    if (settings && typeof settings === 'object') {
      const length = Math.round(Number(settings.length));
      if (Number.isFinite(length)) s.length = Math.min(MAX_LENGTH, Math.max(MIN_LENGTH, length));
      for (const name of Object.keys(CLASSES)) {
        if (typeof settings[name] === 'boolean') s[name] = settings[name];
      }
    }
    if (!Object.keys(CLASSES).some((name) => s[name])) {
      for (const name of Object.keys(CLASSES)) s[name] = DEFAULTS[name];
    }
    return s;
  }

  const systemRandom = (array) => globalThis.crypto.getRandomValues(array);

  // `count` indexes below `n`, each uniform. `fillRandom` fills a Uint32Array.
  function uniformIndexes(n, count, fillRandom) {
    const limit = Math.floor(0x100000000 / n) * n;
    const out = [];
    const values = new Uint32Array(Math.max(count, 16));
    while (out.length < count) {
      fillRandom(values);
      for (const v of values) {
        if (v < limit && out.length < count) out.push(v % n);
      }
    }
    return out;
  }

  function generate(settings, fillRandom = systemRandom) {
    const s = normalise(settings);
    const chosen = Object.keys(CLASSES).filter((name) => s[name]).map((name) => CLASSES[name]);
    const alphabet = chosen.join('');
    for (;;) {
      const password = uniformIndexes(alphabet.length, s.length, fillRandom)
        .map((i) => alphabet[i]).join('');
      if (chosen.every((set) => [...password].some((c) => set.includes(c)))) return password;
    }
  }

  return { CLASSES, DEFAULTS, MIN_LENGTH, MAX_LENGTH, normalise, generate };
})();
