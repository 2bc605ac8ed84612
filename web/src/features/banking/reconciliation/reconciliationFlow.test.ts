import { describe, expect, test } from 'vitest';
import { LINE_GONE, lineError, undoPosting, UndoRefused } from '../lines';
import {
  eventMessage,
  hearEvent,
  listParams,
  removeBankDetailFromCache,
  setSelectedBankDetailId,
  startOutcome,
  useReconciliation,
  withoutBank,
} from '../core/reconciliationStore';
import type { BankReconciliationEntry } from '../core/reconciliationDisplay';
import { SETTINGS_FIELDS, settingsForm } from './ReconciliationSettings';

describe('live event sentences', () => {
  const hdfc = { bank_name: 'HDFC Bank', account_number: '50100012345678' };
  test.each([
    [
      {
        event: 'run_completed',
        ...hdfc,
        metrics: { matched_count: 2, total_transactions: 3, unmatched_count: 1, ambiguous_count: 0, reconciliation_rate: '66.66' },
      },
      'HDFC Bank ••5678: 2 of 3 lines matched (66.7%), 1 need review.',
    ],
    [{ event: 'run_completed', ...hdfc }, 'HDFC Bank ••5678: matching finished.'],
    [{ event: 'run_failed', bank_name: 'ICICI Bank' }, 'ICICI Bank: matching could not finish. Run matching again.'],
    [{ event: 'rules_applied', counts: { assigned: 2, confirmed: 1, suggested: 0 } }, 'Matching rules: 3 matched.'],
    [{ event: 'rules_applied', counts: { assigned: 0, confirmed: 0, suggested: 0 } }, 'Matching rules applied. Nothing new to match.'],
    [{ event: 'rules_applied' }, 'Bank: reconciliation updated.'],
    [{ event: 'statement_approved', file_name: 'april.pdf', imported: 40, skipped: 3 }, 'april.pdf: 40 lines added, 3 already in.'],
    [{ event: 'statement_deleted' }, 'Statement deleted.'],
    [{ event: 'run_skipped', ...hdfc }, 'HDFC Bank ••5678: there was nothing to match.'],
  ])('%o', (frame, want) => expect(eventMessage(frame)).toBe(want));
});

describe('line answers and starts', () => {
  test.each([
    [{ results: [{ id: 4, ok: true }] }, null],
    [{ results: [] }, LINE_GONE],
    [{ results: [{ id: 4, ok: true }], not_found_ids: [4] }, LINE_GONE],
    [{ results: [{ id: 4, ok: false, error: 'Threshold not met.' }] }, 'Threshold not met.'],
  ])('line error %#', (answer, want) => expect(lineError(answer, 4)).toBe(want));

  test('the sort goes as a column and a direction', () => {
    expect(listParams({ sort: '-signed_variance', page: 1, search: '' })).toEqual({
      page: 1,
      sort_column: 'signed_variance',
      sort_direction: 'desc',
    });
    expect(listParams({ sort: 'transaction_date' })).toEqual({ sort_column: 'transaction_date', sort_direction: 'asc' });
  });

  test('three accounts, the second refused and the third not answered', () => {
    expect(startOutcome(1, 1, 3, 'Nothing to match.', null)).toBe(
      'Matching started for 1 account. 1 more account still starting. 1 skipped: Nothing to match.',
    );
    expect(startOutcome(2, 0, 2, null, null)).toBeNull();
  });
});

describe('undo posting', () => {
  const posted = { id: 7, reconciliation_status: 'posted' } as BankReconciliationEntry;
  // The two outside steps (Tally and the cloud) stand in as recorded calls.
  function steps(tally: 'removed' | 'absent' | Error, cloud: 'ok' | Error) {
    const calls: string[] = [];
    const shown: Array<BankReconciliationEntry | null> = [];
    return {
      calls,
      shown,
      steps: {
        removeFromTally: async () => {
          calls.push('tally');
          if (tally instanceof Error) throw tally;
          return tally === 'removed';
        },
        unpost: async () => {
          calls.push('unpost');
          if (cloud instanceof Error) throw cloud;
        },
        reread: async () => {
          calls.push('reread');
          return { ...posted, posted_record: { in_tally: false } };
        },
        show: (l: BankReconciliationEntry | null) => shown.push(l),
      },
    };
  }

  test('the voucher leaves Tally first, then the cloud is told', async () => {
    const s = steps('removed', 'ok');
    await undoPosting(s.steps);
    expect(s.calls).toEqual(['tally', 'unpost']);
  });

  test('a voucher Tally keeps stops the undo with Tally’s reason', async () => {
    const s = steps(new Error('Voucher is locked.'), 'ok');
    await expect(undoPosting(s.steps)).rejects.toEqual(new UndoRefused('Not undone. Its voucher is still in Tally: Voucher is locked.'));
    expect(s.calls).toEqual(['tally']);
  });

  test('a cloud step that fails after the removal reads the line again and shows it', async () => {
    const s = steps('removed', new Error('Service unavailable'));
    await expect(undoPosting(s.steps)).rejects.toThrow('Service unavailable');
    expect(s.calls).toEqual(['tally', 'unpost', 'reread']);
    expect(s.shown).toEqual([{ ...posted, posted_record: { in_tally: false } }]);
  });

  test('with nothing taken out of Tally a failed cloud step reads nothing again', async () => {
    const s = steps('absent', new Error('Refused'));
    await expect(undoPosting(s.steps)).rejects.toThrow('Refused');
    expect(s.calls).toEqual(['tally', 'unpost']);
  });
});

describe('reconciliation settings', () => {
  test('saved values show as their options; a missing one takes its default', () => {
    const form = settingsForm({ date_tolerance_days: 3, auto_accept_threshold: '0.95' });
    const label = (key: string) =>
      SETTINGS_FIELDS.find((f) => f.key === key)!.options.find(([, n]) => String(n) === form[key as keyof typeof form])?.[0];
    expect(label('date_tolerance_days')).toBe('+3 Days');
    expect(label('auto_accept_threshold')).toBe('95%');
    expect(label('fuzzy_match_threshold')).toBe('80% (Balanced, default)');
  });
});

describe('the Bank filter', () => {
  test.each([
    ['7', 7, ''],
    ['3,7,12', 7, '3,12'],
    ['3,12', 7, '3,12'],
    ['17,7', 7, '17'],
    ['', 7, ''],
  ])('%s less %d', (filter, id, want) => expect(withoutBank(filter, id)).toBe(want));

  test('a deleted account leaves the cached accounts and the filter', () => {
    useReconciliation.setState({ bankDetails: [{ id: 3 }, { id: 7 }] as never });
    setSelectedBankDetailId('3,7');
    hearEvent({ event: 'bank_account_deletion_completed', bank_detail_id: 7, bank_name: 'HDFC Bank' });
    expect(useReconciliation.getState().selectedBankDetailId).toBe('3');
    expect(useReconciliation.getState().bankDetails?.map((a) => a.id)).toEqual([3]);
    removeBankDetailFromCache(3);
    expect(useReconciliation.getState().selectedBankDetailId).toBe('');
  });
});
