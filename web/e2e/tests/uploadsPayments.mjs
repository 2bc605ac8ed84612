import assert from 'node:assert/strict';
import { join } from 'node:path';
import { expectNoAxeViolations } from '../axe.mjs';
import { signInToLinkedDemoTraders } from './demoSession.mjs';
import { WINDOW_SIZES, animationsSettled } from './settled.mjs';

// A booked document's payments through the real program against the demo sandbox: the bill
// ravi-bill-0412.pdf posted into Tally from its Voucher tab, paid in full on its Payment tab (the
// payment goes into Tally as its own voucher), a second payment refused, then its booking undone:
// the demo Tally's Day Book holds neither voucher. The sales invoice invoice-march-0318.pdf,
// approved, takes one full receipt into Cash and refuses a second. Unsaved edits ask before the
// review is left, and the register's Journals menu counts the books' vouchers. Every screen
// touched passes axe at both window sizes.
export async function uploadsPaymentsTest(context, url, sandbox, results) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const inaccessible = [];
  let step = 0;
  const look = async (name, { popup = false } = {}) => {
    step += 1;
    for (const size of WINDOW_SIZES) {
      await page.setViewportSize(size);
      await animationsSettled(page);
      await page.screenshot({ path: join(results, `payments-${String(step).padStart(2, '0')}-${name}-${size.width}x${size.height}.png`) });
      await expectNoAxeViolations(page, `${name} at ${size.width}x${size.height}`, { popup }).catch((e) => inaccessible.push(e.message));
    }
    await page.setViewportSize(WINDOW_SIZES[0]);
  };
  const dayBook = async () => (await fetch(new URL('/day-book', sandbox.QX_DEMO_CONTROL_URL))).json();

  // Signed in with the demo account; Demo Traders chosen and linked to the demo Tally's company.
  await signInToLinkedDemoTraders(page, url, sandbox);

  // The bill, posted into Tally from its Voucher tab.
  await page.getByRole('button', { name: 'VaspUploads' }).first().click();
  const uploads = page.getByRole('table', { name: 'Uploads' });
  await page.getByRole('tab', { name: /Ready for Tally/ }).click();
  await uploads.getByText('ravi-bill-0412.pdf').click({ timeout: 15_000 });
  await page.getByRole('tab', { name: 'Voucher' }).click({ timeout: 15_000 });
  await page.getByTestId('in-tally').filter({ hasText: 'No' }).waitFor({ timeout: 15_000 });
  const purchaseLedger = 'Purchase @ 18% (Local)';
  await page.getByRole('combobox', { name: 'Ledger in Tally' }).click();
  await page.getByRole('option', { name: purchaseLedger, exact: true }).click({ timeout: 15_000 });
  await page.getByRole('button', { name: 'Post to Tally' }).click();
  await page.getByText('Posted to Tally.').first().waitFor({ timeout: 120_000 });
  await page.getByTestId('in-tally').filter({ hasText: 'Yes' }).waitFor({ timeout: 30_000 });
  assert.ok(
    (await dayBook()).some((v) => v.remote_id === 'QX-PI-8201'),
    `the Day Book holds the bill: ${JSON.stringify(await dayBook())}`,
  );

  // Paid in full from the bank; the payment goes into Tally too. A second is refused.
  await page.getByRole('tab', { name: 'Payment' }).click();
  const payForm = page.getByRole('form', { name: 'Record a payment' });
  const paidFrom = payForm.getByRole('combobox', { name: 'Paid from' });
  await paidFrom.waitFor({ timeout: 15_000 });
  await payForm.getByText(/^Still due: ₹/).waitFor({ timeout: 15_000 });
  const billDue = await payForm.getByRole('textbox', { name: 'Amount' }).inputValue();
  assert.ok(Number(billDue) > 0, `the bill's balance is offered: ${billDue}`);
  await paidFrom.click();
  await page
    .getByRole('option', { name: /HDFC Bank/ })
    .first()
    .click();
  await payForm.getByRole('combobox', { name: 'Mode' }).filter({ hasText: 'Bank transfer' }).waitFor();
  await look('bill-payment');
  await payForm.getByRole('button', { name: 'Record payment' }).click();
  const paid = payForm.getByRole('status').filter({ hasText: /^Payment PAY-1\/8201 recorded/ });
  await paid.waitFor({ timeout: 60_000 });
  assert.equal(await paid.textContent(), 'Payment PAY-1/8201 recorded and posted to Tally.');
  const payment = (await dayBook()).find((v) => /^QX-PAY-/.test(v.remote_id ?? ''));
  assert.ok(payment && payment.type === 'Payment', `the Day Book holds the payment: ${JSON.stringify(await dayBook())}`);
  await payForm.getByText('Paid in full: nothing is due on this bill.').waitFor({ timeout: 15_000 });
  await payForm.getByRole('textbox', { name: 'Amount' }).fill(billDue);
  await payForm.getByText('That is more than the ₹0.00 still due.').waitFor();
  assert.equal(await payForm.getByRole('button', { name: 'Record payment' }).isDisabled(), true);
  await look('bill-paid');

  // Undone from its Voucher tab: the payment and then the bill leave Tally.
  await page.getByRole('tab', { name: 'Voucher' }).click();
  await page.getByRole('button', { name: 'Undo booking' }).click();
  const undo = page.getByRole('dialog', { name: 'Undo this booking?' });
  await undo.getByText(/PAY-1\/8201/).waitFor({ timeout: 15_000 });
  await undo.getByRole('button', { name: 'Undo booking' }).click();
  await page
    .getByText('The voucher was taken out of Tally and the booking undone.')
    .waitFor({ timeout: 60_000 })
    .catch(async (e) => {
      await page.screenshot({ path: join(results, 'payments-undo-failed.png') });
      const seen = await page.evaluate(async () => {
        const token = new URLSearchParams(location.search).get('token');
        const call = async (name, body) =>
          (
            await fetch(`/ipc/${name}`, {
              method: 'POST',
              headers: { 'Content-Type': 'application/json', 'X-Qx-Token': token },
              body: JSON.stringify(body),
            })
          ).text();
        return [await call('uploads_invoice', { kind: 'purchase', id: '8201' }), await call('uploads_undo_preview', { uploadId: '7201' })];
      });
      throw new Error(`${e.message}\n${seen.join('\n')}`);
    });
  const after = await dayBook();
  assert.ok(!after.some((v) => v.remote_id === 'QX-PI-8201'), `the bill left Tally: ${JSON.stringify(after)}`);
  assert.ok(!after.some((v) => v.remote_id === payment.remote_id), `the payment left Tally: ${JSON.stringify(after)}`);
  await page.getByRole('button', { name: 'Back to uploads' }).click();

  // The sales invoice: an unsaved edit asks before the review is left; approved, it takes one
  // full receipt into Cash, and a second is refused.
  await page.getByRole('tab', { name: /^To review/ }).click();
  await uploads.getByText('invoice-march-0318.pdf').click({ timeout: 15_000 });
  const number = page.getByRole('textbox', { name: 'Invoice number' });
  await number.waitFor({ timeout: 15_000 });
  assert.equal(await number.inputValue(), 'DT-0318');
  await number.fill('DT-0318-A');
  await page.getByRole('button', { name: 'Back to uploads' }).click();
  const leave = page.getByRole('dialog', { name: 'Leave without saving?' });
  await leave.waitFor({ timeout: 15_000 });
  await look('leave-unsaved', { popup: true });
  await leave.getByRole('button', { name: 'Keep editing' }).click();
  assert.equal(await number.inputValue(), 'DT-0318-A');
  await number.fill('DT-0318');
  await page.getByRole('button', { name: 'Approve' }).click();
  await page.getByText('Sales invoice · Booked').waitFor({ timeout: 15_000 });
  await page.getByRole('tab', { name: 'Receipt' }).click();
  const receiptForm = page.getByRole('form', { name: 'Record a receipt' });
  await receiptForm.getByRole('combobox', { name: 'Received into' }).filter({ hasText: 'Cash' }).waitFor({ timeout: 15_000 });
  await receiptForm.getByText('Still due: ₹59,000.00.').waitFor({ timeout: 15_000 });
  assert.equal(await receiptForm.getByRole('textbox', { name: 'Amount' }).inputValue(), '59000.00');
  await receiptForm.getByRole('combobox', { name: 'Mode' }).filter({ hasText: 'Cash' }).waitFor();
  await look('receipt');
  await receiptForm.getByRole('button', { name: 'Record receipt' }).click();
  await receiptForm
    .getByRole('status')
    .filter({ hasText: /^Receipt PAY-1\/\d+ recorded/ })
    .waitFor({ timeout: 60_000 });
  await receiptForm.getByText('Received in full: nothing is due on this invoice.').waitFor({ timeout: 15_000 });
  await receiptForm.getByRole('textbox', { name: 'Amount' }).fill('59000');
  await receiptForm.getByText('That is more than the ₹0.00 still due.').waitFor();
  assert.equal(await receiptForm.getByRole('button', { name: 'Record receipt' }).isDisabled(), true);
  await look('received-in-full');
  await page.getByRole('button', { name: 'Back to uploads' }).click();
  await uploads.waitFor({ timeout: 15_000 });

  // The register's Journals menu counts the books' own vouchers, as the register lists them: the
  // sales invoice just booked is a voucher of the Sales book.
  const jump = async (words) => {
    await page.keyboard.press('Control+k');
    await page.getByRole('dialog', { name: 'Jump to anything' }).getByRole('combobox').fill(words);
    await page.keyboard.press('Enter');
  };
  const register = page.getByRole('table', { name: 'Vouchers' });
  const journals = page.getByRole('button', { name: 'Journals' });
  const menu = page.getByRole('menu', { name: 'Journals' });
  let sales = 0;
  for (let i = 0; i < 30 && sales === 0; i++) {
    if (i > 0) {
      await page.getByRole('button', { name: 'VaspUploads' }).first().click();
      await uploads.waitFor({ timeout: 15_000 });
      await page.waitForTimeout(1000);
    }
    await jump('go to vouchers');
    await register.waitFor({ timeout: 30_000 });
    await journals.click();
    await menu.waitFor({ timeout: 10_000 });
    const item = menu.getByRole('menuitemradio', { name: /^Sales/ });
    await item.waitFor({ timeout: 15_000 });
    sales = Number((await item.innerText()).replace(/^Sales/, '').replace(/\D/g, '') || 0);
    if (sales === 0) await page.keyboard.press('Escape');
  }
  assert.ok(sales > 0, "the Journals menu counts the Sales book's vouchers");
  await look('journals-menu', { popup: true });
  await menu.getByRole('menuitemradio', { name: /^Sales/ }).click();
  const rows = register.getByRole('button', { name: /^Open voucher / });
  for (let i = 0; i < 60 && (await rows.count()) !== sales; i++) await page.waitForTimeout(500);
  assert.equal(await rows.count(), sales, 'the Sales book lists as many vouchers as its count');

  assert.deepEqual(errors, [], 'no page errors');
  assert.deepEqual(inaccessible, [], 'axe over every screen touched');
  await page.close();
}
