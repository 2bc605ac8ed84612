import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, expect, test } from 'vitest';
import { appError, installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import { noteCompany } from '../../../shared/agent/draftState';
import { sweepCompany } from './auditorSession';
import { AuditorDock } from './AuditorDock';

let host: FakeHost;
const conv = {
  id: 'conv-1',
  title: 'File chat',
  message_count: 2,
  created_at: null,
  updated_at: null,
  bound_vasp_upload_id: 41,
  has_pending_card: true,
};
const waiting = {
  card_id: 'q1',
  kind: 'mcq',
  questions: [
    {
      question: 'Which ledger?',
      options: [
        { value: 'r', label: 'Rent', description: null, recommended: false },
        { value: 'o', label: 'Other', description: null, recommended: false },
      ],
      allow_custom: true,
      multiple: false,
      required: true,
      answer: null,
    },
  ],
  resolved: false,
  skipped: false,
  block: { type: 'mcq', question: 'Which ledger?' },
};

beforeEach(() => {
  host = installFakeHost();
  sweepCompany(null);
  host.on('auditor_status', { reply: { configured: true } });
  host.on('auditor_lane_get', { reply: { conversation_id: 'conv-1' } });
  host.on('auditor_conversations', { reply: [conv] });
  host.on('auditor_conversation', {
    reply: {
      conversation: conv,
      messages: [
        {
          id: 'm1',
          role: 'assistant',
          kind: 'chat',
          content: 'Is this **rent**?',
          created_at: null,
          blocks: [{ type: 'question', card: waiting }],
        },
      ],
      total: 1,
      pending_card: waiting,
      outcomes: [],
    },
  });
});
afterEach(cleanup);

function show(width: number) {
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: width });
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={qc}>
      <AuditorDock companyId={7} file={{ id: 41, name: 'lease-deed.pdf' }} open onOpenChange={() => {}} />
    </QueryClientProvider>,
  );
}

test('beside the file from 900 pixels: its width, no History for one chat, an answered card adds no bubble', async () => {
  host.on('auditor_chat_send', (args) => {
    const channel = Number(String(args?.onFrame).split(':')[1]);
    host.frame(channel, 0, { type: 'content', delta: 'Booked under Rent.' });
    host.frame(channel, 1, { type: 'done', conversation_id: 'conv-1', message_id: 'm3', content: 'Booked under Rent.' });
    host.frame(channel, 2, { type: 'closed' });
    return null;
  });
  const { container } = show(1280);
  const panel = await screen.findByRole('region', { name: 'VaspAuditor' });
  expect(container.querySelector('[data-dock-width]')?.getAttribute('data-dock-width')).toBe('440');
  const card = await within(panel).findByRole('group', { name: 'Question' });
  expect(within(card).queryByText('Other')).toBeNull(); // the free-text box says that
  expect(within(panel).getByRole('textbox', { name: 'Answer or skip the question above' })).toHaveProperty('disabled', true);
  expect(within(panel).queryByRole('button', { name: 'History' })).toBeNull();
  fireEvent.click(within(card).getByLabelText('Rent'));
  fireEvent.click(within(card).getByRole('button', { name: 'Send answer' }));
  await within(panel).findByText('Booked under Rent.');
  const sent = host.callsOf('auditor_chat_send')[0].args!.request as Record<string, unknown>;
  expect([sent.message, sent.pendingDockedCardId, sent.resolvedBlock]).toEqual([
    'Rent',
    'q1',
    { type: 'mcq', question: 'Which ledger?', answered: true, answeredLabels: ['Rent'], answeredReply: 'Rent' },
  ]);
  expect(container.querySelectorAll('[data-role="user"]')).toHaveLength(0);
  expect(within(panel).getByText(/Answered/)).toBeTruthy();
});

