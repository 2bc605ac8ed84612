import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { appError, installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { sweepCompany, useAuditorChats } from './chat/auditorSession';
import { AuditorPage } from './AuditorPage';
import { forgetLastChat, lastChatOf, rememberLastChat } from './chatLists';
import { useAuditorUi } from './auditorUi';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  sweepCompany(null);
  forgetLastChat(1);
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles', gst: '27AAPFU0939F1ZV' } });
});
afterEach(() => {
  cleanup();
  useAuditorUi.getState().noteCompany(null);
});

type Conv = { id: string; title: string | null; is_pinned?: boolean; last_message_preview?: string | null };

/** The chat lists as the service answers them: the pinned chats and the others, by filter. */
function lists(read: () => Conv[]) {
  return (args: Record<string, unknown> | undefined) => {
    const f = (args?.filter ?? {}) as { pinned?: boolean | null };
    const items = read().filter((c) => f.pinned == null || !!c.is_pinned === f.pinned);
    return { items, total: items.length };
  };
}

function renderPage() {
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <AuditorPage />
    </QueryClientProvider>,
  );
}

/** A turn the service answers with one text, its frames sent as the call comes in. */
function answers(text: string, conversationId = 'conv-7') {
  return (args: Record<string, unknown> | undefined) => {
    const channel = Number(String(args?.onFrame).split(':')[1]);
    host.frame(channel, 0, { type: 'done', conversation_id: conversationId, message_id: `m-${text.length}`, content: text });
    host.frame(channel, 1, { type: 'closed' });
    return null;
  };
}

test('a new chat sends its attached files, streams its answer and moves to the id the server named', async () => {
  const listed = [{ id: 'conv-7', title: 'Sales this quarter', last_message_preview: 'Sales are up.' }];
  let named = false;
  host.on(
    'auditor_conv_list',
    lists(() => (named ? listed : [])),
  );
  host.on('auditor_attach_list', { reply: [] });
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
    named = true;
    return null;
  });
  renderPage();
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
  host.on(
    'auditor_conv_list',
    lists(() => listed),
  );
  host.on('auditor_attach_list', { reply: [] });
  host.on('auditor_conv_get', {
    reply: { conversation: { id: 'conv-7', title: 'Sales this quarter' }, messages: [], total: 0, pending_card: null },
  });
  host.on('auditor_conv_rename', { reply: null });
  host.on('auditor_conv_pin', { reply: null });
  renderPage();
  fireEvent.click(await screen.findByRole('button', { name: /Sales this quarter/ }));
  await screen.findByRole('heading', { name: 'Sales this quarter' });
  fireEvent.click(screen.getByRole('button', { name: 'Rename' }));
  const field = screen.getByRole('textbox', { name: 'Chat title' });
  fireEvent.change(field, { target: { value: '   ' } });
  expect(screen.getByRole('button', { name: 'Save' })).toHaveProperty('disabled', true);
  fireEvent.change(field, { target: { value: '  Q3 sales  ' } });
  fireEvent.click(screen.getByRole('button', { name: 'Save' }));
  await screen.findByRole('heading', { name: 'Q3 sales' });
  // The title is renamed on screen as soon as the service agrees; the chat's actions come back
  // in place of the form a render later.
  fireEvent.click(await screen.findByRole('button', { name: 'Pin' }));
  await waitFor(() => expect(host.callsOf('auditor_conv_pin')).toHaveLength(1));
  expect(host.callsOf('auditor_conv_rename').map((c) => c.args)).toEqual([{ companyId: 1, conversationId: 'conv-7', title: 'Q3 sales' }]);
  expect(host.callsOf('auditor_conv_pin')[0].args).toEqual({ companyId: 1, conversationId: 'conv-7', pinned: true });
  // Both lists at first, and both again after each of the two actions.
  await waitFor(() => expect(host.callsOf('auditor_conv_list').length).toBeGreaterThanOrEqual(6));
  expect(
    host
      .callsOf('auditor_conv_list')
      .slice(0, 2)
      .map((c) => c.args!.filter),
  ).toEqual(
    expect.arrayContaining([
      { channel: 'web', archived: false, pinned: true, limit: 50 },
      { channel: 'web', archived: false, pinned: false, limit: 15 },
    ]),
  );
});

