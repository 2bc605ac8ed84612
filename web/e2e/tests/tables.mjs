import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expectNoAxeViolations } from '../axe.mjs';

// The harness's fixture, worked out here independently.
const AMOUNTS = Array.from({ length: 1000 }, (_, i) => ((i * 7919) % 100000) + 0.5);
const DECCAN = Array.from({ length: 1000 }, (_, i) => (i * 7) % 6 === 3).filter(Boolean).length;
const inr = (n) => `₹${new Intl.NumberFormat('en-IN', { minimumFractionDigits: 2 }).format(n)}`;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

export async function tablesTest(context, url, results) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url);

  // Period input: a day typed the way Tally users type it.
  const day = page.getByRole('textbox', { name: 'Voucher date' });
  await day.fill('1-4-26');
  await day.press('Enter');
  assert.equal(await page.getByTestId('day').textContent(), '2026-04-01');
  assert.equal(await day.inputValue(), '01 Apr 2026');

  // Range picker: a named range, then a typed custom range.
  const trigger = page.getByRole('button', { name: /^Date Range: / });
  await trigger.waitFor();
  await trigger.click();
  await page.getByRole('menuitem', { name: 'Last Financial Year' }).click();
  await page.getByRole('button', { name: 'Date Range: Last Financial Year' }).waitFor();
  await page.getByRole('button', { name: /^Date Range: / }).click();
  await page.getByRole('menuitem', { name: 'Custom Date' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByRole('textbox', { name: 'From', exact: true }).fill('apr-26');
  await dialog.getByRole('textbox', { name: 'From', exact: true }).press('Enter');
  await dialog.getByRole('textbox', { name: 'To', exact: true }).fill('30/6/26');
  await dialog.getByRole('textbox', { name: 'To', exact: true }).press('Enter');
  await dialog.getByRole('button', { name: 'Apply' }).click();
  await page.getByRole('button', { name: 'Date Range: Custom Date' }).waitFor();
  assert.equal(await page.getByTestId('range').textContent(), 'Wed Apr 01 2026 – Tue Jun 30 2026');

  // The 1,000-row table: render, sort, page, search.
  await page.getByRole('button', { name: 'Show table' }).click();
  await page.getByText('Showing 1–10 of 1,000 invoices').waitFor();
  await page.waitForFunction(() => window.__tableRendered !== undefined);
  const renderMs = await page.evaluate(() => window.__tableRendered);

  const firstCell = () => page.locator('tbody tr[data-row]').first().locator('td').first().textContent();
  assert.equal(await firstCell(), 'INV-0001');
  const sortMs = [];
  for (let i = 0; i < 7; i++) {
    sortMs.push(
      await page.evaluate(async () => {
        const header = [...document.querySelectorAll('th button')].find((b) => b.textContent.startsWith('Amount'));
        const before = document.querySelector('tbody tr[data-row] td:nth-child(3)').textContent;
        const t0 = performance.now();
        header.click();
        await new Promise((r) => requestAnimationFrame(() => r()));
        const after = document.querySelector('tbody tr[data-row] td:nth-child(3)').textContent;
        if (after === before) throw new Error('sort did not change the first row');
        return performance.now() - t0;
      }),
    );
  }
  // After seven clicks the amount sort is descending.
  assert.equal(await page.getByRole('columnheader', { name: /Amount/ }).getAttribute('aria-sort'), 'descending');
  assert.equal(await page.locator('tbody tr[data-row]').first().locator('td').nth(2).textContent(), inr(Math.max(...AMOUNTS)));

  await page.getByRole('button', { name: 'Page 100' }).click();
  await page.getByText('Showing 991–1,000 of 1,000 invoices').waitFor();
  await page.getByRole('button', { name: 'Next page' }).isDisabled();
  await page.getByRole('combobox', { name: 'Rows per page' }).selectOption('50');
  await page.getByText('Showing 1–50 of 1,000 invoices').waitFor();

  const search = page.getByRole('searchbox', { name: 'Search invoices' });
  await search.fill('De');
  await page.getByText('1 more character to search').waitFor();
  await search.fill('Deccan');
  await page.getByText(`Showing 1–50 of ${DECCAN} invoices`).waitFor();
  await page.screenshot({ path: join(results, 'table-1000.png') });
  await expectNoAxeViolations(page, 'table-1000', { harness: true });

  const figures = {
    rows: 1000,
    renderMs: Math.round(renderMs * 10) / 10,
    resortMedianMs: Math.round(median(sortMs) * 10) / 10,
    resortRunsMs: sortMs.map((x) => Math.round(x * 10) / 10),
  };
  writeFileSync(join(results, 'table-timing.json'), JSON.stringify(figures, null, 2));
  console.log(
    `      table of 1,000 rows: render ${figures.renderMs} ms; re-sort median ${figures.resortMedianMs} ms over ${sortMs.length} runs`,
  );
  await ledgerTest(page, results);
  assert.deepEqual(errors, []);
}

// Frozen columns, groups, the page total and an expanded row, measured in a real layout.
async function ledgerTest(page, results) {
  await page.getByRole('button', { name: 'Show ledger' }).click();
  const ledger = page.getByRole('region', { name: 'Ledger' });
  await ledger.getByText('Showing 1–10 of 40 entries').waitFor();
  // Party of row i is i mod 6: the first page holds Acme's 7 rows and 3 of Bharat's 7.
  assert.deepEqual(await ledger.locator('tbody tr[data-group]').allTextContents(), ['Acme Traders7', 'Bharat Steel7']);
  const firstPage = [0, 6, 12, 18, 24, 30, 36, 1, 7, 13];
  assert.equal(await ledger.locator('tfoot tr[data-totals] td').last().textContent(), inr(firstPage.reduce((a, i) => a + AMOUNTS[i], 0)));

  const setWidth = async (w) => {
    await ledger.getByRole('spinbutton', { name: 'Ledger width' }).fill(String(w));
    await page.waitForTimeout(50); // the resize observer's turn
  };
  const geometry = () =>
    ledger.evaluate((el) => {
      const scroller = el.querySelector('table').parentElement;
      scroller.scrollLeft = 300;
      const row = el.querySelector('tbody tr[data-row]');
      const cells = row.querySelectorAll('td');
      const box = scroller.getBoundingClientRect();
      const out = {
        width: scroller.clientWidth,
        numberLeft: cells[2].getBoundingClientRect().left - box.left,
        amountRightGap: box.right - cells[cells.length - 1].getBoundingClientRect().right,
        amountPinned: cells[cells.length - 1].dataset.pinned ?? null,
      };
      scroller.scrollLeft = 0;
      return out;
    });
  // 1,100 px box: 200 px frozen left (select 44, expand 36, number 120), 160 right; far more than 420 scroll.
  await setWidth(1100);
  const wide = await geometry();
  assert.equal(Math.round(wide.numberLeft), 1 + 44 + 36 - 1); // frozen under the scroll
  assert.ok(Math.abs(wide.amountRightGap - 1) <= 1.5, `amount frozen at the right edge, gap ${wide.amountRightGap}`);
  assert.equal(wide.amountPinned, 'right');
  // The scroll box is the outer width less the 2 px border: 780 − 360 frozen leaves exactly 420.
  await setWidth(782);
  assert.equal((await geometry()).amountPinned, 'right');
  await setWidth(781);
  const narrow = await geometry();
  assert.equal(narrow.amountPinned, null);
  assert.ok(narrow.amountRightGap < -50, `the amount column scrolls with the row, gap ${narrow.amountRightGap}`);
  assert.equal(Math.round(narrow.numberLeft), 80); // left pins hold

  const row = ledger.locator('tbody tr[data-row]').first();
  await row.focus();
  await row.press('ArrowRight');
  await ledger.getByText('Lines of INV-0001').waitFor();
  await setWidth(1000);
  await ledger.evaluate((el) => (el.querySelector('table').parentElement.scrollLeft = 120));
  await page.screenshot({ path: join(results, 'table-ledger.png') });
  await expectNoAxeViolations(page, 'table-ledger', { harness: true });
  await row.press('ArrowLeft');
  await ledger.getByText('Lines of INV-0001').waitFor({ state: 'detached' });
}
