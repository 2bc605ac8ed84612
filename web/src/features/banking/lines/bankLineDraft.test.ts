import { describe, expect, test } from 'vitest';
import type { ApproveResult, DraftRow } from '../../../shared/lib/agentRecords';
import { approveOutcome, draftSubtitle, draftTitle, drawerWidth, startedDraftId } from './bankLineDraft';
import type { CreateKind } from './bankLineDraft';

describe('the bank-line draft drawer', () => {
  test.each<[CreateKind, boolean, string]>([
    ['sales_invoice', false, 'New sales invoice'],
    ['purchase_invoice', true, 'New purchase invoice'],
    ['payment', true, 'Payment to supplier'],
    ['payment', false, 'Receipt from customer'],
    ['journal_entry', true, 'New payment voucher'],
    ['journal_entry', false, 'New receipt voucher'],
  ])('%s, money out %s: %s', (kind, out, title) => {
    expect(draftTitle(kind, out)).toBe(title);
  });

  test('subtitle and width', () => {
    expect(draftSubtitle('12 Sep 2026')).toBe('From the 12 Sep 2026 bank line, linked when you create it');
    expect(draftSubtitle(null)).toBe('Linked to the bank line when you create it');
    expect([drawerWidth(null), drawerWidth(1000), drawerWidth(2000)]).toEqual([1100, 700, 1100]);
  });

  test.each<[string, unknown, number | null]>([
    ['an id', { data: { staged_resource_id: 41 } }, 41],
    ['no id', { data: {} }, null],
    ['no data', {}, null],
    ['an id as text is not trusted', { data: { staged_resource_id: '41' } }, null],
  ])('start reply with %s', (_, reply, id) => {
    expect(startedDraftId(reply)).toBe(id);
  });

  const answer = (o: Partial<ApproveResult>): ApproveResult => ({
    approved: [],
    failed: [],
    queued: false,
    total: null,
    warnings: [],
    skipped: [],
    itemWarnings: [],
    ...o,
  });
  test.each<[string, ApproveResult, ReturnType<typeof approveOutcome>]>([
    ['approved', answer({ approved: [{ draft_id: 5 } as DraftRow] }), { created: true }],
    [
      "another draft approved is not this one's",
      answer({ approved: [{ draft_id: 6 } as DraftRow], queued: true }),
      { created: false, error: 'This is being created in the background. Refresh the list in a moment.' },
    ],
    [
      'failed with its reason',
      answer({ failed: [{ id: 5, error: 'GSTIN is not valid.' }], queued: true }),
      { created: false, error: 'GSTIN is not valid.' },
    ],
    ['nothing said', answer({}), { created: false, error: 'This could not be created. Check the draft and try again.' }],
  ])('approve answer: %s', (_, r, want) => {
    expect(approveOutcome(r, 5)).toEqual(want);
  });
});