test('a chat deleted from the sidebar is asked about first and then forgotten; one archived is sent as archived', async () => {
  let listed: Conv[] = [
    { id: 'conv-7', title: 'Sales this quarter', is_pinned: true },
    { id: 'conv-8', title: 'Rent', is_pinned: false },
  ];
  host.on(
    'auditor_conv_list',
    lists(() => listed),
  );
  host.on('auditor_attach_list', { reply: [] });
  host.on('auditor_conv_get', (args) => ({
    conversation: { id: args!.conversationId, title: args!.conversationId === 'conv-7' ? 'Sales this quarter' : 'Rent' },
    messages: [{ id: 'm1', role: 'assistant', kind: 'chat', content: 'Saved answer.' }],
    total: 1,
    pending_card: null,
  }));
  host.on('auditor_conv_delete', () => {
    listed = listed.filter((c) => c.id !== 'conv-7');
    return null;
  });
  host.on('auditor_conv_archive', { reply: null });
  renderPage();
  const pinned = await screen.findByRole('region', { name: 'Pinned chats' });
  fireEvent.click(within(pinned).getByRole('button', { name: /Sales this quarter/ }));
  await screen.findByText('Saved answer.');
  expect(Object.keys(useAuditorChats.getState().chats)).toContain('1:page:conv-7');
  fireEvent.click(within(pinned).getByRole('button', { name: 'Delete' }));
  const ask = await screen.findByRole('dialog', { name: 'Delete this chat?' });
  expect(host.callsOf('auditor_conv_delete')).toEqual([]);
  fireEvent.click(within(ask).getByRole('button', { name: 'Delete' }));
  await waitFor(() => expect(screen.queryByRole('region', { name: 'Pinned chats' })).toBeNull());
  expect(host.callsOf('auditor_conv_delete')[0].args).toEqual({ companyId: 1, conversationId: 'conv-7' });
  expect(Object.keys(useAuditorChats.getState().chats)).not.toContain('1:page:conv-7');
  // The deleted chat was open: the page is on a new chat now.
  await screen.findByRole('heading', { name: 'New chat' });
  fireEvent.click(within(screen.getByRole('region', { name: 'Recent chats' })).getByRole('button', { name: /Rent/ }));
  fireEvent.click(await screen.findByRole('button', { name: 'Archive' }));
  await waitFor(() => expect(host.callsOf('auditor_conv_archive')).toHaveLength(1));
  expect(host.callsOf('auditor_conv_archive')[0].args).toEqual({ companyId: 1, conversationId: 'conv-8', archived: true });
});

test('the table of every chat pages by its size, and two chosen chats are deleted at once and forgotten', async () => {
  const many: Conv[] = Array.from({ length: 35 }, (_, i) => ({ id: `c-${i}`, title: `Chat ${i}` }));
  host.on('auditor_conv_list', (args) => {
    const f = args!.filter as { limit?: number; offset?: number; pinned?: boolean | null };
    if (f.pinned != null) return { items: [], total: 0 };
    const from = f.offset ?? 0;
    return { items: many.slice(from, from + (f.limit ?? 30)), total: many.length };
  });
  host.on('auditor_conv_summary', {
    reply: { web: { active: 35, archived: 2 }, whatsapp: { active: 0, archived: 0, numbers: [] } },
  });
  host.on('auditor_conv_bulk', (args) => ({
    affected_ids: (args!.request as { ids: string[] }).ids,
    not_found: [],
    skipped: [],
  }));
  useAuditorChats.getState().patch('1:page:c-31', { conversationId: 'c-31' }, true);
  renderPage();
  fireEvent.click(await screen.findByRole('button', { name: 'All chats' }));
  const table = await screen.findByRole('table', { name: 'Chats' });
  await within(table).findByText('Chat 29');
  expect(within(table).queryByText('Chat 30')).toBeNull();
  await screen.findByRole('radio', { name: 'Archived (2)' });
  screen.getByText('Page 1 of 2');
  fireEvent.click(screen.getByRole('button', { name: 'Next' }));
  await within(table).findByText('Chat 34');
  const last = host.callsOf('auditor_conv_list').at(-1)!.args!.filter;
  expect(last).toMatchObject({ channel: 'web', archived: false, limit: 30, offset: 30, sort: '-updated_at' });
  fireEvent.click(screen.getByRole('checkbox', { name: 'Choose Chat 31' }));
  fireEvent.click(screen.getByRole('checkbox', { name: 'Choose Chat 33' }));
  fireEvent.click(within(screen.getByRole('toolbar', { name: 'Chosen chats' })).getByRole('button', { name: 'Delete' }));
  fireEvent.click(within(await screen.findByRole('dialog', { name: 'Delete 2 chats?' })).getByRole('button', { name: 'Delete' }));
  await waitFor(() => expect(host.callsOf('auditor_conv_bulk')).toHaveLength(1));
  expect(host.callsOf('auditor_conv_bulk')[0].args!.request).toEqual({ action: 'delete', ids: ['c-31', 'c-33'] });
  await waitFor(() => expect(useAuditorChats.getState().chats['1:page:c-31']).toBeUndefined());
});