test('a narrower window shows the panel in a drawer; a turn in use offers Try again with the words', async () => {
  host.on('auditor_conversation', {
    reply: { conversation: { ...conv, has_pending_card: false }, messages: [], total: 0, pending_card: null, outcomes: [] },
  });
  host.on('auditor_chat_send', { reject: appError('invalid_input', 'QX-AUDITOR-TURN-IN-USE') });
  show(899);
  const drawer = await screen.findByRole('dialog', { name: 'VaspAuditor' });
  const box = await within(drawer).findByRole('textbox', { name: 'Ask about this file, or tell VaspAuditor what to record' });
  fireEvent.change(box, { target: { value: 'What is the rent?' } });
  fireEvent.keyDown(box, { key: 'Enter' });
  await within(drawer).findByText(/VaspAuditor is still working on your last message\. Wait a moment, then try again\./);
  expect(within(drawer).getByRole('button', { name: /Try again/ })).toBeTruthy();
});

test('unsent words wait in the box of their chat: back when the dock opens again, gone with the company', async () => {
  host.on('auditor_conversation', {
    reply: { conversation: { ...conv, has_pending_card: false }, messages: [], total: 0, pending_card: null, outcomes: [] },
  });
  const label = { name: 'Ask about this file, or tell VaspAuditor what to record' };
  show(1280);
  // A user types once the chat is read and its box takes words: words put in before (the box
  // is drawn before the read, and disabled while it runs) would wait under a chat not yet known.
  await screen.findByRole('textbox', label);
  await waitFor(() => {
    expect(screen.queryByLabelText('Loading the chat')).toBeNull();
    expect((screen.getByRole('textbox', label) as HTMLTextAreaElement).disabled).toBe(false);
  });
  fireEvent.change(screen.getByRole('textbox', label), { target: { value: 'Is the deposit refundable?' } });
  cleanup();
  show(1280);
  // The words come back once the chat's conversation is read (the box is drawn before it).
  await screen.findByRole('textbox', label);
  await waitFor(() => expect((screen.getByRole('textbox', label) as HTMLTextAreaElement).value).toBe('Is the deposit refundable?'));
  cleanup();
  noteCompany(8); // the panel showed another company since
  show(1280);
  expect(((await screen.findByRole('textbox', label)) as HTMLTextAreaElement).value).toBe('');
});

const q3 = (question: string) => ({
  question,
  options: [
    { value: 'y', label: 'Yes', description: null, recommended: false },
    { value: 'n', label: 'No', description: null, recommended: false },
  ],
  allow_custom: true,
  multiple: false,
  required: true,
  answer: null,
});
function readWith(card: Record<string, unknown> | null, extra: unknown[] = []) {
  return {
    conversation: { ...conv, has_pending_card: card != null },
    messages: [
      {
        id: 'm1',
        role: 'assistant',
        kind: 'chat',
        content: 'A few things first.',
        created_at: null,
        blocks: card ? [{ type: 'question', card }] : [],
      },
      ...extra,
    ],
    total: 1 + extra.length,
    pending_card: card,
    outcomes: [],
  };
}

test('a batch of three with the second unanswered says so on its last page and sends nothing; Enter in the typed answer sends', async () => {
  const batch = {
    card_id: 'b1',
    kind: 'mcq_batch',
    questions: [q3('Is it rent?'), q3('Is GST charged?'), q3('Is there a deposit?')],
    resolved: false,
    skipped: false,
    block: { type: 'mcq_batch', questions: [{}, {}, {}] },
  };
  host.on('auditor_conversation', { reply: readWith(batch) });
  host.on('auditor_chat_send', (args) => {
    const channel = Number(String(args?.onFrame).split(':')[1]);
    host.frame(channel, 0, { type: 'done', conversation_id: 'conv-1', message_id: 'm3', content: 'Noted.' });
    host.frame(channel, 1, { type: 'closed' });
    return null;
  });
  show(1280);
  const card = await screen.findByRole('group', { name: 'Question' });
  expect(within(card).getByText('1 of 3')).toBeTruthy();
  fireEvent.click(within(card).getByLabelText('Yes'));
  fireEvent.click(within(card).getByRole('button', { name: 'Next' }));
  fireEvent.click(within(card).getByRole('button', { name: 'Next' })); // the second left unanswered
  expect(within(card).getByText('3 of 3')).toBeTruthy();
  fireEvent.click(within(card).getByLabelText('No'));
  expect(within(card).getByText('Answer all 3 questions to send.')).toBeTruthy();
  fireEvent.click(within(card).getByRole('button', { name: 'Send answers' }));
  expect(host.callsOf('auditor_chat_send')).toHaveLength(0);
  fireEvent.click(within(card).getByRole('button', { name: 'Back' }));
  expect(within(card).getByText('2 of 3')).toBeTruthy();
  const own = within(card).getByRole('textbox', { name: 'Or type your own answer' });
  fireEvent.change(own, { target: { value: 'Only on the maintenance' } });
  fireEvent.keyDown(own, { key: 'Enter' }); // Next, as the last button does
  expect(within(card).getByText('3 of 3')).toBeTruthy();
  expect(within(card).queryByText('Answer all 3 questions to send.')).toBeNull();
  fireEvent.keyDown(within(card).getByRole('textbox', { name: 'Or type your own answer' }), { key: 'Enter' });
  await screen.findByText('Noted.');
  const sent = host.callsOf('auditor_chat_send')[0].args!.request as Record<string, unknown>;
  expect(sent.message).toBe('1. Is it rent?: Yes\n2. Is GST charged?: Only on the maintenance\n3. Is there a deposit?: No');
});

