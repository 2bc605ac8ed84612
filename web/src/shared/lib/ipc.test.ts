import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { appError, installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { describeError, invoke, invokeRaw, IpcError, linkOccupiedOf, setUnauthorizedHandler } from './ipc';
import { ipc } from './commands';

const unauth = appError('unauthenticated', 'QX-AUTH-EXPIRED');
let host: FakeHost;
let expired: ReturnType<typeof vi.fn<() => void>>;

beforeEach(() => {
  host = installFakeHost();
  expired = vi.fn<() => void>();
  setUnauthorizedHandler(expired);
});
afterEach(() => setUnauthorizedHandler(null));

describe('session renewal', () => {
  test('three concurrent unauthenticated failures share one renewal and each repeat once', async () => {
    for (const c of ['a_one', 'a_two', 'a_three']) {
      host.on(c, { reject: unauth, delayMs: 1 }, { reply: `${c}-ok` });
    }
    host.on('auth_renew_session', { reply: 'renewed', delayMs: 5 });
    const out = await Promise.all([invoke('a_one'), invoke('a_two'), invoke('a_three')]);
    expect(out).toEqual(['a_one-ok', 'a_two-ok', 'a_three-ok']);
    expect(host.callsOf('auth_renew_session')).toHaveLength(1);
    for (const c of ['a_one', 'a_two', 'a_three']) expect(host.callsOf(c)).toHaveLength(2);
    expect(expired).not.toHaveBeenCalled();
  });

  test('a repeat that fails again ends the session without a second renewal', async () => {
    host.on('tally_ledgers', { reject: unauth });
    host.on('auth_renew_session', { reply: 'renewed' });
    await expect(invoke('tally_ledgers', { companyId: 1 })).rejects.toBeInstanceOf(IpcError);
    expect(host.callsOf('auth_renew_session')).toHaveLength(1);
    expect(host.callsOf('tally_ledgers')).toHaveLength(2);
    expect(host.callsOf('tally_ledgers')[1].args).toEqual({ companyId: 1 });
    expect(expired).toHaveBeenCalledTimes(1);
  });

  test.each([
    ['dead', { reply: 'dead' }, 1],
    ['unreachable', { reply: 'unreachable' }, 0],
    ['a failed renewal command', { reject: 'host fault' }, 0],
  ])('renewal answering %s: original error thrown, handler called %i times', async (_n, step, calls) => {
    host.on('vouchers_list', { reject: unauth });
    host.on('auth_renew_session', step);
    const err = (await invoke('vouchers_list').catch((e: IpcError) => e)) as IpcError;
    expect(err).toBeInstanceOf(IpcError);
    expect(err.code).toBe('QX-AUTH-EXPIRED');
    expect(host.callsOf('vouchers_list')).toHaveLength(1);
    expect(expired).toHaveBeenCalledTimes(calls);
  });

  test('a second failure after the first renewal settled starts a new renewal', async () => {
    host.on('x_a', { reject: unauth }, { reply: 1 });
    host.on('auth_renew_session', { reply: 'renewed' });
    await invoke('x_a');
    host.on('x_b', { reject: unauth }, { reply: 2 });
    await invoke('x_b');
    expect(host.callsOf('auth_renew_session')).toHaveLength(2);
  });

  test.each(['auth_sign_in_password', 'onboarding_verify', 'auth_renew_session'])(
    '%s never renews and calls the handler at once',
    async (command) => {
      host.on(command, { reject: appError('unauthenticated', 'QX-AUTH-401') });
      const err = (await invoke(command).catch((e: IpcError) => e)) as IpcError;
      expect(err.message).toBe('Please sign in to Quorvane to continue.');
      expect(host.calls.filter((c) => c.command === 'auth_renew_session')).toHaveLength(command === 'auth_renew_session' ? 1 : 0);
      expect(expired).toHaveBeenCalledTimes(1);
    },
  );

  test('a raw-body command never renews', async () => {
    host.on('banking_upload_statement_bytes', { reject: unauth });
    await expect(
      ipc.bankingUploadStatementBytes(7, { name: 'a b.pdf', arrayBuffer: async () => new ArrayBuffer(2) }),
    ).rejects.toMatchObject({ code: 'QX-AUTH-EXPIRED' });
    expect(host.callsOf('auth_renew_session')).toHaveLength(0);
    expect(host.calls[0].headers).toEqual({ 'x-company-id': '7', 'x-file-name': 'a%20b.pdf' });
    expect(expired).not.toHaveBeenCalled();
  });
});

describe('error wording', () => {
  test.each([
    ['detail wins', appError('cloud_error', 'QX-INT-NET', 'Server said no.'), 'Server said no.'],
    ['code row', appError('cloud_error', 'QX-INT-NET'), 'Could not reach Quorvane services. Check your connection and try again.'],
    [
      'type row',
      appError('tally_unreachable', 'QX-TALLY-NEW'),
      "Can't reach Tally. Open Tally Prime and ensure port 9000 is enabled, then try again.",
    ],
    ['unknown type and code', appError('weird', 'QX-NOPE'), 'Something went wrong.'],
    [
      'busy blank detail uses the busy row',
      appError('internal', 'QX-BUSY-TIMEOUT', '   '),
      'Busy took too long to answer. If Busy is open and idle, security software on this computer may be blocking it. Try again.',
    ],
    ['busy detail trimmed', appError('internal', 'QX-BUSY-PORT', '  Port taken. '), 'Port taken.'],
    [
      'busy unknown code falls back, never the type',
      appError('tally_unreachable', 'QX-BUSY-ODD'),
      'Something went wrong with Busy. Check that Busy is open, then try again.',
    ],
    [
      'busy row built from a state sentence',
      appError('internal', 'QX-BUSY-BAD-LOGIN'),
      'Busy did not accept this user name and password. Use your Busy login, not your Quorvane login.',
    ],
    ['empty detail still counts as given', appError('invalid_input', 'QX-X', ''), ''],
    // A refused or missing session outside the sign-in form: nobody typed a password.
    ['a refused session elsewhere', appError('unauthenticated', 'QX-AUTH-401'), 'Please sign in to Quorvane to continue.'],
  ])('%s', async (_n, payload, sentence) => {
    host.on('c', { reject: payload });
    const err = (await invoke('c').catch((e: IpcError) => e)) as IpcError;
    expect(err).toBeInstanceOf(IpcError);
    expect(err.message).toBe(sentence);
  });

  test.each([
    ['a plain string refusal', 'invalid args `companyId` for command x', 'invalid args `companyId` for command x'],
    ['an object without a text code', { code: 5 }, 'IPC failure'],
    ['null', null, 'IPC failure'],
  ])('host refusal: %s becomes the fallback error', async (_n, rejected, detail) => {
    host.on('c', { reject: rejected });
    const err = (await invoke('c').catch((e: IpcError) => e)) as IpcError;
    expect(err).toMatchObject({
      name: 'IpcError',
      code: 'QX-UI-IPC-001',
      type: 'internal',
      correlationId: 'unknown',
      detail,
      message: detail,
    });
  });

  test('describeError covers IpcError with action, plain errors and thrown values', async () => {
    host.on('c', { reject: appError('tally_unreachable', 'QX-TALLY-NET-001') });
    const err = (await invoke('c').catch((e: IpcError) => e)) as IpcError;
    expect(describeError(err)).toEqual({
      message: "Can't reach Tally. Open Tally Prime and try again.",
      action: 'Open Tally',
      code: 'QX-TALLY-NET-001',
      correlationId: 'c-1',
    });
    expect(describeError(new Error('boom'))).toEqual({ message: 'boom', code: 'QX-UI-UNKNOWN', correlationId: 'unknown' });
    expect(describeError('text')).toEqual({ message: 'Unexpected error.', code: 'QX-UI-UNKNOWN', correlationId: 'unknown' });
  });

  test('linkOccupiedOf reads the kept payload', async () => {
    const occupied = { ...appError('link_occupied', 'QX-INT-OCCUPIED', 'Linked elsewhere.'), integration_id: 42 };
    host.on('a', { reject: occupied });
    host.on('b', { reject: { ...occupied, integration_id: undefined } });
    host.on('r', { reject: occupied });
    expect(linkOccupiedOf(await invoke('a').catch((e: IpcError) => e))).toEqual({ tally_company_name: null, integration_id: 42 });
    expect(linkOccupiedOf(await invoke('b').catch((e: IpcError) => e))).toBeNull();
    expect(linkOccupiedOf(await invokeRaw('r', new Uint8Array(), {}).catch((e: IpcError) => e))).toBeNull();
  });
});

test('a channel argument crosses as its reference and delivers frames in order', async () => {
  const seen: unknown[] = [];
  host.on('uploads_upload_file', (args) => {
    const ref = String(args?.onProgress);
    expect(ref).toMatch(/^__CHANNEL__:\d+$/);
    const id = Number(ref.split(':')[1]);
    host.frame(id, 1, { sent: 2, total: 4 });
    host.frame(id, 0, { sent: 1, total: 4 });
    host.frame(id, 1, { sent: 2, total: 4 }); // duplicate
    return 'done';
  });
  await ipc.uploadsUploadFile('/tmp/a.pdf', (s, t) => seen.push([s, t]));
  expect(seen).toEqual([
    [1, 4],
    [2, 4],
  ]);
});
