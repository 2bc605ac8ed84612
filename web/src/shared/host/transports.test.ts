// @vitest-environment node
import { afterAll, beforeAll, expect, test } from 'vitest';
import { createServer, type Server } from 'node:http';
import { LoopbackTransport, NO_FILE_DIALOG, NOT_RUNNING } from './loopback';
import { setHostTransport } from './host';
import { ipc } from '../lib/commands';
import { GtkTransport, type WindowBridge } from './gtk';
import type { HostFrame } from './eventHub';

// A loopback host on 127.0.0.1 that speaks the wire format: token header, JSON or bytes.
let server: Server;
let origin = '';
const seen: Array<{ url: string; token?: string; type?: string; body: string; name?: string }> = [];

beforeAll(async () => {
  server = createServer((req, res) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      seen.push({
        url: req.url!,
        token: req.headers['x-qx-token'] as string,
        type: req.headers['content-type'],
        body,
        name: req.headers['x-file-name'] as string,
      });
      if (req.headers['x-qx-token'] !== 't0k') return res.writeHead(401).end();
      const cmd = decodeURIComponent(req.url!.replace('/ipc/', ''));
      const json = (status: number, v: unknown) => res.writeHead(status, { 'Content-Type': 'application/json' }).end(JSON.stringify(v));
      if (cmd === 'app_info') return json(200, { version: '0.23.1' });
      if (cmd === 'nothing') return res.writeHead(200, { 'Content-Type': 'application/json' }).end('');
      if (cmd === 'auditor_attach_bytes')
        return res.writeHead(200, { 'Content-Type': 'application/octet-stream' }).end(Buffer.from([1, 2, 3]));
      if (cmd === 'fails') return json(400, { type: 'internal', code: 'QX-X', correlation_id: 'c' });
      return json(400, `unknown command ${cmd}`);
    });
  });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', () => r()));
  origin = `http://127.0.0.1:${(server.address() as { port: number }).port}`;
});
afterAll(() => new Promise<void>((r) => server.close(() => r())));

test('loopback transport: token, JSON and byte replies, rejections as they arrived', async () => {
  const t = new LoopbackTransport(origin, 't0k');
  expect(await t.invoke('app_info')).toEqual({ version: '0.23.1' });
  expect(seen.at(-1)).toMatchObject({ url: '/ipc/app_info', token: 't0k', type: 'application/json', body: '{}' });
  expect(await t.invoke('nothing', { a: 1 })).toBeNull();
  expect(seen.at(-1)?.body).toBe('{"a":1}');
  expect(await t.invoke('auditor_attach_bytes', { id: 1 })).toEqual(new Uint8Array([1, 2, 3]));
  await expect(t.invoke('fails')).rejects.toEqual({ type: 'internal', code: 'QX-X', correlation_id: 'c' });
  await expect(t.invoke('plugin:shell|open')).rejects.toBe('unknown command plugin:shell|open');
  expect(seen.at(-1)?.url).toBe('/ipc/plugin%3Ashell%7Copen');
  await t.invokeRaw('upload', new Uint8Array([65, 66]), { 'x-file-name': 'a%20b.pdf' }).catch(() => {});
  expect(seen.at(-1)).toMatchObject({ type: 'application/octet-stream', body: 'AB', name: 'a%20b.pdf' });
  await expect(new LoopbackTransport(origin, 'wrong').invoke('app_info')).rejects.toBe('the desktop host refused the request (HTTP 401)');
  // A stopped program and the file dialog a browser tab does not have are said in words a person can act on.
  await expect(new LoopbackTransport('http://127.0.0.1:1', 'x').invoke('app_info')).rejects.toBe(NOT_RUNNING);
  const asked = seen.length;
  await expect(t.invoke('plugin:dialog|open', { options: {} })).rejects.toBe(NO_FILE_DIALOG);
  expect(seen).toHaveLength(asked);
  setHostTransport(t);
  await expect(ipc.pickImageFile('Logo')).rejects.toThrow(NO_FILE_DIALOG);
  setHostTransport(null);
});

test('window transport: commands through the injected bridge; events and ordered channel frames', async () => {
  const listeners: Array<(f: HostFrame) => void> = [];
  const calls: unknown[] = [];
  const bridge: WindowBridge = {
    kind: 'window',
    invoke: async (command, args, options) => {
      calls.push([command, args, options]);
      return 'ok';
    },
    listen: (fn) => {
      listeners.push(fn);
      return () => {};
    },
  };
  const t = new GtkTransport(bridge);
  expect(await t.invoke('app_info')).toBe('ok');
  await t.invokeRaw('banking_upload_statement_bytes', new Uint8Array([1]), { 'x-company-id': '7' });
  expect(calls).toEqual([
    ['app_info', {}, undefined],
    ['banking_upload_statement_bytes', new Uint8Array([1]), { headers: { 'x-company-id': '7' } }],
  ]);
  const events: unknown[] = [];
  const frames: unknown[] = [];
  const off = await t.listen('qx-event', (p) => events.push(p));
  t.attachChannel(4, (i, m) => frames.push([i, m]));
  for (const f of [
    { kind: 'hello' },
    { kind: 'event', event: 'qx-event', payload: { type: 'live' } },
    { kind: 'event', event: 'qx-other', payload: 1 },
    { kind: 'channel', id: 4, index: 0, message: 'a' },
    { kind: 'channel', id: 9, index: 0, message: 'lost' },
  ] as HostFrame[])
    listeners[0](f);
  off();
  listeners[0]({ kind: 'event', event: 'qx-event', payload: 2 });
  expect(events).toEqual([{ type: 'live' }]);
  expect(frames).toEqual([[0, 'a']]);
});
