import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openAsOwner, ipcCall } from './officeSession.mjs';

// The VaspUploads page and the sidebar's recent uploads through the real program against
// qx_fake_office: two stored files registered through the program's own command, listed while
// they are read and then as read, found by the search, and named in the sidebar panel.

export async function uploadsScreensTest(context, url, office, results) {
  const { page, errors } = await openAsOwner(context, url);
  await page.getByRole('region', { name: 'Tally' }).waitFor({ timeout: 15_000 });

  const item = (name) => ({ name, file_path: `https://files.example/${name}`, s3_key: `sharma/vasp-uploads-invoices/1/u/${name}` });
  const made = await ipcCall(page, 'uploads_create', { items: [item('march-bill.pdf'), item('april-invoice.pdf')] });
  assert.equal(made.status, 200, JSON.stringify(made.body));

  // The rail's VaspUploads section opens the list; the files are being read.
  await page.getByRole('button', { name: 'VaspUploads' }).first().click();
  const table = page.getByRole('table', { name: 'Uploads' });
  await table.getByText('march-bill.pdf').waitFor({ timeout: 15_000 });
  await table.getByText('april-invoice.pdf').waitFor();
  await table.getByText('Reading').first().waitFor();

  // Once read, the list reads itself again and shows them for review.
  for (let i = 0; i < 3; i += 1) await office.send('bank-read');
  await table.getByText('To review').first().waitFor({ timeout: 15_000 });
  await page.screenshot({ path: join(results, 'uploads-list.png') });

  // The search narrows the list.
  const search = page.getByRole('searchbox', { name: 'Search uploads' });
  await search.fill('march');
  await search.press('Enter');
  await table.getByText('april-invoice.pdf').waitFor({ state: 'detached', timeout: 15_000 });
  await table.getByText('march-bill.pdf').waitFor();

  // The sidebar's panel (opened on this narrow window) names the recent uploads.
  const expand = page.getByRole('button', { name: 'Expand sidebar' });
  if (await expand.count()) await expand.click({ force: true });
  const panel = page.getByRole('navigation', { name: 'VaspUploads' });
  await panel.getByText('april-invoice.pdf').waitFor({ timeout: 15_000 });
  assert.deepEqual(errors, []);
  await page.close();
}