test('Try again after a turn in use reads the chat first and then sends the same words again', async () => {
  host.on('auditor_conversation', { reply: readWith(null) });
  host.on('auditor_chat_send', { reject: appError('invalid_input', 'QX-AUDITOR-TURN-IN-USE') }, (args) => {
    const channel = Number(String(args?.onFrame).split(':')[1]);
    host.frame(channel, 0, { type: 'done', conversation_id: 'conv-1', message_id: 'm3', content: 'The rent is 40,000.' });
    host.frame(channel, 1, { type: 'closed' });
    return null;
  });
  show(1280);
  const box = await screen.findByRole('textbox', { name: 'Ask about this file, or tell VaspAuditor what to record' });
  await waitFor(() => expect((box as HTMLTextAreaElement).disabled).toBe(false));
  fireEvent.change(box, { target: { value: 'What is the rent?' } });
  fireEvent.keyDown(box, { key: 'Enter' });
  const again = await screen.findByRole('button', { name: /Try again/ });
  const readsBefore = host.callsOf('auditor_conversation').length;
  fireEvent.click(again);
  await screen.findByText('The rent is 40,000.');
  expect(host.callsOf('auditor_conversation').length).toBe(readsBefore + 1);
  const sends = host.callsOf('auditor_chat_send').map((c) => (c.args!.request as Record<string, unknown>).message);
  expect(sends).toEqual(['What is the rent?', 'What is the rent?']);
  // The retry is the same question: one bubble of it, not two.
  expect(screen.getAllByText('What is the rent?')).toHaveLength(1);
});

test('closing the dock during a turn does not stop it; opening the file again shows the finished reply', async () => {
  host.on('auditor_conversation', { reply: readWith(null) });
  host.on('auditor_chat_stop', { reply: 'stopping' });
  let channel = 0;
  host.on('auditor_chat_send', (args) => {
    channel = Number(String(args?.onFrame).split(':')[1]);
    host.frame(channel, 0, { type: 'content', delta: 'Reading the lease' });
    return new Promise(() => {});
  });
  show(1280);
  const box = await screen.findByRole('textbox', { name: 'Ask about this file, or tell VaspAuditor what to record' });
  await waitFor(() => expect((box as HTMLTextAreaElement).disabled).toBe(false));
  fireEvent.change(box, { target: { value: 'When does the lease end?' } });
  fireEvent.keyDown(box, { key: 'Enter' });
  await screen.findByText('Reading the lease');
  cleanup();
  host.frame(channel, 1, { type: 'done', conversation_id: 'conv-1', message_id: 'm3', content: 'It ends in March 2027.' });
  host.frame(channel, 2, { type: 'closed' });
  show(1280);
  await screen.findByText('It ends in March 2027.');
  expect(host.callsOf('auditor_chat_stop')).toHaveLength(0);
});

