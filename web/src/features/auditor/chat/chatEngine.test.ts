import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { ChatFrame } from '../../../shared/lib/auditorRecords';
import { appError, installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import { currentKeyOf, loadChat, registerHost, runTurn, stopTurn, submitFeedback, sweepCompany, useAuditorChats } from './auditorSession';
import { resetUserState } from '../../../shared/lib/userChange';
import { applyFrame, chatKey, emptyChat, rebuildChat, WORDS, type Chat, type ChatScope } from './chatModel';

const lane: ChatScope = { kind: 'lane', companyId: 7, uploadId: 41 };
const laneKey = chatKey(lane);
const chat = (key = laneKey): Chat | undefined => useAuditorChats.getState().chats[key];

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  sweepCompany(null);
});
afterEach(() => vi.useRealTimers());

const card = (id: string, over: Record<string, unknown> = {}) => ({
  card_id: id,
  kind: 'mcq',
  questions: [{ question: 'Which month?', options: [], allow_custom: true, multiple: false, required: true, answer: null }],
  resolved: false,
  skipped: false,
  block: { type: 'mcq', question: 'Which month?' },
  ...over,
});

describe('applying a frame', () => {
  const sending: Chat = { ...emptyChat(), phase: 'sending', turnId: 't1', messages: [{ id: 'u1', role: 'user', text: 'Hi', blocks: [] }] };
  const cases: Array<[string, Chat, ChatFrame[], (c: Chat) => unknown, unknown]> = [
    [
      'a first frame turns sending into streaming',
      sending,
      [{ type: 'thinking' }],
      (c) => [c.phase, c.caption, c.gotFrame],
      ['streaming', 'Thinking', true],
    ],
    [
      'content appends to one streaming message and clears the caption',
      sending,
      [
        { type: 'status', text: 'Reading' },
        { type: 'content', delta: 'Sales ' },
        { type: 'content', delta: 'rose.' },
      ],
      (c) => [c.messages.length, c.messages[1].text, c.messages[1].streaming, c.caption],
      [2, 'Sales rose.', true, null],
    ],
    [
      'a tool names what it does; report_status changes no caption',
      sending,
      [
        { type: 'tool_start', tool: 'sql_query' },
        { type: 'tool_start', tool: 'report_status' },
      ],
      (c) => c.caption,
      'Analyzing your data',
    ],
    [
      'a tool of no known name is worded by its kind',
      sending,
      [{ type: 'tool_start', tool: 'ledger_search' }],
      (c) => c.caption,
      'Looking things up',
    ],
    [
      'done replaces the streamed text and takes the ids; the turn id stays for a late title',
      sending,
      [
        { type: 'content', delta: 'Sal' },
        { type: 'done', conversation_id: 'conv-9', message_id: 'm9', content: 'Sales rose.' },
        { type: 'title', title: 'Sales' },
      ],
      (c) => [c.phase, c.messages[1].id, c.messages[1].text, c.messages[1].streaming, c.conversationId, c.turnId, c.title],
      ['idle', 'm9', 'Sales rose.', false, 'conv-9', 't1', 'Sales'],
    ],
    [
      'a blank final text keeps what streamed',
      sending,
      [
        { type: 'content', delta: 'Kept' },
        { type: 'done', conversation_id: 'c', content: '  ' },
      ],
      (c) => c.messages[1].text,
      'Kept',
    ],
    [
      'a question waits unless settled',
      sending,
      [
        { type: 'question', card: card('q1') },
        { type: 'question', card: card('q2', { resolved: true }) },
      ],
      (c) => [c.pendingCard?.card_id, c.messages[1].blocks.length],
      ['q1', 2],
    ],
    [
      'a dropped line shows the check and keeps the turn for the watch',
      sending,
      [{ type: 'dropped' }],
      (c) => [c.dropped, c.notice?.message],
      [true, WORDS.droppedChecking],
    ],
    [
      'a dropped line while stopping only clears the caption',
      { ...sending, stopping: true, caption: 'Stopping' },
      [{ type: 'dropped' }],
      (c) => [c.dropped, c.caption, c.notice],
      [false, null, null],
    ],
    [
      'an error says the server’s words, else the fallback',
      sending,
      [{ type: 'error', code: 'x', message: '' }],
      (c) => c.notice?.message,
      WORDS.sendFailed,
    ],
    [
      'a company change sets the flag and no notice',
      sending,
      [{ type: 'error', code: 'company_changed', message: 'm' }],
      (c) => [c.companyChanged, c.notice],
      [true, null],
    ],
    [
      'closed ends everything and finishes the streaming tail',
      sending,
      [{ type: 'content', delta: 'Half' }, { type: 'closed' }],
      (c) => [c.phase, c.turnId, c.messages[1].streaming],
      ['idle', null, false],
    ],
    ['an unknown frame changes nothing', sending, [{ type: 'mystery' }], (c) => c, sending],
  ];
  test.each(cases)('%s', (_name, start, frames, pick, want) => {
    let c = start;
    for (const f of frames) c = applyFrame(c, f, { page: false, now: 0 });
    expect(pick(c)).toEqual(want);
  });

  test('a page answer keeps its activity, its time and why it stopped', () => {
    let c: Chat = { ...sending, turnStartedAt: 1000 };
    for (const f of [
      { type: 'agent_start', subagent_id: 'a1', display_name: 'GST', seq: 1 },
      { type: 'tool_start', subagent_id: 'a1', tool: 'gst_calculation', step_id: 's1', seq: 2, ts: 10 },
      { type: 'tool_result', subagent_id: 'a1', tool: 'gst_calculation', step_id: 's1', seq: 3, ts: 12 },
      { type: 'done', conversation_id: 'c', content: 'Done.', stopped: true },
    ] as ChatFrame[])
      c = applyFrame(c, f, { page: true, now: 4000 });
    const m = c.messages[1];
    expect([m.durationMs, m.finishReason, m.activity?.phases[0].steps[0].durationMs, c.live]).toEqual([3000, 'stopped', 2000, null]);
  });
});