test('a record picked after an at sign and one typed are both sent as mentions, the text as typed', async () => {
  host.on(
    'auditor_conv_list',
    lists(() => []),
  );
  host.on('auditor_attach_list', { reply: [] });
  const acme = {
    kind: 'party',
    id: 'acme-traders',
    label: 'Acme',
    slug: null,
    party: null,
    date: null,
    amount: null,
    currency: null,
    gstin: '29ABCDE1234F1Z5',
  };
  const sales = {
    kind: 'ledger',
    id: 11,
    label: 'Sales',
    slug: 'sales',
    party: null,
    date: null,
    amount: null,
    currency: null,
    gstin: null,
  };
  host.on('mentions_search', { reply: [{ kind: 'party', items: [acme] }] });
  host.on('mentions_resolve', { reply: [[sales]] });
  host.on('auditor_chat_send', answers('Looked at Acme and Sales.'));
  renderPage();
  await screen.findByText('No chats yet.');
  const box = screen.getByRole('textbox', { name: 'Ask VaspAuditor' }) as HTMLTextAreaElement;
  fireEvent.change(box, { target: { value: 'Compare @ac', selectionStart: 11 } });
  const option = await screen.findByRole('option', { name: /Acme/ });
  expect(host.callsOf('mentions_search')[0].args).toEqual({ companyId: 1, term: 'ac' });
  fireEvent.click(option);
  expect(box.value).toBe('Compare @Acme ');
  within(screen.getByRole('list', { name: 'Mentioned records' })).getByText('@Acme');
  fireEvent.change(box, { target: { value: 'Compare @Acme with @Sales', selectionStart: 25 } });
  fireEvent.keyDown(box, { key: 'Escape' });
  fireEvent.click(screen.getByRole('button', { name: 'Send' }));
  await screen.findByText('Looked at Acme and Sales.');
  expect(host.callsOf('mentions_resolve')[0].args).toEqual({ companyId: 1, labels: ['Sales'] });
  const request = host.callsOf('auditor_chat_send')[0].args!.request as Record<string, unknown>;
  expect([request.message, request.mentions]).toEqual([
    'Compare @Acme with @Sales',
    [
      { kind: 'party', id: 'acme-traders', label: 'Acme', slug: null },
      { kind: 'ledger', id: '11', label: 'Sales', slug: 'sales' },
    ],
  ]);
});

test("once a chat's sent files are read, one follow-up turn names their uploads; unsent words wait in each chat", async () => {
  host.on(
    'auditor_conv_list',
    lists(() => [
      { id: 'conv-7', title: 'Statements' },
      { id: 'conv-8', title: 'Rent' },
    ]),
  );
  host.on('auditor_conv_get', (args) => ({
    conversation: { id: args!.conversationId, title: 'A chat' },
    messages: [],
    total: 0,
    pending_card: null,
  }));
  const file = { id: 'att-1', state: 'sent', file_name: 'bank.csv', conversation_id: 'conv-7', vasp_upload_id: 9001 };
  // The service reads the file while the typed turn runs; the follow-up turn settles it.
  let turns = 0;
  host.on('auditor_attach_list', () => [
    turns === 0
      ? { ...file, awaiting_followup: false, outcome: 'processing' }
      : { ...file, awaiting_followup: turns === 1, outcome: 'other_document' },
  ]);
  const typed = answers('I read bank.csv.');
  const followed = answers('Noted.');
  host.on('auditor_chat_send', (args) => (++turns === 1 ? typed(args) : followed(args)));
  renderPage();
  fireEvent.click(await screen.findByRole('button', { name: /Statements/ }));
  const box = await screen.findByRole('textbox', { name: 'Ask VaspAuditor' });
  fireEvent.change(box, { target: { value: 'Is it all there?' } });
  fireEvent.keyDown(box, { key: 'Enter' });
  await screen.findByText('I read bank.csv.');
  await waitFor(() => expect(host.callsOf('auditor_chat_send')).toHaveLength(2));
  const [first, followUp] = host.callsOf('auditor_chat_send').map((c) => c.args!.request as Record<string, unknown>);
  expect(first.event ?? null).toBeNull();
  expect([followUp.conversationId, followUp.message, followUp.event]).toEqual(['conv-7', '', { vaspUploadIds: [9001] }]);
  await screen.findByText('Noted.');
  // Words typed in one chat wait there while another is open.
  fireEvent.change(screen.getByRole('textbox', { name: 'Ask VaspAuditor' }), { target: { value: 'half a thought' } });
  fireEvent.click(screen.getByRole('button', { name: /Rent/ }));
  await waitFor(() => expect((screen.getByRole('textbox', { name: 'Ask VaspAuditor' }) as HTMLTextAreaElement).value).toBe(''));
  fireEvent.click(screen.getByRole('button', { name: /Statements/ }));
  await waitFor(() =>
    expect((screen.getByRole('textbox', { name: 'Ask VaspAuditor' }) as HTMLTextAreaElement).value).toBe('half a thought'),
  );
  expect(host.callsOf('auditor_chat_send')).toHaveLength(2);
});

