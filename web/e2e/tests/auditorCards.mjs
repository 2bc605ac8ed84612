import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openAsOwner } from './officeSession.mjs';

// A schedule proposal and an e-mail preview on the VaspAuditor page through the real program
// against qx_fake_office: the proposal shows what it will do and when, the preview its subject
// and text (none of its markup runs), and "Schedule it" answers the card the chat waits on.

export async function auditorCardsTest(context, url, office, results) {
  const { page, errors } = await openAsOwner(context, url);
  await page.getByRole('region', { name: 'Tally' }).waitFor({ timeout: 15_000 });
  await page.getByRole('button', { name: 'Vasp Auditor' }).first().click();
  await page.getByRole('heading', { name: 'VaspAuditor' }).waitFor({ timeout: 15_000 });
  const log = page.getByRole('log', { name: 'VaspAuditor chat' });
  const box = page.getByRole('textbox', { name: 'Ask VaspAuditor' });

  await office.send('chat cards');
  await box.fill('Send me the overdue invoices every Monday');
  await box.press('Enter');
  const proposal = log.getByRole('region', { name: 'Proposed schedule: Overdue invoices' });
  await proposal.getByText('Every Monday at 9:00').waitFor({ timeout: 15_000 });
  await proposal.getByText('Asia/Kolkata').waitFor();
  await proposal.getByText('By e-mail').waitFor();
  const preview = log.getByRole('region', { name: 'Email preview: Overdue invoices this week' });
  await preview.getByText('Three invoices are past due.').waitFor();
  assert.equal(await preview.locator('script, table').count(), 0, 'the e-mail is shown as text');
  assert.notEqual(await page.title(), 'run');
  await page.screenshot({ path: join(results, 'auditor-cards.png') });

  await proposal.getByRole('button', { name: 'Schedule it' }).click();
  await log.getByText('Schedule it', { exact: true }).waitFor({ timeout: 15_000 });
  await proposal.getByRole('button', { name: 'Schedule it' }).waitFor({ state: 'detached', timeout: 15_000 });
  assert.deepEqual(errors, []);
  await page.close();
}