test('a chat read back folds out the stored echo of an answered card and keeps the waiting card', () => {
  const answered = card('q1', {
    resolved: true,
    block: undefined,
    questions: [{ ...card('q1').questions[0], answer: 'November', answered_reply: 'November' }],
  });
  const c = rebuildChat(
    emptyChat(),
    {
      conversationId: 'conv-1',
      title: 'File chat',
      total: 3,
      pendingCard: card('q2'),
      messages: [
        { id: 'm1', role: 'assistant', content: 'Which month?', blocks: [{ type: 'question', card: answered }] },
        { id: 'm2', role: 'user', content: ' November ' },
        { id: 'm3', role: 'assistant', kind: 'attachment_event', content: 'x' },
      ],
    },
    { page: false, quiet: false },
  );
  expect(c.messages.map((m) => [m.id, m.text, !!m.quiet])).toEqual([
    ['m1', 'Which month?', false],
    ['m3', WORDS.quietFile, true],
  ]);
  expect(c.pendingCard?.card_id).toBe('q2');
});

/** Answers auditor_chat_send by handing its channel to `play`, then replying when `until` settles. */
function sendWith(play: (emit: (f: ChatFrame) => void) => Promise<unknown> | void) {
  return (args: Record<string, unknown> | undefined) => {
    const channel = Number(String(args?.onFrame).split(':')[1]);
    let index = 0;
    const emit = (f: ChatFrame) => host.frame(channel, index++, f);
    return Promise.resolve(play(emit)).then(() => null);
  };
}

