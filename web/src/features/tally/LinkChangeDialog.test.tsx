import { beforeEach, expect, test } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { appError, installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { linkedStatus } from '../../testing/linkStatus';
import { useToast } from '../../shared/lib/toast';
import type { LinkStatus } from '../../shared/lib/tallyRecords';
import { LinkChangeDialog, type LinkChangeAsk } from './LinkChangeDialog';

// This computer links Sharma FY26 (open in Tally) to Sharma Textiles; the user owns Sharma
// Textiles and is a plain member of Rao Exports.
const OPEN = linkedStatus({ open_company: 'Sharma FY26', open_company_guid: 'g-1', bound_company_guid: 'g-1' });

let host: FakeHost;
let status: LinkStatus;
beforeEach(() => {
  host = installFakeHost();
  useToast.setState({ toasts: [] });
  status = OPEN;
  host.on('tally_link_status', () => status);
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles', role: 'company_owner' } });
  host.on('auth_companies', {
    reply: [
      { id: 1, name: 'Sharma Textiles', role: 'company_owner' },
      { id: 2, name: 'Rao Exports', role: 'company_member' },
    ],
  });
});

function dialog(change: LinkChangeAsk) {
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  let closed = 0;
  render(
    <QueryClientProvider client={qc}>
      <LinkChangeDialog change={change} onClose={() => closed++} />
    </QueryClientProvider>,
  );
  return { closed: () => closed };
}

test.each([
  ['with the names in its detail', 'Tally now has Rao Books open, not Sharma FY26.', 'Tally now has Rao Books open, not Sharma FY26.'],
  ['without a detail', undefined, 'Tally has another company open now. Check which company is open in Tally and confirm again.'],
])('Tally opening another file before the confirm, %s: the dialog names the file open now', async (_why, detail, words) => {
  host.on('tally_link_change', () => {
    status = { ...OPEN, open_company: 'Rao Books', open_company_guid: 'g-2' };
    throw appError('invalid_input', 'QX-TALLY-OPEN-CHANGED', detail);
  });
  const d = dialog({ kind: 'link', target: { id: 2, name: 'Rao Exports' } });
  const ask = await screen.findByRole('dialog', { name: 'Link Tally to Rao Exports?' });
  await within(ask).findByText('Sharma FY26, open in Tally now, will be linked to Rao Exports.');
  fireEvent.click(within(ask).getByRole('button', { name: 'Link Tally' }));
  expect(await within(ask).findByRole('alert')).toHaveProperty('textContent', words);
  await within(ask).findByText('Rao Books, open in Tally now, will be linked to Rao Exports.');
  // Confirming again sends the file now shown.
  fireEvent.click(within(ask).getByRole('button', { name: 'Link Tally' }));
  await waitFor(() => expect(host.callsOf('tally_link_change')).toHaveLength(2));
  expect(host.callsOf('tally_link_change').map((c) => c.args?.expectedTallyGuid)).toEqual(['g-1', 'g-2']);
  expect(d.closed()).toBe(0);
});

test('a refusal while a sync runs is said in fixed words, whatever its detail', async () => {
  host.on('tally_link_change', { reject: appError('invalid_input', 'QX-LINK-BUSY', 'push lock held by run 7') });
  dialog({ kind: 'link', target: { id: 2, name: 'Rao Exports' } });
  const ask = await screen.findByRole('dialog', { name: 'Link Tally to Rao Exports?' });
  await within(ask).findByText('Sharma FY26, open in Tally now, will be linked to Rao Exports.');
  fireEvent.click(within(ask).getByRole('button', { name: 'Link Tally' }));
  expect((await within(ask).findByRole('alert')).textContent).toBe(
    'A sync or a post to Tally is running. Wait for it to finish (or stop it), then try again.',
  );
  expect(useToast.getState().toasts).toEqual([]);
});

test('a move needs a reason that is not blank, of at most 500 characters, and sends it trimmed', async () => {
  host.on('tally_link_change', { reply: { ...OPEN, bound_qx_company_id: 1 } });
  const d = dialog({ kind: 'move', target: { id: 1, name: 'Sharma Textiles' }, holder: 'Rao Exports' });
  const ask = await screen.findByRole('dialog', { name: 'Move Sharma FY26 to Sharma Textiles?' });
  const move = within(ask).getByRole('button', { name: 'Move link' }) as HTMLButtonElement;
  const reason = within(ask).getByLabelText('Reason (required)') as HTMLTextAreaElement;
  await waitFor(() => expect(within(ask).getByText(/Sharma FY26 is linked to Rao Exports\./)).toBeTruthy());
  expect(move.disabled).toBe(true);
  fireEvent.change(reason, { target: { value: '   ' } });
  expect(move.disabled).toBe(true);
  fireEvent.change(reason, { target: { value: 'x'.repeat(600) } });
  expect(reason.value).toHaveLength(500);
  expect(reason.maxLength).toBe(500);
  fireEvent.change(reason, { target: { value: '  Wrong company picked  ' } });
  expect(move.disabled).toBe(false);
  fireEvent.click(move);
  await waitFor(() => expect(d.closed()).toBe(1));
  expect(host.callsOf('tally_link_change')[0].args).toEqual({
    qxCompanyId: 1,
    expectedTallyGuid: 'g-1',
    reason: 'Wrong company picked',
    replaceTarget: false,
    moveFile: true,
  });
});

test.each([
  ['an owner of the company losing the link', 1, 'Sharma Textiles', true],
  ['a member of it', 2, 'Rao Exports', false],
])('the unlink offers "Every computer." only to an owner or admin: %s', async (_why, boundId, name, offered) => {
  status = { ...OPEN, bound_qx_company_id: boundId };
  host.on('tally_unlink', { reply: { ...status, bound: false } });
  dialog({ kind: 'unlink' });
  const ask = await screen.findByRole('dialog', { name: `Unlink Tally from ${name}?` });
  await within(ask).findByText('This computer only.');
  expect(within(ask).queryByText('Every computer.') != null).toBe(offered);
  if (!offered) return;
  fireEvent.click(within(ask).getAllByRole('radio')[1]);
  fireEvent.click(within(ask).getByRole('button', { name: 'Unlink for everyone' }));
  await waitFor(() => expect(host.callsOf('tally_unlink')).toHaveLength(1));
  expect(host.callsOf('tally_unlink')[0].args).toEqual({ scope: 'everyone', reason: null });
  await waitFor(() =>
    expect(useToast.getState().toasts.map((t) => t.message)).toEqual(['Tally was unlinked from Sharma Textiles for every computer.']),
  );
});

test('a move refused because its target holds another file only says so, and stays a move', async () => {
  host.on('tally_link_change', { reject: appError('conflict', 'QX-INT-OCCUPIED') });
  dialog({ kind: 'move', target: { id: 1, name: 'Sharma Textiles' }, holder: 'Rao Exports' });
  const ask = await screen.findByRole('dialog', { name: 'Move Sharma FY26 to Sharma Textiles?' });
  await within(ask).findByText(/Sharma FY26 is linked to Rao Exports\./);
  fireEvent.change(within(ask).getByLabelText('Reason (required)'), { target: { value: 'Wrong company' } });
  fireEvent.click(within(ask).getByRole('button', { name: 'Move link' }));
  expect((await within(ask).findByRole('alert')).textContent).toBe(
    'That company is already linked to another Tally company. Replacing that link stops it for everyone.',
  );
  expect(screen.getByRole('dialog', { name: 'Move Sharma FY26 to Sharma Textiles?' })).toBeTruthy();
  expect(host.callsOf('tally_link_change')).toHaveLength(1);
});

test.each([
  ['the same pair again', { bound_qx_company_id: 1, bound_company_guid: 'g-1' }, 1, []],
  [
    'the target linked to another file',
    { bound_qx_company_id: 1, bound_company_guid: 'g-0', bound_company_name: 'Sharma FY25' },
    1,
    [
      'Sharma Textiles is linked to Sharma FY25 in Tally now. A company has one Tally link, so this replaces it: you are asked once more before it is replaced for every computer.',
      'Nothing syncs until you start the first sync.',
    ],
  ],
  [
    'another company linked here',
    { bound_qx_company_id: 1, bound_company_guid: 'g-1' },
    2,
    [
      'On this computer, Sharma Textiles loses its link to Sharma FY26 in Tally: it stops syncing and posting to Tally here. Other computers keep their link.',
      'Nothing syncs until you start the first sync.',
    ],
  ],
  ['nothing linked here', { bound: false, bound_qx_company_id: null }, 2, ['Nothing syncs until you start the first sync.']],
] as const)('the link names who loses a link on this computer: %s', async (_why, over, targetId, lines) => {
  status = { ...OPEN, ...over };
  const name = targetId === 1 ? 'Sharma Textiles' : 'Rao Exports';
  host.on('tally_link_change', { reply: { ...OPEN, bound_qx_company_id: targetId } });
  dialog({ kind: 'link', target: { id: targetId, name } });
  const ask = await screen.findByRole('dialog', { name: `Link Tally to ${name}?` });
  await within(ask).findByText(`Sharma FY26, open in Tally now, will be linked to ${name}.`);
  const said = Array.from(ask.querySelectorAll('p'))
    .map((p) => p.textContent)
    .filter((t) => t !== `Sharma FY26, open in Tally now, will be linked to ${name}.`);
  expect(said).toEqual(lines);
  // No first sync waits on a pair already linked, so the toast does not ask for one.
  fireEvent.click(within(ask).getByRole('button', { name: 'Link Tally' }));
  await waitFor(() => expect(useToast.getState().toasts.map((t) => t.message)).toEqual([`Linked Sharma FY26 in Tally to ${name}.`]));
});
