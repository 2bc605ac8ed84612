import assert from 'node:assert/strict';

// The demo session most walks start from: signed in with the demo account through the program's
// own command, Demo Traders chosen, and linked to the company open in the demo Tally.
export async function signInToLinkedDemoTraders(page, url, sandbox) {
  await page.goto(url);
  await page.getByRole('heading', { name: 'Sign in to Quorvane' }).waitFor({ timeout: 15_000 });
  const signedIn = await page.evaluate(
    async ([email, password]) => {
      const token = new URLSearchParams(location.search).get('token');
      const res = await fetch('/ipc/auth_sign_in_password', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Qx-Token': token },
        body: JSON.stringify({ email, password }),
      });
      return res.status;
    },
    [sandbox.QX_DEMO_EMAIL, sandbox.QX_DEMO_PASSWORD],
  );
  assert.equal(signedIn, 200);
  await page.reload();
  await page.getByRole('heading', { name: 'Select a company' }).waitFor({ timeout: 15_000 });
  await page
    .getByRole('button', { name: /Demo Traders/ })
    .first()
    .click();
  const card = page.getByRole('region', { name: 'Tally' });
  await card.getByRole('button', { name: 'Link…' }).click({ timeout: 30_000 });
  await page.getByRole('dialog', { name: 'Link Tally to Demo Traders?' }).getByRole('button', { name: 'Link Tally' }).click();
  await card
    .getByTestId('tally-label')
    .filter({ hasText: /Tally · Demo Traders FY\d\d/ })
    .waitFor({ timeout: 15_000 });
}