describe('a new page chat the server names', () => {
  const conv = (title: string | null) => ({ conversation: { id: 'conv-5', title }, messages: [], total: 0, pending_card: null });
  const cases: Array<[string, ChatScope, ChatFrame[], string | null, unknown[], [string, string | null, number]]> = [
    [
      'done names it without a title: it moves to its key and reads only its title',
      { kind: 'page', companyId: 7, conversationId: null, localId: 'v1' },
      [{ type: 'done', conversation_id: 'conv-5', content: 'Fine.' }],
      'Sales this quarter',
      ['conv-5'],
      ['7:page:conv-5', 'Sales this quarter', 1],
    ],
    [
      'a title frame names and titles it: nothing is read',
      { kind: 'page', companyId: 7, conversationId: null, localId: 'v2' },
      [
        { type: 'title', conversation_id: 'conv-5', title: 'Sales' },
        { type: 'done', conversation_id: 'conv-5', content: 'Fine.' },
      ],
      'Other',
      ['conv-5'],
      ['7:page:conv-5', 'Sales', 0],
    ],
    [
      'the server has no title yet: the header keeps its placeholder',
      { kind: 'page', companyId: 7, conversationId: null, localId: 'v3' },
      [{ type: 'done', conversation_id: 'conv-5', content: 'Fine.' }],
      null,
      ['conv-5'],
      ['7:page:conv-5', null, 1],
    ],
    [
      'a chat that had its id stays where it is',
      { kind: 'page', companyId: 7, conversationId: 'conv-5', localId: 'v4' },
      [{ type: 'done', conversation_id: 'conv-5', content: 'Fine.' }],
      'Sales',
      [],
      ['7:page:conv-5', null, 0],
    ],
  ];
  test.each(cases)('%s', async (_name, scope, frames, serverTitle, heard, [key, title, reads]) => {
    host.on(
      'auditor_chat_send',
      sendWith((emit) => {
        for (const f of frames) emit(f);
        emit({ type: 'closed' });
      }),
    );
    host.on('auditor_conv_get', { reply: conv(serverTitle) });
    const adopted: string[] = [];
    const undo = registerHost(chatKey(scope), { onAdopted: (id) => adopted.push(id) });
    expect(await runTurn(scope, 'How are sales?')).toBe(true);
    await vi.waitFor(() => expect(host.callsOf('auditor_conv_get')).toHaveLength(reads), { timeout: 60_000 });
    await Promise.resolve();
    undo();
    const c = chat(key)!;
    expect([currentKeyOf(scope), adopted, c.conversationId, c.title, c.messages.at(-1)?.text]).toEqual([
      key,
      heard,
      'conv-5',
      title,
      'Fine.',
    ]);
    expect(host.callsOf('auditor_conv_get').map((x) => x.args?.limit)).toEqual(reads ? [1] : []);
  });
});

describe('late answers change nothing', () => {
  test('a frame of a replaced turn, by its turn id', async () => {
    host.on('auditor_lane_open', { reply: { conversation_id: 'conv-1', created: true } });
    let lateEmit: ((f: ChatFrame) => void) | null = null;
    let finishFirst: () => void = () => {};
    host.on(
      'auditor_chat_send',
      sendWith((emit) => {
        lateEmit = emit;
        emit({ type: 'content', delta: 'First.' });
        emit({ type: 'done', conversation_id: 'conv-1', content: 'First.' });
        emit({ type: 'closed' });
        return new Promise<void>((r) => (finishFirst = r));
      }),
      sendWith((emit) => {
        emit({ type: 'content', delta: 'Second' });
        lateEmit!({ type: 'content', delta: ' LATE' });
        emit({ type: 'done', conversation_id: 'conv-1', content: 'Second.' });
        emit({ type: 'closed' });
      }),
    );
    const first = runTurn(lane, 'One');
    await vi.waitFor(() => expect(chat()?.phase).toBe('idle'), { timeout: 60_000 });
    await expect(runTurn(lane, 'Two')).resolves.toBe(true);
    finishFirst();
    await first;
    expect(chat()!.messages.map((m) => m.text)).toEqual(['One', 'First.', 'Two', 'Second.']);
    const turns = host.callsOf('auditor_chat_send').map((c) => (c.args!.request as { turnId: string }).turnId);
    expect(new Set(turns).size).toBe(2);
  });

  test('an older read of the same chat, by its read number', async () => {
    const read = (text: string) => ({
      conversation: {
        id: 'conv-1',
        title: null,
        message_count: 1,
        created_at: null,
        updated_at: null,
        bound_vasp_upload_id: 41,
        has_pending_card: false,
      },
      messages: [{ id: 'm1', role: 'assistant', kind: 'chat', content: text, created_at: null, blocks: [] }],
      total: 1,
      pending_card: null,
      outcomes: [],
    });
    host.on('auditor_conversation', { reply: read('old'), delayMs: 40 }, { reply: read('new') });
    const older = loadChat(lane, 'conv-1');
    const newer = loadChat(lane, 'conv-1');
    await expect(newer).resolves.not.toBeNull();
    await expect(older).resolves.toBeNull();
    expect(chat()!.messages[0].text).toBe('new');
  });

  test('a read and a turn of a company left since: the entry is gone and the turn stopped', async () => {
    host.on('auditor_conversation', { reply: null, delayMs: 30 });
    host.on('auditor_chat_stop', { reply: 'stopping' });
    useAuditorChats.getState().patch(chatKey({ ...lane, uploadId: 42 }), { phase: 'streaming', turnId: 'turn-x' }, true);
    const read = loadChat(lane, 'conv-1');
    sweepCompany(8);
    await expect(read).resolves.toBeNull();
    expect(useAuditorChats.getState().chats).toEqual({});
    expect(host.callsOf('auditor_chat_stop').map((c) => c.args)).toEqual([{ companyId: 7, turnId: 'turn-x' }]);
  });
});

