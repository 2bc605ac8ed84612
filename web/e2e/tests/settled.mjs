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