test('the chat open when the page was left opens again; one the service no longer has is forgotten, one it could not check is kept', async () => {
  host.on(
    'auditor_conv_list',
    lists(() => [{ id: 'conv-7', title: 'Sales this quarter' }]),
  );
  host.on('auditor_attach_list', { reply: [] });
  host.on('auditor_conv_get', (args) => ({
    conversation: { id: args!.conversationId, title: 'Sales this quarter' },
    messages: [],
    total: 0,
    pending_card: null,
  }));
  renderPage();
  fireEvent.click(await screen.findByRole('button', { name: /Sales this quarter/ }));
  await screen.findByRole('heading', { name: 'Sales this quarter' });
  cleanup();
  renderPage();
  await screen.findByRole('heading', { name: 'Sales this quarter' });
  expect(host.callsOf('auditor_conv_get').map((c) => c.args!.limit)).toContain(1);
  cleanup();
  const cases: Array<[string, unknown, string | null]> = [
    ['a chat the service no longer has', appError('invalid_input', 'QX-AUDITOR-NOT-FOUND', 'Gone.'), null],
    ['a chat of another user', appError('invalid_input', 'QX-AUDITOR-FORBIDDEN', 'No.'), null],
    ['the service out of reach', appError('cloud_unavailable', 'QX-AUDITOR-NET-001'), 'conv-7'],
  ];
  for (const [name, failure, kept] of cases) {
    rememberLastChat(1, 'conv-7');
    host.on('auditor_conv_get', { reject: failure });
    const before = host.callsOf('auditor_conv_get').length;
    renderPage();
    await waitFor(() => expect(host.callsOf('auditor_conv_get').length, name).toBe(before + 1));
    await waitFor(() => expect(lastChatOf(1), name).toBe(kept));
    expect(screen.getByRole('heading', { name: 'New chat' }), name).toBeTruthy();
    cleanup();
  }
});

test('a chat opened shows the drafts waiting in its box; a draft the service would not take off comes back', async () => {
  host.on(
    'auditor_conv_list',
    lists(() => [{ id: 'conv-7', title: 'Statements' }]),
  );
  host.on('auditor_conv_get', {
    reply: { conversation: { id: 'conv-7', title: 'Statements' }, messages: [], total: 0, pending_card: null },
  });
  host.on('auditor_attach_list', {
    reply: [
      { id: 'att-9', state: 'draft', file_name: 'notes.txt', conversation_id: 'conv-7' },
      { id: 'att-1', state: 'sent', file_name: 'bank.csv', conversation_id: 'conv-7' },
    ],
  });
  host.on('auditor_attach_remove', { reject: appError('cloud_unavailable', 'QX-AUDITOR-NET-001') });
  renderPage();
  fireEvent.click(await screen.findByRole('button', { name: /Statements/ }));
  const box = await screen.findByRole('list', { name: 'Attached files' });
  await within(box).findByText(/notes\.txt/);
  expect(within(box).queryByText(/bank\.csv/)).toBeNull();
  expect(host.callsOf('auditor_attach_list').at(-1)!.args).toEqual({ companyId: 1, inBox: { conversationId: 'conv-7' } });
  const reads = host.callsOf('auditor_attach_list').length;
  fireEvent.click(within(box).getByRole('button', { name: 'Remove notes.txt' }));
  await waitFor(() => expect(host.callsOf('auditor_attach_list').length).toBeGreaterThan(reads));
  await within(await screen.findByRole('list', { name: 'Attached files' })).findByText(/notes\.txt/);
});

