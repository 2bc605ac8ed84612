// Starting matching from the reconciliation page: whole accounts one after another, picked
// lines, a statement, or again what a failed run was started on. A start the service took, or did
// not answer in time, waits for its run in the matching runs' store.
import { useRef, useState } from 'react';
import { bankingToast as toast } from '../core/bankingToast';
import { bankingErrorMessage, isTimedOut, BANKING_TEXTS } from '../core/bankingClient';
import { startStatementReconciliation, type BankDetailItem } from '../core/bankingApi';
import { plural } from '../core/bankingFormat';
import { bankAccountDisplay } from '../core/bankAccountDisplay';
import type { BankReconciliationEntry } from '../core/reconciliationDisplay';
import { dismissNotice, type RunNotice, startOutcome } from '../core/reconciliationStore';
import { matchStarts } from './matchingRuns';
import { reconcileAccount, reconcileLines } from '../core/linesApi';

export function useMatchingStarts({
  rows,
  accounts,
  refresh,
}: {
  rows: BankReconciliationEntry[];
  accounts: BankDetailItem[] | null;
  refresh: () => void;
}) {
  const [starting, setStarting] = useState(false);
  const [statementStarting, setStatementStarting] = useState<number | null>(null);
  const labelOf = (a: BankDetailItem) => bankAccountDisplay(a).label || 'Bank account';
  // The account of every line the page has shown: a start on lines the list no longer shows (picked
  // on another page, or again after a failed run) still knows which account each belongs to.
  const lineAccounts = useRef(new Map<number, number>()).current;
  for (const l of rows) if (l.bank_detail_id != null) lineAccounts.set(l.id, l.bank_detail_id);
  const accountOf = (id: number) => rows.find((l) => l.id === id)?.bank_detail_id ?? lineAccounts.get(id);

  // One start at a time; an accepted or unanswered start waits for its run.
  const startAccounts = async (list: BankDetailItem[], note: string | null) => {
    setStarting(true);
    let started = 0;
    let unanswered = 0;
    let firstRefusal: string | null = null;
    for (const a of list) {
      matchStarts.beginOut([a.id]);
      try {
        await reconcileAccount(a.id);
        started += 1;
        matchStarts.waiting(a.id, labelOf(a), Date.now());
      } catch (e) {
        if (isTimedOut(e)) {
          unanswered += 1;
          matchStarts.waiting(a.id, labelOf(a), Date.now());
        } else firstRefusal ??= bankingErrorMessage(e, 'Matching could not start.');
      }
      matchStarts.endOut([a.id]);
    }
    setStarting(false);
    if (started === 0 && unanswered > 0) {
      toast.info(BANKING_TEXTS.timeout);
      return;
    }
    if (started === 0) {
      toast.error(firstRefusal ?? 'There is nothing to match yet.');
      return;
    }
    const words = startOutcome(started, unanswered, list.length, firstRefusal, note);
    if (words) toast.info(words);
    refresh();
  };

  const matchLines = async (ids: number[]) => {
    if (ids.length === 0) return;
    const accountIds = [...new Set(ids.map(accountOf).filter((x): x is number => x != null))];
    matchStarts.linesOn(ids);
    matchStarts.beginOut(accountIds);
    try {
      const data = await reconcileLines(ids);
      const skipped = data.skipped ?? [];
      for (const a of data.accounts ?? []) {
        const mine = ids.filter((id) => !skipped.some((x) => x.id === id) && accountOf(id) === a.bank_detail_id);
        const acct = (accounts ?? []).find((x) => x.id === a.bank_detail_id);
        matchStarts.waiting(a.bank_detail_id, acct ? labelOf(acct) : 'Bank account', Date.now(), mine);
      }
      if (skipped.length)
        toast.info(`Matching ${plural(data.lines ?? 0, 'line')}. ${plural(skipped.length, 'line')} skipped: ${skipped[0].reason}`);
      refresh();
    } catch (e) {
      if (isTimedOut(e)) toast.info(BANKING_TEXTS.timeout);
      else toast.error(bankingErrorMessage(e, 'Matching could not start.'));
    } finally {
      matchStarts.endOut(accountIds);
      matchStarts.linesOff(ids);
    }
  };

  // Try again restarts what the failed run was started on: a statement, picked lines or the account.
  const retryRun = async (n: RunNotice) => {
    const target = matchStarts.retryTarget(n.event);
    if (!target) return;
    dismissNotice(n.id);
    if (target.kind === 'lines') return matchLines(target.ids);
    const acct = (accounts ?? []).find((a) => a.id === target.account);
    if (target.kind === 'account') {
      if (acct) await startAccounts([acct], null);
      return;
    }
    await startStatement(target.statementId, target.account, acct ? labelOf(acct) : 'Bank account');
  };

  const startStatement = async (statementId: number, account: number | null, label: string) => {
    setStatementStarting(statementId);
    if (account != null) matchStarts.beginOut([account]);
    try {
      toast.info(await startStatementReconciliation(statementId));
      if (account != null) matchStarts.waiting(account, label, Date.now());
      refresh();
    } catch (e) {
      if (isTimedOut(e)) {
        toast.info(BANKING_TEXTS.timeout);
        if (account != null) matchStarts.waiting(account, label, Date.now());
      } else toast.error(bankingErrorMessage(e, 'Could not start matching.'));
    } finally {
      if (account != null) matchStarts.endOut([account]);
      setStatementStarting(null);
    }
  };

  return { starting, statementStarting, labelOf, startAccounts, matchLines, retryRun, startStatement };
}
