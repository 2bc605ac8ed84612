import { afterEach, beforeEach, expect, test } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import type { FileChat } from '../../../shared/lib/fileChat';
import { UploadsPage } from '../UploadsPage';
import { useUploadsUi } from '../uploadsUi';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles' } });
  host.on('uploads_list', {
    reply: { data: [{ id: 41, name: 'rent-april.pdf', upload_type: 'other_documents', status: 'parsed' }], total_count: 1 },
  });
  host.on('agent_drafts', { reply: { rows: [], page: 1, per_page: 100, total_count: 0 } });
  host.on('agent_created_records', { reply: [] });
  host.on('agent_tally_states', { reply: [] });
  host.on('agent_lane', { reply: { can_use_auditor: true, next_steps: [] } });
  host.on('events_subscribe', { reply: null });
  host.on('events_unsubscribe', { reply: null });
  useUploadsUi.setState({ listView: 'all', review: null, bulkImport: null, otherDocument: null });
});
afterEach(cleanup);

// The chat the shell docks: the dock names the file it is open on.
const chat: FileChat = {
  Trigger: () => null,
  Dock: ({ file }) => <aside aria-label={`Auditor chat about ${file.name}`} />,
};

async function openTheFile() {
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={qc}>
      <UploadsPage chat={chat} />
    </QueryClientProvider>,
  );
  const table = await screen.findByRole('table', { name: 'Uploads' });
  fireEvent.click(within(table).getByText('rent-april.pdf'));
  await screen.findByRole('heading', { name: 'rent-april.pdf' });
  await screen.findByText('No drafts from this file');
}

test.each([
  { lane: { reply: { conversation_id: 'conv-9' } }, offered: true },
  { lane: { reply: { conversation_id: null } }, offered: false },
  { lane: { reject: { type: 'cloud_unavailable', code: 'QX-AUDITOR-NET-001', correlation_id: 'c' } }, offered: false },
])('an Other document reads its chat once as it opens and offers to continue it: %o', async ({ lane, offered }) => {
  host.on('auditor_lane_get', lane);
  await openTheFile();
  await waitFor(() => expect(host.callsOf('auditor_lane_get').map((c) => c.args)).toEqual([{ companyId: 1, vaspUploadId: 41 }]));
  const offer = () => screen.queryByRole('button', { name: 'Continue the chat' });
  if (!offered) {
    // No chat, or a read that failed: no offer and no error, and the read is not tried again.
    await waitFor(() => expect(host.callsOf('auditor_lane_get')).toHaveLength(1));
    expect(offer()).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
    return;
  }
  fireEvent.click(await screen.findByRole('button', { name: 'Continue the chat' }));
  await screen.findByRole('complementary', { name: 'Auditor chat about rent-april.pdf' });
  expect(offer()).toBeNull();
  expect(host.callsOf('auditor_lane_get')).toHaveLength(1);
});