test('a file picked in the file dialog goes up from its path with its progress in per cent; without a dialog the file input stands in', async () => {
  host.on(
    'auditor_conv_list',
    lists(() => []),
  );
  host.on('auditor_attach_list', { reply: [] });
  let finish: (v: unknown) => void = () => {};
  host.on('plugin:dialog|open', { reply: ['/home/u/march.csv'] }, { reject: 'no dialog in this window' });
  host.on('auditor_attach_upload', (args) => {
    const channel = Number(String(args?.onProgress).split(':')[1]);
    host.frame(channel, 0, { sent: 0, total: 150000 });
    host.frame(channel, 1, { sent: 65536, total: 150000 });
    return new Promise((done) => (finish = done));
  });
  renderPage();
  await screen.findByText('No chats yet.');
  fireEvent.click(screen.getByRole('button', { name: 'Attach a file' }));
  const going = await screen.findByRole('list', { name: 'Files going up' });
  await within(going).findByText('march.csv · 43%');
  expect(host.callsOf('auditor_attach_upload')[0].args).toMatchObject({ companyId: 1, conversationId: null, path: '/home/u/march.csv' });
  finish({ id: 'att-3', state: 'draft', file_name: 'march.csv', conversation_id: null });
  await within(await screen.findByRole('list', { name: 'Attached files' })).findByText(/march\.csv/);
  expect(screen.queryByRole('list', { name: 'Files going up' })).toBeNull();
  const clicked = vi.spyOn(HTMLInputElement.prototype, 'click').mockImplementation(() => {});
  fireEvent.click(screen.getByRole('button', { name: 'Attach a file' }));
  await waitFor(() => expect(clicked).toHaveBeenCalled());
  clicked.mockRestore();
});

test('a file taken off while it goes up is removed on the service once its upload lands, whether or not that removal is taken', async () => {
  host.on(
    'auditor_conv_list',
    lists(() => []),
  );
  host.on('auditor_attach_list', { reply: [] });
  host.on('plugin:dialog|open', { reply: ['/home/u/march.csv', '/home/u/april.csv'] });
  const finish: Record<string, (v: unknown) => void> = {};
  host.on('auditor_attach_upload', (args) => new Promise((done) => (finish[String(args?.path)] = done)));
  host.on('auditor_attach_remove', { reject: appError('cloud_unavailable', 'QX-AUDITOR-NET-001') });
  renderPage();
  await screen.findByText('No chats yet.');
  fireEvent.click(screen.getByRole('button', { name: 'Attach a file' }));
  const going = await screen.findByRole('list', { name: 'Files going up' });
  fireEvent.click(await within(going).findByRole('button', { name: 'Remove march.csv' }));
  expect(screen.queryByRole('list', { name: 'Files going up' })).toBeNull();
  const reads = host.callsOf('auditor_attach_list').length;
  finish['/home/u/march.csv']({ id: 'att-3', state: 'draft', file_name: 'march.csv', conversation_id: null });
  await waitFor(() => expect(host.callsOf('auditor_attach_remove').map((c) => c.args)).toEqual([{ companyId: 1, attachmentId: 'att-3' }]));
  // The next file still goes up and stays; the refused removal is not the user's to see.
  await waitFor(() => expect(finish['/home/u/april.csv']).toBeDefined());
  finish['/home/u/april.csv']({ id: 'att-4', state: 'draft', file_name: 'april.csv', conversation_id: null });
  const box = await screen.findByRole('list', { name: 'Attached files' });
  await within(box).findByText(/april\.csv/);
  expect(within(box).queryByText(/march\.csv/)).toBeNull();
  expect(screen.queryByRole('alert')).toBeNull();
  expect(host.callsOf('auditor_attach_list')).toHaveLength(reads);
});

