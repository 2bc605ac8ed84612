// Time to the first painted sign-in screen, as the browser saw it: first contentful paint and the
// first animation frame that shows the sign-in heading, both from the start of navigation, with
// the script bytes the page fetched. The CPU is slowed four times (an office PC, not this
// machine), and each load is measured on a cold cache and again warm. Figures only: nothing is
// asserted on them.

const HEADING = 'Sign in to Quorvane';

async function oneLoad(page, url) {
  await page.goto(url);
  const signIn = await page.waitForFunction(
    (heading) => {
      const h = [...document.querySelectorAll('h1')].find((e) => e.textContent === heading);
      return h ? performance.now() : false;
    },
    HEADING,
    { polling: 'raf', timeout: 30_000 },
  );
  const ms = await signIn.jsonValue();
  return page.evaluate((signInMs) => {
    const fcp = performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? null;
    const scripts = performance.getEntriesByType('resource').filter((r) => r.initiatorType === 'script' || r.name.endsWith('.js'));
    return {
      fcp_ms: fcp == null ? null : Math.round(fcp),
      sign_in_ms: Math.round(signInMs),
      js_fetched_bytes: scripts.reduce((n, r) => n + (r.transferSize || 0), 0),
      js_decoded_bytes: scripts.reduce((n, r) => n + (r.decodedBodySize || 0), 0),
    };
  }, ms);
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};

/**
 * Loads `url` `runs` times, each in a browser of its own (`withBrowser`, a fresh profile: cold),
 * then once more in the same page (warm); gives the medians.
 */
export async function measureFirstPaint(withBrowser, url, runs = 5) {
  const cold = [];
  const warm = [];
  for (let i = 0; i < runs; i += 1) {
    await withBrowser(async (context) => {
      const page = await context.newPage();
      const cdp = await context.newCDPSession(page);
      await cdp.send('Emulation.setCPUThrottlingRate', { rate: 4 });
      cold.push(await oneLoad(page, url));
      warm.push(await oneLoad(page, url));
    });
  }
  const sum = (loads) => ({
    fcp_ms: median(loads.map((l) => l.fcp_ms ?? 0)),
    sign_in_ms: median(loads.map((l) => l.sign_in_ms)),
    js_fetched_bytes: median(loads.map((l) => l.js_fetched_bytes)),
    js_decoded_bytes: median(loads.map((l) => l.js_decoded_bytes)),
  });
  return { runs, cpu_slowdown: 4, cold: sum(cold), warm: sum(warm) };
}
