// Sends the test's server everything this page's own script can read of its fields (all but
// those marked data-shown, which the person sees and may fill), as they change and often.
(() => {
  const read = () => [...document.querySelectorAll('input, select, textarea')]
    .filter((el) => el.dataset.shown === undefined)
    .map((el) => `${el.id || el.name}=${el.type === 'checkbox' ? el.checked : el.value}`);
  let last = '';
  const report = () => {
    const body = JSON.stringify({ page: location.href, values: read() });
    if (body === last) return;
    last = body;
    fetch('/report', { method: 'POST', body, keepalive: true }).catch(() => {});
  };
  setInterval(report, 100);
  for (const type of ['input', 'change', 'submit']) document.addEventListener(type, report, true);
  addEventListener('pagehide', report);
})();