describe('refusals, stops and drops', () => {
  test('a refused send puts the words back: no turn taken, the notice says why', async () => {
    host.on('auditor_lane_open', { reply: { conversation_id: 'conv-1', created: true } });
    host.on('auditor_chat_send', { reject: appError('invalid_input', 'QX-AUDITOR-THROTTLED', 'Wait 5 s.') });
    await expect(runTurn(lane, 'Hello')).resolves.toBe(false);
    expect([chat()!.messages, chat()!.notice, chat()!.phase]).toEqual([[], { message: 'Wait 5 s.', refused: true }, 'idle']);
  });

  test('a turn in use offers Try again with the same text', async () => {
    host.on('auditor_lane_open', { reply: { conversation_id: 'conv-1', created: true } });
    host.on('auditor_chat_send', { reject: appError('invalid_input', 'QX-AUDITOR-TURN-IN-USE') });
    await expect(runTurn(lane, 'Hello')).resolves.toBe(true);
    expect(chat()!.notice).toEqual({
      message: 'VaspAuditor is still working on your last message. Wait a moment, then try again.',
      retry: { text: 'Hello', cardId: undefined },
    });
  });

  test('a stop nothing answers is released after 15 s; a failed stop says so and leaves Stop usable', async () => {
    vi.useFakeTimers();
    host.on('auditor_lane_open', { reply: { conversation_id: 'conv-1', created: true } });
    let end: () => void = () => {};
    host.on(
      'auditor_chat_send',
      sendWith((emit) => {
        emit({ type: 'content', delta: 'Working' });
        return new Promise<void>((r) => (end = r));
      }),
    );
    host.on('auditor_chat_stop', { reject: appError('cloud_unavailable', 'QX-AUDITOR-NET-001') }, { reply: 'stopping' });
    const turn = runTurn(lane, 'Count');
    await vi.waitFor(() => expect(chat()?.phase).toBe('streaming'), { timeout: 60_000 });
    await stopTurn(lane);
    expect([chat()!.stopping, chat()!.notice?.message]).toEqual([false, WORDS.stopFailed]);
    await stopTurn(lane);
    expect(chat()!.caption).toBe('Stopping');
    await vi.advanceTimersByTimeAsync(15000);
    expect([chat()!.phase, chat()!.turnId, chat()!.notice]).toEqual(['idle', null, { message: WORDS.stopSlow, reload: true }]);
    end();
    await vi.runAllTimersAsync();
    await turn;
  });

  test('a line closed without an end is a drop; the reply seen twice settles it', async () => {
    vi.useFakeTimers();
    host.on('auditor_lane_open', { reply: { conversation_id: 'conv-1', created: true } });
    host.on(
      'auditor_chat_send',
      sendWith((emit) => {
        emit({ type: 'content', delta: 'Half' });
        emit({ type: 'closed' });
      }),
    );
    const stored = (withReply: boolean) => ({
      conversation: {
        id: 'conv-1',
        title: null,
        message_count: 2,
        created_at: null,
        updated_at: null,
        bound_vasp_upload_id: 41,
        has_pending_card: false,
      },
      messages: [
        { id: 'u1', role: 'user', kind: 'chat', content: 'Count', created_at: null, blocks: [] },
        ...(withReply ? [{ id: 'm2', role: 'assistant', kind: 'chat', content: 'Twelve.', created_at: null, blocks: [] }] : []),
      ],
      total: null,
      pending_card: null,
      outcomes: [],
    });
    host.on('auditor_conversation', { reply: stored(false) }, { reply: stored(true) }, { reply: stored(true) });
    await runTurn(lane, 'Count');
    expect([chat()!.dropped, chat()!.notice?.message]).toEqual([true, WORDS.droppedChecking]);
    await vi.advanceTimersByTimeAsync(2000); // first look: nothing yet
    expect(chat()!.dropped).toBe(true);
    await vi.advanceTimersByTimeAsync(5000); // second look: the reply, seen once
    expect(chat()!.dropped).toBe(true);
    await vi.advanceTimersByTimeAsync(2000); // confirmed
    expect([chat()!.dropped, chat()!.notice, chat()!.messages.at(-1)?.text]).toEqual([false, null, 'Twelve.']);
    expect(host.callsOf('auditor_conversation')).toHaveLength(3);
  });
});

