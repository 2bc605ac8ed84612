import { expect, test } from 'vitest';
import type { ChatAttachment, MentionItem } from '../../shared/lib/auditorRecords';
import {
  followUpUploads,
  listsRereadMs,
  looseMentions,
  mentionTermAt,
  pageCount,
  searchFilter,
  stillReading,
  TABLE_START,
  tableFilter,
  uploadPercent,
  withResolved,
} from './chatLists';

test('the sidebar reads its lists again only while a recent chat waits for its title', () => {
  const cases: Array<[string, { title: string | null }[] | undefined, number | false]> = [
    ['not read yet', undefined, false],
    ['every chat named', [{ title: 'Sales' }, { title: 'Rent' }], false],
    ['one untitled', [{ title: 'Sales' }, { title: null }], 4000],
    ['a title of spaces is no title', [{ title: '  ' }], 4000],
    ['no chats', [], false],
  ];
  for (const [name, recent, want] of cases) expect(listsRereadMs(recent), name).toBe(want);
});

test('what the search dialog and the table ask for', () => {
  expect(searchFilter('  rent  ')).toEqual({ limit: 20, q: 'rent' });
  expect(searchFilter('   ')).toEqual({ limit: 20, archived: false, sort: '-updated_at' });
  const cases: Array<[string, Partial<typeof TABLE_START>, Record<string, unknown>]> = [
    ['first page', {}, { channel: 'web', archived: false, pinned: null, phoneNumber: null, q: null, limit: 30, offset: 0 }],
    ['third page of 10', { page: 3, pageSize: 10 }, { limit: 10, offset: 20 }],
    ['pinned only, archived, trimmed words', { pinnedOnly: true, archived: true, q: ' gst ' }, { pinned: true, archived: true, q: 'gst' }],
    ['a number narrows WhatsApp chats', { channel: 'whatsapp', phoneNumber: '+91 98' }, { channel: 'whatsapp', phoneNumber: '+91 98' }],
    ['a number left from WhatsApp is not sent for web', { channel: 'web', phoneNumber: '+91 98' }, { phoneNumber: null }],
  ];
  for (const [name, change, want] of cases) expect(tableFilter({ ...TABLE_START, ...change }), name).toMatchObject(want);
  expect([pageCount(0, 30), pageCount(30, 30), pageCount(31, 30)]).toEqual([1, 1, 2]);
});

test('the follow-up turn is owed for read files only, once per upload', () => {
  const file = (over: Partial<ChatAttachment>): ChatAttachment =>
    ({ id: 'a', state: 'sent', file_name: 'f', file_type: null, file_size: null, conversation_id: 'c', ...over }) as ChatAttachment;
  const files = [
    file({ vasp_upload_id: 1, awaiting_followup: true }),
    file({ vasp_upload_id: 2, awaiting_followup: false, outcome: 'processing' }),
    file({ vasp_upload_id: 3, awaiting_followup: true }),
    file({ vasp_upload_id: null, awaiting_followup: true }),
    file({ vasp_upload_id: 1, awaiting_followup: true }),
  ];
  expect(followUpUploads(files, new Set())).toEqual([1, 3]);
  expect(followUpUploads(files, new Set([1]))).toEqual([3]);
  expect(followUpUploads(undefined, new Set())).toEqual([]);
  expect(stillReading(files)).toBe(true);
  const percents: Array<[number, number, number]> = [
    [0, 150000, 0],
    [65536, 150000, 43],
    [149999, 150000, 99],
    [150000, 150000, 100],
    [5, 0, 0],
  ];
  for (const [sent, total, want] of percents) expect(uploadPercent(sent, total), `${sent}/${total}`).toBe(want);
  expect(stillReading([file({ awaiting_followup: false, outcome: 'invoice_staged' }), file({ state: 'draft' })])).toBe(false);
});

test('mentions: the term at the caret, the loose ones and what a look-up adds', () => {
  const terms: Array<[string, number, { start: number; term: string } | null]> = [
    ['Compare @Ac', 11, { start: 8, term: 'ac' }],
    ['@', 1, { start: 0, term: '' }],
    ['mail me at a@b.in', 17, null],
    ['Compare @Ac and more', 11, { start: 8, term: 'ac' }],
    ['@Acme\nnext', 10, null],
    ['no mention', 10, null],
  ];
  for (const [text, caret, want] of terms) expect(mentionTermAt(text, caret), text).toEqual(want);
  const acme = { kind: 'party', id: 'acme', label: 'Acme Traders', slug: null };
  expect(looseMentions('Compare @Acme Traders with @Sales, and @Sales again; a@b.in', [acme])).toEqual(['Sales']);
  expect(looseMentions('nothing here', [])).toEqual([]);
  const item = (kind: string, id: string | number, label: string): MentionItem => ({
    kind,
    id,
    label,
    slug: null,
    party: null,
    date: null,
    amount: null,
    currency: null,
    gstin: null,
  });
  // The first match of each label; a label that matched nothing adds nothing; no record twice.
  expect(
    withResolved([acme], [[item('ledger', 11, 'Sales'), item('ledger', 12, 'Sales Returns')], [], [item('party', 'acme', 'Acme Traders')]]),
  ).toEqual([acme, { kind: 'ledger', id: '11', label: 'Sales', slug: null }]);
  const five = Array.from({ length: 5 }, (_, i) => ({ kind: 'ledger', id: String(i), label: `L${i}`, slug: null }));
  expect(withResolved(five, [[item('ledger', 99, 'More')]])).toHaveLength(5);
});
