import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, expect, test } from 'vitest';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { sweepCompany, useAuditorChats } from '../uploads/auditor/auditorSession';
import { AuditorPage } from './AuditorPage';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  sweepCompany(null);
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles', gst: '27AAPFU0939F1ZV' } });
});
afterEach(cleanup);

test('a new chat sends its attached files, streams its answer and moves to the id the server named', async () => {
  const listed = [{ id: 'conv-7', title: 'Sales this quarter', last_message_preview: 'Sales are up.' }];
  host.on('auditor_conv_list', { reply: { items: [], total: 0 } }, { reply: { items: listed, total: 1 } });
  host.on('auditor_attach_upload_bytes', {
    reply: { id: 'att-1', state: 'draft', file_name: 'bank.csv', file_type: 'text/csv', file_size: 9, conversation_id: null },
  });
  host.on('auditor_chat_send', (args) => {
    const channel = Number(String(args?.onFrame).split(':')[1]);
    host.frame(channel, 0, { type: 'content', delta: 'Sales are ' });
    host.frame(channel, 1, { type: 'title', conversation_id: 'conv-7', title: 'Sales this quarter' });
    host.frame(channel, 2, { type: 'content', delta: 'up.' });
    host.frame(channel, 3, { type: 'done', conversation_id: 'conv-7', message_id: 'm2', content: 'Sales are up.', finish_reason: 'stop' });
    host.frame(channel, 4, { type: 'closed' });
    return null;
  });
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <AuditorPage />
    </QueryClientProvider>,
  );
  await screen.findByText('No chats yet.');
  fireEvent.change(screen.getByLabelText('Attach files'), {
    target: { files: [new File(['a,b\n1,2\n'], 'bank.csv', { type: 'text/csv' })] },
  });
  await within(await screen.findByRole('list', { name: 'Attached files' })).findByText(/bank\.csv/);
  const box = screen.getByRole('textbox', { name: 'Ask VaspAuditor' });
  fireEvent.change(box, { target: { value: 'How are sales?' } });
  fireEvent.keyDown(box, { key: 'Enter' });
  await screen.findByText('Sales are up.');
  const request = host.callsOf('auditor_chat_send')[0].args!.request as Record<string, unknown>;
  expect([request.conversationId, request.message, request.attachmentIds]).toEqual([null, 'How are sales?', ['att-1']]);
  expect(Object.keys(useAuditorChats.getState().chats)).toEqual(['1:page:conv-7']);
  expect(screen.queryByRole('list', { name: 'Attached files' })).toBeNull();
  await waitFor(() => expect(screen.getByRole('heading', { name: 'Sales this quarter' })).toBeTruthy());
  const item = await screen.findByRole('button', { name: /Sales this quarter/ });
  // The named chat is the list's current one, and the answer in hand is not read again.
  await waitFor(() => expect(item.getAttribute('aria-current')).toBe('true'));
  expect(host.callsOf('auditor_conv_get')).toEqual([]);
  expect(within(screen.getByRole('log', { name: 'VaspAuditor chat' })).getByText('Sales are up.')).toBeTruthy();
});

test('the open chat is renamed with its title trimmed and pinned, and the list is read again after each', async () => {
  const listed = [{ id: 'conv-7', title: 'Sales this quarter', last_message_preview: null, is_pinned: false }];
  host.on('auditor_conv_list', { reply: { items: listed, total: 1 } });
  host.on('auditor_conv_get', {
    reply: { conversation: { id: 'conv-7', title: 'Sales this quarter' }, messages: [], total: 0, pending_card: null },
  });
  host.on('auditor_conv_rename', { reply: null });
  host.on('auditor_conv_pin', { reply: null });
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <AuditorPage />
    </QueryClientProvider>,
  );
  fireEvent.click(await screen.findByRole('button', { name: /Sales this quarter/ }));
  await screen.findByRole('heading', { name: 'Sales this quarter' });
  fireEvent.click(screen.getByRole('button', { name: 'Rename' }));
  const field = screen.getByRole('textbox', { name: 'Chat title' });
  fireEvent.change(field, { target: { value: '   ' } });
  expect(screen.getByRole('button', { name: 'Save' })).toHaveProperty('disabled', true);
  fireEvent.change(field, { target: { value: '  Q3 sales  ' } });
  fireEvent.click(screen.getByRole('button', { name: 'Save' }));
  await screen.findByRole('heading', { name: 'Q3 sales' });
  fireEvent.click(screen.getByRole('button', { name: 'Pin' }));
  await waitFor(() => expect(host.callsOf('auditor_conv_pin')).toHaveLength(1));
  expect(host.callsOf('auditor_conv_rename').map((c) => c.args)).toEqual([{ companyId: 1, conversationId: 'conv-7', title: 'Q3 sales' }]);
  expect(host.callsOf('auditor_conv_pin')[0].args).toEqual({ companyId: 1, conversationId: 'conv-7', pinned: true });
  await waitFor(() => expect(host.callsOf('auditor_conv_list').length).toBeGreaterThanOrEqual(3));
});
