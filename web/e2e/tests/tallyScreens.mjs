import assert from 'node:assert/strict';
import { join } from 'node:path';
import { expectNoAxeViolations } from '../axe.mjs';
import { openAsOwner } from './officeSession.mjs';

// The Tally screens through the real program against the fake cloud, integrations service and
// Tally of qx_fake_office: the overview's link state, linking from the dialog, the gate when
// Tally opens another company, a sync from the Sync page and its run in the history.
export async function tallyScreensTest(context, url, office, results) {
  const { page, errors } = await openAsOwner(context, url);

  const card = page.getByRole('region', { name: 'Tally' });
  await card.getByTestId('tally-label').filter({ hasText: 'Tally not linked' }).waitFor({ timeout: 15_000 });
  await card.getByTestId('fact-open').filter({ hasText: 'Sharma Textiles FY26' }).waitFor();
  assert.equal(await card.getByTestId('fact-linked').innerText(), 'Not linked on this computer');
  await page.screenshot({ path: join(results, 'tally-overview-unlinked.png') });
  await expectNoAxeViolations(page, 'tally-overview');

  // The two ways to link stand side by side on a wide card.
  const choices = card.getByRole('region', { name: 'Link choices' });
  const have = await choices.getByText('Link to a company you have').boundingBox();
  const create = await choices.getByRole('button', { name: /Create a new company/ }).boundingBox();
  assert.ok(have && create && create.x > have.x + have.width && Math.abs(create.y - have.y) < 40, 'link choices side by side');

  // Linking from the dialog: the picker starts on the active company.
  await card.getByRole('button', { name: 'Link…' }).click();
  const ask = page.getByRole('dialog', { name: 'Link Tally to Sharma Textiles?' });
  await ask.getByText('Sharma Textiles FY26, open in Tally now, will be linked to Sharma Textiles.').waitFor();
  await ask.getByRole('button', { name: 'Link Tally' }).click();
  await page
    .getByText('Linked Sharma Textiles FY26 in Tally to Sharma Textiles. Start the first sync when you are ready.')
    .waitFor({ timeout: 15_000 });
  await card.getByTestId('tally-label').filter({ hasText: 'Tally · Sharma Textiles FY26' }).waitFor({ timeout: 15_000 });
  assert.equal(await card.getByTestId('fact-linked').innerText(), 'Sharma Textiles ↔ Sharma Textiles FY26 in Tally');
  await card.getByRole('button', { name: 'Start first sync' }).waitFor();
  await page.screenshot({ path: join(results, 'tally-overview-linked.png') });

  // Tally opens another company: the card and the Sync page's gate say so.
  await office.send('open 2');
  await card.getByTestId('tally-label').filter({ hasText: 'Other company in Tally' }).waitFor({ timeout: 15_000 });
  await card.getByTestId('fact-open').filter({ hasText: 'Rao Exports Books' }).waitFor();
  await page.keyboard.press('Control+k');
  await page.getByRole('dialog', { name: 'Jump to anything' }).getByRole('combobox').fill('tally sync');
  await page.keyboard.press('Enter');
  await page.getByRole('button', { name: 'Go to Overview' }).waitFor();
  await page.getByText('Other company in Tally').first().waitFor();
  assert.equal(await page.getByRole('button', { name: 'Sync now' }).count(), 0);
  await page.screenshot({ path: join(results, 'tally-sync-gate.png') });
  await expectNoAxeViolations(page, 'tally-sync-gate');

  // The linked company comes back: the gate lets the Sync page through.
  await office.send('open 1');
  await page.getByRole('button', { name: 'Check again' }).click();
  await page.getByRole('button', { name: 'Sync now' }).waitFor({ timeout: 15_000 });
  assert.equal(await page.getByRole('button', { name: 'Go to Overview' }).count(), 0);

  // A sync from the Sync page: the cloud answers each batch slowly, so the panel is seen while
  // the batches are out (nothing answered yet), then as the push worker reports them answered.
  await office.send('slow 2000');
  await page.getByRole('button', { name: 'Sync now' }).click();
  const panel = page.getByRole('region', { name: 'Sync progress' });
  const kind = (label) => panel.getByRole('listitem').filter({ hasText: label }).first();
  await panel.and(page.locator('[data-state="running"]')).waitFor({ timeout: 30_000 });
  await panel.getByTestId('sync-heading').filter({ hasText: 'Syncing your books…' }).waitFor();
  await panel
    .getByTestId('sync-summary')
    .filter({ hasText: /in progress of \d+ records$/ })
    .waitFor({ timeout: 15_000 });
  await kind('Accounts')
    .getByText(/^0 of \d+$/)
    .waitFor();
  await panel.getByRole('list', { name: 'Sync phases' }).waitFor();
  await page.screenshot({ path: join(results, 'tally-sync-running.png') });
  await panel.and(page.locator('[data-state="done"]')).waitFor({ timeout: 60_000 });
  await panel.getByTestId('sync-heading').filter({ hasText: 'Synced' }).waitFor();
  const summary = await panel.getByTestId('sync-summary').innerText();
  const m = /^(\d+) new of (\d+) records$/.exec(summary);
  assert.ok(m && m[1] === m[2] && Number(m[1]) > 0, `summary: ${summary}`);
  for (const label of ['Accounts', 'Sales', 'Journals']) await kind(label).getByText('Applied', { exact: true }).waitFor();
  // The rows count the cloud's record kinds, which an accountant holding Tally's Day Book beside them is told.
  await panel.getByRole('list', { name: "Records for Quorvane, counted by Quorvane's record kind (not by Tally voucher type)" }).waitFor();
  assert.equal(
    await panel.getByTestId('sync-kinds-note').innerText(),
    'A payment or receipt that settles no bill, or moves no cash or bank money, goes to Quorvane as a journal entry and is counted under Journals.',
  );
  assert.equal(
    await panel.getByRole('list', { name: 'Sync phases' }).getByRole('listitem').and(page.locator('[data-phase="done"]')).count(),
    2,
  );
  await page.getByRole('button', { name: 'Sync now' }).waitFor();
  await page.screenshot({ path: join(results, 'tally-sync-done.png') });
  await expectNoAxeViolations(page, 'tally-sync-done');

  // The history on Activity shows the finished run with its counts.
  await page.keyboard.press('Control+k');
  await page.getByRole('dialog', { name: 'Jump to anything' }).getByRole('combobox').fill('tally activity');
  await page.keyboard.press('Enter');
  const history = page.getByRole('region', { name: 'Sync history' });
  const row = history.getByRole('row').filter({ hasText: 'Sharma Textiles FY26' }).first();
  await row.waitFor({ timeout: 15_000 });
  assert.equal(await row.getByTestId('result-chip').innerText(), 'Synced');
  await row.getByText(`${m[1]} of ${m[2]}`, { exact: true }).waitFor();
  await page.screenshot({ path: join(results, 'tally-activity.png') });

  // A row opens that run read-only on the Sync page.
  await row.click();
  await page.getByRole('heading', { name: 'Past sync' }).waitFor();
  await page.getByTestId('page-sub').filter({ hasText: 'from Sharma Textiles FY26' }).waitFor();

  // The Overview's recent syncs of the company show the same run.
  await page.keyboard.press('Control+k');
  await page.getByRole('dialog', { name: 'Jump to anything' }).getByRole('combobox').fill('tally overview');
  await page.keyboard.press('Enter');
  await page.getByRole('heading', { name: 'Recent syncs · Sharma Textiles' }).waitFor();
  const recent = page
    .getByRole('region', { name: 'Sync history' })
    .getByRole('row')
    .filter({ hasText: `${m[1]} of ${m[2]}` });
  await recent.waitFor({ timeout: 15_000 });
  assert.equal(await recent.count(), 1);
  assert.deepEqual(errors, []);
}
