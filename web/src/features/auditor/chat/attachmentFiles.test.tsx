import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, expect, test } from 'vitest';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import { OPEN_FAILED, SentFiles, THUMBNAIL_MAX_BYTES, thumbnailCache, thumbnailType } from './attachmentFiles';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
});
afterEach(cleanup);

const file = (id: string, file_name: string, file_type: string | null, file_size: number | null = 100) => ({
  id,
  state: 'sent',
  file_name,
  file_type,
  file_size,
  conversation_id: 'c1',
});

test('which attachments are drawn as pictures', () => {
  const cases: Array<[string, string | null, number | null, string | null]> = [
    ['a.png', 'image/png', 10, 'image/png'],
    ['scan', 'image/jpeg', null, 'image/jpeg'],
    ['photo.JPG', null, 10, 'image/jpeg'],
    ['photo.webp', 'application/octet-stream', 10, 'image/webp'],
    ['logo.svg', 'image/svg+xml', 10, null],
    ['bill.pdf', 'application/pdf', 10, null],
    ['sneaky.png', 'application/pdf', 10, null],
    ['huge.png', 'image/png', THUMBNAIL_MAX_BYTES + 1, null],
  ];
  for (const [name, type, size, want] of cases) expect(thumbnailType(file('x', name, type, size)), name).toBe(want);
});

test('a picture is fetched once, shared while in flight, the oldest dropped past the bound, a failure not kept', async () => {
  const asked: string[] = [];
  const cache = thumbnailCache(async (key) => {
    asked.push(key);
    if (key === 'bad') throw new Error('gone');
    return key === 'empty' ? new Uint8Array() : new Uint8Array([137, 80, 78, 71]);
  }, 2);
  const [a1, a2] = await Promise.all([cache.get('a', 'image/png'), cache.get('a', 'image/png')]);
  expect(a1).toBe('data:image/png;base64,iVBORw==');
  expect(a2).toBe(a1);
  expect(await cache.get('bad', 'image/png')).toBeNull();
  expect(await cache.get('empty', 'image/png')).toBeNull();
  expect(cache.has('bad') || cache.has('empty')).toBe(false);
  await cache.get('b', 'image/png');
  await cache.get('a', 'image/png'); // a is used again: b is now the oldest
  await cache.get('c', 'image/png');
  expect([cache.has('a'), cache.has('b'), cache.has('c'), cache.size()]).toEqual([true, false, true, 2]);
  expect(asked).toEqual(['a', 'bad', 'empty', 'b', 'c']);
});

test('a sent image shows its picture, and a sent file opens with the system viewer or says it could not', async () => {
  host.on('auditor_attach_bytes', { reply: new Uint8Array([1, 2, 3]) });
  host.on('auditor_attach_save', { reply: { path: '/tmp/quorvane-auditor-1/x-bill.pdf', bytes: 3 } }, { reject: 'gone' });
  host.on('plugin:shell|open', { reply: null });
  render(<SentFiles companyId={4} files={[file('att-img', 'shot.png', 'image/png'), file('att-pdf', 'bill.pdf', 'application/pdf')]} />);
  expect((await screen.findByRole('img', { name: 'shot.png' })).getAttribute('src')).toBe('data:image/png;base64,AQID');
  expect(host.callsOf('auditor_attach_bytes').map((c) => c.args)).toEqual([{ companyId: 4, attachmentId: 'att-img' }]);
  fireEvent.click(screen.getByRole('button', { name: 'Open bill.pdf' }));
  await waitFor(() => expect(host.callsOf('plugin:shell|open')).toHaveLength(1));
  expect(host.callsOf('auditor_attach_save')[0].args).toEqual({ companyId: 4, attachmentId: 'att-pdf', path: null, temp: true });
  expect(host.callsOf('plugin:shell|open')[0].args).toEqual({ path: '/tmp/quorvane-auditor-1/x-bill.pdf' });
  expect(screen.queryByRole('alert')).toBeNull();
  fireEvent.click(screen.getByRole('button', { name: 'Open bill.pdf' }));
  expect((await screen.findByRole('alert')).textContent).toBe(OPEN_FAILED);
});
