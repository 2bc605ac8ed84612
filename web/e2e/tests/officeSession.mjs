import assert from 'node:assert/strict';

// openAsOwner: a page of the program signed in as qx_fake_office's business user, with
// Sharma Textiles chosen at the entry gate; the page errors are collected in `errors`.
export async function openAsOwner(context, url) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url);
  await page.getByRole('heading', { name: 'Sign in to Quorvane' }).waitFor({ timeout: 15_000 });
  // Signed in through the program's own command, as the sign-in form would.
  const signedIn = await page.evaluate(async () => {
    const token = new URLSearchParams(location.search).get('token');
    const res = await fetch('/ipc/auth_sign_in_password', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Qx-Token': token },
      body: JSON.stringify({ email: 'owner@sharma.test', password: 'owner-password' }),
    });
    return res.status;
  });
  assert.equal(signedIn, 200);
  await page.reload();
  await page.getByRole('heading', { name: 'Select a company' }).waitFor({ timeout: 15_000 });
  await page
    .getByRole('button', { name: /Sharma Textiles/ })
    .first()
    .click();
  return { page, errors };
}

// ipcCall: one command of the program called from the page, as the web UI calls it.
export async function ipcCall(page, command, args) {
  return page.evaluate(
    async ([command, args]) => {
      const token = new URLSearchParams(location.search).get('token');
      const res = await fetch(`/ipc/${command}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Qx-Token': token },
        body: JSON.stringify(args),
      });
      return { status: res.status, body: await res.json() };
    },
    [command, args],
  );
}

// linkTally: Tally linked from the overview's Tally card to the company open in the fake Tally
// (Sharma Textiles FY26), as a person links it; the card, once it names the linked company.
export async function linkTally(page) {
  const card = page.getByRole('region', { name: 'Tally' });
  await card.getByRole('button', { name: 'Link…' }).click({ timeout: 15_000 });
  await page.getByRole('dialog', { name: 'Link Tally to Sharma Textiles?' }).getByRole('button', { name: 'Link Tally' }).click();
  await card.getByTestId('tally-label').filter({ hasText: 'Tally · Sharma Textiles FY26' }).waitFor({ timeout: 15_000 });
  return card;
}
