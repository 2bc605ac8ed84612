// settledValue: a field's value once it reads `expected`, or what it reads when a minute has
// passed. A click that fills a field lands through a render; reading the field straight after
// the click can see it a frame early on a busy machine.
export async function settledValue(locator, expected, timeout = 60_000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await locator.inputValue();
    if (value === expected || Date.now() > end) return value;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// The two window sizes the program is used at: every new screen passes axe at both.
export const WINDOW_SIZES = [
  { width: 1280, height: 800 },
  { width: 1024, height: 700 },
];

// animationsSettled: resolves once every finite animation on the page has finished, so a
// screenshot or an axe pass sees the screen at rest.
export const animationsSettled = (page) =>
  page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().iterations !== Infinity)
        .map((a) => a.finished.catch(() => {})),
    ),
  );
