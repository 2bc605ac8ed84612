// The uploads page as the workspace shows it, with the auditor's chat docked beside the list.
import { beforeEach, expect, test } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost, type FakeHost } from '../testing/fakeHost';
import { UploadsWithChat } from './UploadsWithChat';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles', gst: '27AAPFU0939F1ZV' } });
  // Read once per run: the file auditor is set up on this build.
  host.on('auditor_status', { reply: { configured: true } });
});

function renderPage() {
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={qc}>
      <UploadsWithChat />
    </QueryClientProvider>,
  );
}

test("the file auditor's dock offers the lane's next steps that made nothing yet, and a chip fills the box", async () => {
  host.on('uploads_list', {
    reply: {
      data: [
        {
          id: 41,
          name: 'rent-may.pdf',
          upload_type: 'other_documents',
          status: 'parsed',
          vendor: 'Shah Estates',
          amount: 15000,
          in_tally: true,
        },
        { id: 42, name: 'locked.pdf', upload_type: 'other_documents', status: 'parsed' },
      ],
      total_count: 2,
    },
  });
  // The chat's first read is held, so the dock is seen before it ends.
  let readLane: () => void = () => {};
  const laneRead = new Promise<void>((resolve) => (readLane = resolve));
  host.on('auditor_lane_get', () => laneRead.then(() => ({ conversation_id: null })));
  host.on('auditor_conversations', { reply: [] });
  host.on('agent_lane', (args) =>
    args?.vaspUploadId === 42
      ? { next_steps: [{ action: 'journal_entry', label: 'Record the rent', record: null }], can_use_auditor: false }
      : {
          next_steps: [
            { action: 'journal_entry', label: 'Record the rent', record: null },
            { action: 'vendor', label: 'Add Shah Estates as a vendor', record: null },
            {
              action: 'client',
              label: 'Made already',
              record: { resource_kind: 'client', resource_type: null, resource_id: 3, slug: null, number: null, title: null },
            },
          ],
          can_use_auditor: true,
        },
  );
  renderPage();
  const table = await screen.findByRole('table', { name: 'Uploads' });
  // The button shows once the auditor's availability for the company has been read.
  fireEvent.click(
    await within(within(table).getByText('rent-may.pdf').closest('tr')!).findByRole('button', { name: 'Process with VaspAuditor' }),
  );
  const dock = await screen.findByRole('region', { name: 'VaspAuditor' });
  // No way to start is offered before the chat is read: one taken then would be lost.
  await within(dock).findByRole('status', { name: 'Loading the chat' });
  await waitFor(() => expect(host.callsOf('agent_lane')).toHaveLength(1));
  expect(within(dock).queryByRole('list', { name: 'Ways to start' })).toBeNull();
  readLane();
  const chips = await within(dock).findByRole('list', { name: 'Ways to start' });
  expect(
    within(chips)
      .getAllByRole('button')
      .map((b) => b.textContent),
  ).toEqual(['Record the rent', 'Add Shah Estates as a vendor']);
  expect(host.callsOf('agent_lane')[0].args).toEqual({ companyId: 1, vaspUploadId: 41 });
  within(dock).getByText('This file is already in Tally.');
  within(dock).getByText('Other document from Shah Estates for ₹15,000.00.');
  fireEvent.click(within(chips).getByRole('button', { name: 'Add Shah Estates as a vendor' }));
  expect(
    within(dock).getByRole<HTMLTextAreaElement>('textbox', { name: 'Ask about this file, or tell VaspAuditor what to record' }).value,
  ).toBe('Add Shah Estates as a vendor');

  // A file the auditor may not be used on offers no chips and no chat.
  fireEvent.click(within(within(table).getByText('locked.pdf').closest('tr')!).getByRole('button', { name: 'Process with VaspAuditor' }));
  await waitFor(() => expect(host.callsOf('agent_lane').some((c) => c.args?.vaspUploadId === 42)).toBe(true));
  await waitFor(() => expect(screen.queryByRole('region', { name: 'VaspAuditor' })).toBeNull());
});

test("a row's auditor button says the file has a chat, and that the agent still works on it while its panel is closed", async () => {
  host.on('uploads_list', {
    reply: {
      data: [
        { id: 51, name: 'lease.pdf', upload_type: 'other_documents', status: 'parsed' },
        { id: 52, name: 'other.pdf', upload_type: 'other_documents', status: 'parsed' },
      ],
      total_count: 2,
    },
  });
  const conv = { id: 'conv-51', title: 'Lease', message_count: 1, created_at: null, updated_at: null, bound_vasp_upload_id: 51 };
  host.on('agent_lane', { reply: { next_steps: [], can_use_auditor: true } });
  host.on('auditor_lane_get', { reply: { conversation_id: 'conv-51' } });
  host.on('auditor_conversations', { reply: [conv] });
  host.on('auditor_conversation', {
    reply: {
      conversation: conv,
      messages: [{ id: 'm1', role: 'assistant', kind: 'chat', content: 'This is a lease deed.', created_at: null, blocks: [] }],
      total: 1,
      pending_card: null,
      outcomes: [],
    },
  });
  let channel = 0;
  host.on('auditor_chat_send', (args) => {
    channel = Number(String(args?.onFrame).split(':')[1]);
    host.frame(channel, 0, { type: 'content', delta: 'Reading the lease' });
    return new Promise(() => {});
  });
  renderPage();
  const table = await screen.findByRole('table', { name: 'Uploads' });
  const rowOf = (name: string) => within(within(table).getByText(name).closest('tr')!);
  fireEvent.click(await rowOf('lease.pdf').findByRole('button', { name: 'Process with VaspAuditor' }));
  const dock = await screen.findByRole('region', { name: 'VaspAuditor' });
  await within(dock).findByText('This is a lease deed.');
  const box = within(dock).getByRole<HTMLTextAreaElement>('textbox', { name: 'Ask about this file, or tell VaspAuditor what to record' });
  await waitFor(() => expect(box.disabled).toBe(false));
  fireEvent.change(box, { target: { value: 'When does it end?' } });
  fireEvent.keyDown(box, { key: 'Enter' });
  await within(dock).findByText('Reading the lease');

  // Closed while the agent writes: the row says so.
  fireEvent.click(rowOf('lease.pdf').getByRole('button', { name: 'Continue with VaspAuditor' }));
  await waitFor(() => expect(screen.queryByRole('region', { name: 'VaspAuditor' })).toBeNull());
  const lease = rowOf('lease.pdf').getByRole('button', { name: 'Continue with VaspAuditor' });
  expect(lease.getAttribute('title')).toBe('VaspAuditor is still working on this file');
  expect(rowOf('other.pdf').getByRole('button', { name: 'Process with VaspAuditor' })).toBeTruthy();

  // The turn ends: the file still has its chat, and nothing works on it.
  host.frame(channel, 1, { type: 'done', conversation_id: 'conv-51', message_id: 'm3', content: 'In March 2027.' });
  host.frame(channel, 2, { type: 'closed' });
  await waitFor(() =>
    expect(rowOf('lease.pdf').getByRole('button', { name: 'Continue with VaspAuditor' }).getAttribute('title')).toBeNull(),
  );
});
