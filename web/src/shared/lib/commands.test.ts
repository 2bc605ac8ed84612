import { afterEach, describe, expect, test, vi } from 'vitest';
import { installFakeHost } from '../../testing/fakeHost';
import type { ChatFrame } from './auditorRecords';
import { CHAT_TAIL_MS, ipc } from './commands';

afterEach(() => vi.useRealTimers());

const answer: ChatFrame[] = [
  { type: 'content', delta: 'All' },
  { type: 'content', delta: ' good.' },
  { type: 'done', content: 'All good.' },
  { type: 'closed' },
];

describe('a chat turn keeps its channel open for frames that come after the reply', () => {
  // The reply and the frames travel apart, so the reply may come first with frames still behind it.
  test.each([
    { name: 'every frame before the reply', before: 4, seen: 4 },
    { name: 'the reply after the first frame', before: 1, seen: 4 },
    { name: 'the reply before any frame', before: 0, seen: 4 },
    { name: 'no "closed" frame: the channel shuts a little after the reply', before: 1, seen: 3, noClose: true },
  ])('$name', async ({ before, seen, noClose }) => {
    vi.useFakeTimers();
    const host = installFakeHost();
    let channel = 0;
    host.on('auditor_chat_send', (args) => {
      channel = Number(String(args?.onFrame).split(':')[1]);
      answer.slice(0, before).forEach((f, i) => host.frame(channel, i, f));
      return null;
    });
    const got: ChatFrame[] = [];
    let settled = false;
    const send = ipc.auditorChatSend(1, { conversationId: 'conv-1', message: 'Hi', turnId: 't-1' } as never, (f) => got.push(f));
    void send.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    const rest = answer.slice(before, noClose ? 3 : 4);
    rest.forEach((f, i) => host.frame(channel, before + i, f));
    await vi.advanceTimersByTimeAsync(noClose ? CHAT_TAIL_MS : 0);
    expect(settled).toBe(true);
    await expect(send).resolves.toBeNull();
    // A frame after the channel shut is not delivered.
    host.frame(channel, got.length, { type: 'closed' });
    expect(got.map((f) => f.type)).toEqual(answer.slice(0, seen).map((f) => f.type));
  });
});
