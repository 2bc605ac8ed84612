import { expect, test } from 'vitest';
import { IpcError } from '../../../shared/lib/ipc';
import { classifyError } from './chatErrors';

const err = (code: string, detail?: string) =>
  new IpcError({ type: 'invalid_input', code, correlation_id: 'c', ...(detail ? { detail } : {}) });

test.each([
  ['company changed', err('QX-AGENT-COMPANY'), 'send', { message: 'The company changed, so the chat was closed.', companyChanged: true }],
  [
    'throttled: its detail, the words back',
    err('QX-AUDITOR-THROTTLED', 'Try again in 4s.'),
    'send',
    { message: 'Try again in 4s.', refused: true },
  ],
  [
    'throttled without detail, when opening',
    err('QX-AUDITOR-THROTTLED'),
    'open',
    { message: 'VaspAuditor is busy. Try again in a moment.', refused: false },
  ],
  [
    'module off when sending: not a block',
    err('QX-AUDITOR-MODULE-DISABLED'),
    'send',
    { message: 'VaspAuditor is turned off for this company. This was not sent.', refused: true },
  ],
  [
    'module off when opening: the panel is blocked',
    err('QX-AUDITOR-MODULE-DISABLED'),
    'open',
    { message: 'VaspAuditor is turned off for this company.', refusal: 'module_disabled' },
  ],
  [
    'not a summarized document',
    err('QX-AUDITOR-NOT-OTHER-DOCUMENT'),
    'send',
    { message: "VaspAuditor can only read summarized documents. This file isn't one yet.", refusal: 'not_other_document' },
  ],
  [
    'a file gone',
    err('QX-AUDITOR-REFUSED', 'attachment_not_found'),
    'send',
    { message: 'One of the files is no longer there. Remove it, add it again, then send. Your message is still here.', refused: true },
  ],
  [
    'an archived chat',
    err('QX-AUDITOR-CONVERSATION_ARCHIVED'),
    'send',
    { message: 'This chat is archived, so nothing was sent. Restore it from Chats to continue.', refused: true },
  ],
  [
    'files sent before',
    err('QX-AUDITOR-REFUSED', 'already_sent'),
    'send',
    { message: 'Those files were already sent in an earlier message. Remove them, then send again.', refused: true },
  ],
  [
    'uploads failing',
    err('QX-UPLOAD-NET-001'),
    'send',
    { message: "Files can't be added right now. Your message is still here, so try again in a moment.", refused: true },
  ],
  ['another file’s chat', err('QX-AUDITOR-LANE-OTHER-FILE'), 'open', { message: 'That chat belongs to another file.', otherFile: true }],
  [
    'unreachable: a plain failure with Try again',
    err('QX-AUDITOR-UPLOADS-UNAVAILABLE'),
    'send',
    { message: "Couldn't reach VaspAuditor. Try again." },
  ],
  [
    'a turn in use',
    err('QX-AUDITOR-TURN-IN-USE'),
    'send',
    { message: 'VaspAuditor is still working on your last message. Wait a moment, then try again.' },
  ],
  ['a lane not open', err('QX-AUDITOR-LANE-NOT-OPEN'), 'send', { message: "This file's chat isn't open yet. Try again." }],
  ['anything else: its own words', err('QX-AUDITOR-NET-001', 'The auditor is down.'), 'send', { message: 'The auditor is down.' }],
] as const)('%s', (_name, error, where, want) => {
  const got = classifyError(error, where);
  expect(got).toMatchObject(want);
  if (!('refused' in want)) expect(got.refused ?? false).toBe(false);
  if (!('refusal' in want)) expect(got.refusal).toBeUndefined();
});
