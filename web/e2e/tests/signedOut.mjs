import assert from 'node:assert/strict';
import { join } from 'node:path';
import { expectNoAxeViolations } from '../axe.mjs';

export async function signedOutTest(context, url, results) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url);
  await page.getByRole('heading', { name: 'Sign in to Quorvane' }).waitFor({ timeout: 15_000 });
  // "app_info" answered through the loopback host.
  await page.getByText(/^Version \d+\.\d+\.\d+$/).waitFor({ timeout: 10_000 });
  const version = await page.getByTestId('app-version').textContent();
  assert.equal(version, 'Version 0.23.1');
  await page.screenshot({ path: join(results, 'signed-out.png') });
  await expectNoAxeViolations(page, 'signed-out');
  assert.deepEqual(errors, []);
}
