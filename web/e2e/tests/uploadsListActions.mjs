import assert from 'node:assert/strict';
import { join } from 'node:path';
import { expectNoAxeViolations } from '../axe.mjs';
import { WINDOW_SIZES, animationsSettled } from './settled.mjs';

// The uploads list's own actions through the real program against the demo sandbox: sign in
// with the demo account's e-mailed code, link the demo Tally, open VaspUploads, read the failed
// upload again from its Retry, look at the hand-to-auditor dialog of the import spreadsheet,
// post the booked bill to Tally from its review and look at its undo dialog, find it on the In
// Tally tab as Tally holds it and open its Tally voucher, then delete it: its voucher leaves
// Tally's Day Book, and the sandbox's cloud lists neither the upload nor its invoice. Every new
// screen and dialog passes axe at both window sizes.

export async function uploadsListActionsTest(context, url, sandbox, results) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  let step = 0;
  const look = async (name, { popup = false } = {}) => {
    step += 1;
    for (const size of WINDOW_SIZES) {
      await page.setViewportSize(size);
      await animationsSettled(page);
      await page.screenshot({ path: join(results, `uplist-${String(step).padStart(2, '0')}-${name}-${size.width}x${size.height}.png`) });
      await expectNoAxeViolations(page, `uploads ${name} at ${size.width}x${size.height}`, { popup });
    }
  };
  try {
    // Sign in by the code the sandbox's page shows, and pick the company.
    await page.goto(url);
    await page.getByRole('heading', { name: 'Sign in to Quorvane' }).waitFor({ timeout: 15_000 });
    await page.getByRole('tab', { name: 'Email code' }).click();
    const byCode = page.getByRole('form', { name: 'Sign in with an email code' });
    await byCode.getByLabel('Email').fill(sandbox.QX_DEMO_EMAIL);
    await byCode.getByRole('button', { name: 'Email me a code' }).click();
    const codes = await context.newPage();
    await codes.goto(sandbox.QX_DEMO_CONTROL_URL);
    const sent = codes.getByRole('table', { name: 'Codes sent' }).locator('tr', { hasText: sandbox.QX_DEMO_EMAIL });
    await sent.filter({ hasText: 'sign-in' }).first().waitFor({ timeout: 15_000 });
    const code = (await sent.filter({ hasText: 'sign-in' }).first().locator('td').nth(2).textContent()).trim();
    await codes.close();
    await page.bringToFront();
    await page.getByLabel('Sign-in code').fill(code);
    await page.getByRole('heading', { name: 'Select a company' }).waitFor({ timeout: 15_000 });
    await page
      .getByRole('button', { name: /Demo Traders/ })
      .first()
      .click();

    // Link the company open in the demo Tally.
    const card = page.getByRole('region', { name: 'Tally' });
    await card.getByRole('button', { name: 'Link…' }).click({ timeout: 30_000 });
    await page.getByRole('dialog', { name: 'Link Tally to Demo Traders?' }).getByRole('button', { name: 'Link Tally' }).click();
    await card
      .getByTestId('tally-label')
      .filter({ hasText: /Tally · Demo Traders FY\d\d/ })
      .waitFor({ timeout: 15_000 });

    await page.getByRole('button', { name: 'VaspUploads' }).first().click({ timeout: 30_000 });
    const uploads = page.getByRole('table', { name: 'Uploads' });
    await uploads.getByText('blurred-receipt.jpg').waitFor({ timeout: 15_000 });

    // Retry the failed upload: the cloud reads it again.
    await uploads.getByRole('button', { name: 'Retry blurred-receipt.jpg' }).click();
    await page.getByText('Parsing restarted').first().waitFor({ timeout: 15_000 });
    await uploads.locator('tr', { hasText: 'blurred-receipt.jpg' }).getByText('Reading').waitFor({ timeout: 15_000 });

    // The hand to the auditor, looked at and kept.
    await uploads.getByRole('button', { name: 'Hand to the auditor: march-sales.xlsx' }).click();
    const hand = page.getByRole('dialog', { name: 'Hand this file to the auditor?' });
    await hand.waitFor();
    await look('hand-to-auditor');
    await hand.getByRole('button', { name: 'Keep it here' }).click();
    await hand.waitFor({ state: 'detached' });

    // The booked bill into Tally from its review; its undo dialog says what the undo takes back.
    const dayBook = async () => (await fetch(new URL('/day-book', sandbox.QX_DEMO_CONTROL_URL))).json();
    await uploads.getByText('ravi-bill-0412.pdf').click({ timeout: 15_000 });
    await page.getByRole('tab', { name: 'Voucher' }).waitFor({ timeout: 15_000 });
    const purchaseLedger = 'Purchase @ 18% (Local)';
    await page.getByRole('combobox', { name: 'Ledger in Tally' }).click();
    await page.getByRole('option', { name: purchaseLedger, exact: true }).click({ timeout: 15_000 });
    await page.getByRole('button', { name: 'Post to Tally' }).click();
    await page.getByText('Posted to Tally.').first().waitFor({ timeout: 120_000 });
    await page.getByTestId('in-tally').filter({ hasText: 'Yes' }).waitFor({ timeout: 30_000 });
    assert.ok(
      (await dayBook()).some((v) => v.remote_id === 'QX-PI-8201'),
      'the Day Book holds the bill',
    );
    await page.getByRole('button', { name: 'Undo booking' }).click();
    const undo = page.getByRole('dialog', { name: 'Undo this booking?' });
    await undo.getByText('Its voucher is taken out of Tally first.').waitFor({ timeout: 15_000 });
    await look('undo');
    await undo.getByRole('button', { name: 'Keep it' }).click();
    await undo.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Back to uploads' }).click();

    // The cloud hears of the voucher once the program's registration is sent.
    await page.waitForFunction(
      async () => {
        const token = new URLSearchParams(location.search).get('token');
        const r = await fetch('/ipc/uploads_link_status', {
          method: 'POST',
          headers: { 'X-Qx-Token': token, 'Content-Type': 'application/json' },
          body: '{}',
        }).catch(() => null);
        return !!r?.ok && (await r.json()).unregistered === 0;
      },
      null,
      { timeout: 60_000, polling: 500 },
    );
    // The In Tally tab lists what the cloud records as in Tally: read again until it does.
    const billRow = uploads.locator('tr', { hasText: 'ravi-bill-0412.pdf' });
    for (let tries = 0; ; tries += 1) {
      await page.getByRole('tab', { name: /^All/ }).click();
      await uploads.getByText('blurred-receipt.jpg').waitFor({ timeout: 15_000 });
      await page.getByRole('tab', { name: /In Tally/ }).click();
      const seen = await billRow
        .getByText('Yes', { exact: true })
        .waitFor({ timeout: 5_000 })
        .then(() => true)
        .catch(() => false);
      if (seen) break;
      assert.ok(tries < 12, 'the In Tally tab lists the posted bill, with Tally holding it');
    }
    await look('in-tally');
    await billRow.getByRole('button', { name: 'View Tally voucher of ravi-bill-0412.pdf' }).click();
    const panel = page.getByRole('dialog', { name: 'Tally voucher of ravi-bill-0412.pdf' });
    await panel.getByText(purchaseLedger).first().waitFor({ timeout: 30_000 });
    await look('tally-voucher');
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached' });

    // Delete the bill: what its booking holds, its voucher out of Tally first, then it is gone.
    await billRow.getByRole('button', { name: 'Delete ravi-bill-0412.pdf' }).click();
    const del = page.getByRole('dialog', { name: 'Delete this upload?' });
    await del.getByText(/RT-0412 for ₹1,180\.00 is deleted\./).waitFor({ timeout: 15_000 });
    await del.getByText('Its voucher is taken out of Tally first.').waitFor({ timeout: 15_000 });
    await look('delete');
    await del.getByRole('button', { name: 'Delete the upload' }).click();
    await del.waitFor({ state: 'detached', timeout: 30_000 });
    await page.getByText('ravi-bill-0412.pdf was deleted.').first().waitFor({ timeout: 15_000 });
    await uploads.getByText('ravi-bill-0412.pdf').waitFor({ state: 'detached', timeout: 15_000 });
    assert.ok(!(await dayBook()).some((v) => v.remote_id === 'QX-PI-8201'), 'the voucher left the Day Book');
    await page.getByRole('tab', { name: /^All/ }).click();
    await uploads.getByText('blurred-receipt.jpg').waitFor({ timeout: 15_000 });
    await look('list');

    // The sandbox's cloud agrees: neither the upload nor its invoice is there.
    const token = new URL(url).searchParams.get('token');
    const ask = (command, args) =>
      page.evaluate(
        ([c, a, t]) =>
          fetch(`/ipc/${c}`, {
            method: 'POST',
            headers: { 'X-Qx-Token': t, 'Content-Type': 'application/json' },
            body: JSON.stringify(a),
          }).then(async (r) => ({ ok: r.ok, body: await r.json().catch(() => null) })),
        [command, args, token],
      );
    const list = await ask('uploads_list', { query: { term: 'ravi-bill' } });
    assert.ok(list.ok, JSON.stringify(list.body));
    assert.equal(list.body.data.length, 0, JSON.stringify(list.body.data));
    const invoice = await ask('uploads_invoice', { kind: 'purchase', id: '8201' });
    assert.ok(!invoice.ok, `the invoice is deleted: ${JSON.stringify(invoice.body)}`);
    assert.deepEqual(errors, []);
  } catch (e) {
    if (!page.isClosed()) await page.screenshot({ path: join(results, 'uplist-failed.png') }).catch(() => {});
    throw e;
  }
}