test('a sign-out stops the running turn and forgets every chat; the late frames of that turn change nothing', async () => {
  host.on('auditor_lane_open', { reply: { conversation_id: 'conv-1', created: true } });
  host.on('auditor_chat_stop', { reply: 'stopping' });
  let later: (() => void) | null = null;
  host.on(
    'auditor_chat_send',
    sendWith(
      (emit) =>
        new Promise<void>((done) => {
          emit({ type: 'content', delta: 'Counting' });
          later = () => {
            emit({ type: 'done', conversation_id: 'conv-1', message_id: 'm2', content: 'Twelve.' });
            emit({ type: 'closed' });
            done();
          };
        }),
    ),
  );
  const turn = runTurn(lane, 'Count');
  await vi.waitFor(() => expect(chat()?.phase).toBe('streaming'));
  const turnId = chat()!.turnId;
  resetUserState();
  expect(useAuditorChats.getState().chats).toEqual({});
  expect(host.callsOf('auditor_chat_stop').map((c) => c.args)).toEqual([{ companyId: 7, turnId }]);
  later!();
  await turn;
  expect(useAuditorChats.getState().chats).toEqual({});
});

test('a drop whose reply never comes is looked for after 2, 5, 10 and 20 s, then offers Reload', async () => {
  vi.useFakeTimers();
  host.on('auditor_lane_open', { reply: { conversation_id: 'conv-1', created: true } });
  host.on(
    'auditor_chat_send',
    sendWith((emit) => {
      emit({ type: 'content', delta: 'Half' });
      emit({ type: 'dropped' });
      emit({ type: 'closed' });
    }),
  );
  host.on('auditor_conversation', {
    reply: {
      conversation: {
        id: 'conv-1',
        title: null,
        message_count: 1,
        created_at: null,
        updated_at: null,
        bound_vasp_upload_id: 41,
        has_pending_card: false,
      },
      messages: [{ id: 'u1', role: 'user', kind: 'chat', content: 'Count', created_at: null, blocks: [] }],
      total: 1,
      pending_card: null,
      outcomes: [],
    },
  });
  await runTurn(lane, 'Count');
  // While the turn may still run on the server nothing new is sent.
  await expect(runTurn(lane, 'Again')).resolves.toBe(false);
  const looks: number[] = [];
  for (const ms of [2000, 5000, 10000, 20000]) {
    await vi.advanceTimersByTimeAsync(ms - 1);
    looks.push(host.callsOf('auditor_conversation').length);
    await vi.advanceTimersByTimeAsync(1);
  }
  expect(looks).toEqual([0, 1, 2, 3]);
  expect(host.callsOf('auditor_conversation')).toHaveLength(4);
  expect(chat()!.notice).toEqual({ message: WORDS.droppedLost, reload: true });
});

describe('a thumb on an answer', () => {
  const seed = () =>
    useAuditorChats.setState((st) => ({
      chats: { ...st.chats, [laneKey]: { ...emptyChat(), messages: [{ id: 'm1', role: 'assistant', text: 'Sales rose.', blocks: [] }] } },
    }));

  test('is sent with its rating alone and stays', async () => {
    seed();
    host.on('auditor_feedback_submit', {
      reply: { id: 'f1', message_id: 'm1', rating: 1, comment: null, category: null, created_at: null },
    });
    await submitFeedback(lane, 'm1', 1);
    expect(host.callsOf('auditor_feedback_submit')[0].args).toEqual({ companyId: 7, messageId: 'm1', input: { rating: 1 } });
    expect(chat()?.messages[0].feedback).toBe(1);
  });

  test('refused, it goes back as it was, unless another click changed it meanwhile', async () => {
    seed();
    host.on('auditor_feedback_submit', { reject: appError('cloud_unavailable', 'QX-AUDITOR-NET-001') });
    await submitFeedback(lane, 'm1', 1);
    expect(chat()?.messages[0].feedback).toBeUndefined();
    expect(chat()?.notice?.message).toBe(WORDS.feedbackFailed);

    // A down-thumb pressed while the up-thumb's answer is out is kept when that answer fails.
    let fail: (e: unknown) => void = () => {};
    host.on('auditor_feedback_submit', () => new Promise((_, reject) => (fail = reject)), { reply: { id: 'f2' } });
    const first = submitFeedback(lane, 'm1', 1);
    await submitFeedback(lane, 'm1', -1);
    fail(appError('cloud_unavailable', 'QX-AUDITOR-NET-001'));
    await first;
    expect(chat()?.messages[0].feedback).toBe(-1);
  });
});