test('a WhatsApp chat opened from the table is read here and not answered: no box to write in', async () => {
  host.on('auditor_conv_list', (args) => {
    const f = (args?.filter ?? {}) as { channel?: string; pinned?: boolean | null };
    const items =
      f.channel === 'whatsapp'
        ? [{ id: 'wa-1', title: 'From the phone', channel: 'whatsapp', message_count: 2, is_archived: false, is_pinned: false }]
        : [];
    return { items, total: items.length };
  });
  // A summary without its channel counts still draws the table.
  host.on('auditor_conv_summary', { reply: {} });
  host.on('auditor_attach_list', { reply: [] });
  host.on('auditor_conv_get', {
    reply: { conversation: { id: 'wa-1', title: 'From the phone' }, messages: [], total: 0, pending_card: null },
  });
  renderPage();
  expect(await screen.findByRole('textbox', { name: 'Ask VaspAuditor' })).toBeTruthy();
  act(() => useAuditorUi.getState().openChats());
  fireEvent.click(await screen.findByRole('radio', { name: /WhatsApp/ }));
  fireEvent.click(await screen.findByRole('button', { name: 'From the phone' }));
  await screen.findByRole('heading', { name: 'From the phone' });
  expect(useAuditorUi.getState().readOnly).toBe(true);
  expect(screen.getByText('This chat came in on WhatsApp: it is read here and answered there.')).toBeTruthy();
  expect(screen.queryByRole('textbox', { name: 'Ask VaspAuditor' })).toBeNull();
});

test('an answer that paused for a question and went on is one answer: one activity line, one pair of thumbs, one Copy of its whole text', async () => {
  const gst = (step: string, ts: number) => [
    { type: 'agent_start', subagent_id: 'gst', display_name: 'GST', ts },
    { type: 'tool_start', subagent_id: 'gst', tool: 'gst_calculation', step_id: step, seq: 1, ts },
    { type: 'tool_result', subagent_id: 'gst', tool: 'gst_calculation', step_id: step, seq: 2, ts: ts + 1 },
    { type: 'agent_end', subagent_id: 'gst', status: 'completed', ts: ts + 2 },
  ];
  const card = {
    card_id: 'q1',
    kind: 'mcq',
    questions: [
      { question: 'Which quarter?', options: [], allow_custom: true, multiple: false, required: true, answer: 'Q3', answered_reply: 'Q3' },
    ],
    resolved: true,
    skipped: false,
  };
  host.on(
    'auditor_conv_list',
    lists(() => [{ id: 'conv-7', title: 'GST due' }]),
  );
  host.on('auditor_attach_list', { reply: [] });
  host.on('auditor_feedback_submit', { reply: null });
  host.on('auditor_conv_get', {
    reply: {
      conversation: { id: 'conv-7', title: 'GST due' },
      messages: [
        { id: 'u1', role: 'user', kind: 'chat', content: 'How much GST is due?', created_at: null },
        {
          id: 'm1',
          role: 'assistant',
          kind: 'chat',
          content: 'Which quarter?',
          created_at: null,
          blocks: [{ type: 'question', card }],
          activity_events: gst('s1', 10),
          duration_ms: 2000,
        },
        { id: 'u2', role: 'user', kind: 'chat', content: 'Q3', created_at: null },
        { id: 'f1', role: 'user', kind: 'attachment_event', content: '', created_at: null },
        {
          id: 'm2',
          role: 'assistant',
          kind: 'chat',
          content: 'GST of 18,000 is due for Q3.',
          created_at: null,
          activity_events: gst('s2', 20),
          duration_ms: 3000,
        },
      ],
      total: 5,
      pending_card: null,
    },
  });
  renderPage();
  fireEvent.click(await screen.findByRole('button', { name: /GST due/ }));
  const chat = await screen.findByRole('log', { name: 'VaspAuditor chat' });
  await within(chat).findByText('GST of 18,000 is due for Q3.');
  expect(
    within(chat)
      .getAllByText(/Worked for/)
      .map((p) => p.textContent),
  ).toEqual(['Worked for 5s · 1 step · asked you 1 question']);
  expect(within(chat).getAllByRole('button', { name: 'Good answer' })).toHaveLength(1);
  // The file line that came inside the answer is drawn after it, not between its two parts.
  const order = [...chat.querySelectorAll('p, [data-role]')].map((n) => n.textContent ?? '');
  expect(order.findIndex((t) => t.includes('A file was added'))).toBeGreaterThan(order.findIndex((t) => t.includes('GST of 18,000')));
  const writes: string[] = [];
  Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: async (t: string) => void writes.push(t) } });
  host.on('auditor_message_copy_log', { reply: null });
  fireEvent.click(within(chat).getByRole('button', { name: 'Copy' }));
  await waitFor(() => expect(writes).toEqual(['Which quarter?\n\nGST of 18,000 is due for Q3.']));
  expect(host.callsOf('auditor_message_copy_log')[0]?.args?.messageId).toBe('m2');
});
