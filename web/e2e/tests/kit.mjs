import assert from 'node:assert/strict';
import { join } from 'node:path';
import { expectNoAxeViolations } from '../axe.mjs';

export async function kitTest(context, url, results) {
  const errors = [];
  // The PDF renderer draws through its one worker, a separate module asset.
  // (First: the fake clock below stays with the browser context.)
  const pdf = await context.newPage();
  pdf.on('pageerror', (e) => errors.push(String(e)));
  await pdf.goto(`${url}#pdf`);
  await pdf.waitForFunction(() => window.__pdf !== undefined, null, { timeout: 20_000 });
  const got = await pdf.evaluate(() => window.__pdf);
  assert.equal(got.error, undefined, got.error);
  assert.deepEqual(got.pages, [1, 1]);
  assert.deepEqual(got.pixel, [0, 0, 255, 255]);
  assert.equal(got.workerFetches, 1);

  // A stalled wait: the words change at 6 s and 20 s, and Reload reloads the page.
  await pdf.close();
  const page = await context.newPage();
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.addInitScript(() => sessionStorage.setItem('loads', String(Number(sessionStorage.getItem('loads') ?? 0) + 1)));
  await page.clock.install();
  await page.goto(`${url}#brand-loader`);
  await page.getByText('Loading statements').waitFor();
  await page.clock.fastForward(6_100);
  await page.getByText('Still working on it…').waitFor();
  await page.clock.fastForward(14_000);
  await page.getByText('This is taking longer than it should.').waitFor();
  await page.screenshot({ path: join(results, 'brand-loader-stalled.png') });
  await expectNoAxeViolations(page, 'brand-loader-stalled', { harness: true });
  const reloaded = page.waitForEvent('load');
  await page.getByRole('button', { name: 'Reload' }).click();
  await reloaded;
  assert.equal(await page.evaluate(() => sessionStorage.getItem('loads')), '2');
  await page.getByText('Loading statements').waitFor();

  assert.deepEqual(errors, []);
}