test('the box takes the focus once the chat is read; a chip waits for the question; the name is shortened in its middle', async () => {
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: 1280 });
  const name = 'rent-agreement-for-the-office-at-andheri-east-2026.pdf';
  const dock = (prefill: { text: string; nonce: number } | null, used: () => void = () => {}) => (
    <QueryClientProvider client={qc}>
      <AuditorDock companyId={7} file={{ id: 41, name }} open onOpenChange={() => {}} prefill={prefill} onPrefillUsed={used} />
    </QueryClientProvider>
  );
  let used = 0;
  const { rerender } = render(dock(null));
  const panel = await screen.findByRole('region', { name: 'VaspAuditor' });
  await within(panel).findByRole('group', { name: 'Question' });
  expect(within(panel).getByRole('group', { name })).toBeTruthy(); // head and tail drawn apart
  rerender(dock({ text: 'Record the deposit', nonce: 1 }, () => (used += 1)));
  await within(panel).findByText('Answer or skip the question first.');
  expect(used).toBe(1);
  expect((within(panel).getByRole('textbox', { name: 'Answer or skip the question above' }) as HTMLTextAreaElement).value).toBe('');
  cleanup();

  sweepCompany(null); // a first open of the file: nothing read yet
  host.on('auditor_conversation', { reply: readWith(null) });
  render(dock(null));
  const box = await screen.findByRole('textbox', { name: 'Ask about this file, or tell VaspAuditor what to record' });
  await waitFor(() => expect(document.activeElement).toBe(box));
});

test("History lists the file's own chats with their last update in the kit's date and time; picking one reads it", async () => {
  const older = { ...conv, id: 'conv-0', title: 'Deposit', updated_at: '2026-11-05T10:14:00' };
  const elsewhere = { ...conv, id: 'conv-9', title: 'Another file', bound_vasp_upload_id: 99 };
  host.on('auditor_conversations', { reply: [conv, older, elsewhere] });
  host.on('auditor_conversation', { reply: readWith(null) });
  show(1280);
  const panel = await screen.findByRole('region', { name: 'VaspAuditor' });
  fireEvent.click(await within(panel).findByRole('button', { name: 'History' }));
  const menu = await screen.findByRole('dialog', { name: 'Chat history' });
  const pick = await within(menu).findByRole('button', { name: /Deposit/ });
  expect(pick.textContent).toContain('05 Nov 2026, 10:14 AM');
  expect(within(menu).queryByText('Another file')).toBeNull();
  fireEvent.click(pick);
  await waitFor(() => expect(host.callsOf('auditor_conversation').at(-1)?.args?.conversationId).toBe('conv-0'));
});

test('a saved 700 is drawn at 480 in a 1000-pixel window; End, the arrow away from the dock and a double click on the divider', async () => {
  localStorage.setItem('qx.auditor.dock-width', '700');
  const { container } = show(1000);
  const divider = await screen.findByRole('separator', { name: 'Resize the VaspAuditor panel' });
  const width = () => container.querySelector('[data-dock-width]')?.getAttribute('data-dock-width');
  expect(width()).toBe('480');
  fireEvent.keyDown(divider, { key: 'End' });
  expect([width(), localStorage.getItem('qx.auditor.dock-width')]).toEqual(['320', '320']);
  fireEvent.keyDown(divider, { key: 'ArrowLeft' });
  expect(width()).toBe('344');
  fireEvent.doubleClick(divider);
  expect([width(), localStorage.getItem('qx.auditor.dock-width')]).toEqual(['360', null]);
});

test('Escape in the dock closes it, but with the History menu open it closes only the menu', async () => {
  host.on('auditor_conversations', { reply: [conv, { ...conv, id: 'conv-0', title: 'Deposit' }] });
  host.on('auditor_conversation', { reply: readWith(null) });
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: 1280 });
  const closes: boolean[] = [];
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <AuditorDock companyId={7} file={{ id: 41, name: 'lease-deed.pdf' }} open onOpenChange={(o) => closes.push(o)} />
    </QueryClientProvider>,
  );
  const panel = await screen.findByRole('region', { name: 'VaspAuditor' });
  fireEvent.click(await within(panel).findByRole('button', { name: 'History' }));
  const search = await screen.findByRole('textbox', { name: 'Search chats' });
  fireEvent.keyDown(search, { key: 'Escape' });
  await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Chat history' })).toBeNull());
  expect(closes).toEqual([]);
  fireEvent.keyDown(within(panel).getByRole('textbox', { name: 'Ask about this file, or tell VaspAuditor what to record' }), {
    key: 'Escape',
  });
  expect(closes).toEqual([false]);
});
