// What the reconciliation page follows while it is open: whether the company has any line at all,
// and the matching runs (live events, starts waiting for their run, and a slow poll while one runs).
import { useEffect, useRef } from 'react';
import { useRecordPresence } from '../core/recordPresence';
import { useBankingCable } from '../core/bankingLive';
import { matchingWatch } from './matchingCorner';
import { START_WAIT_MS, matchStarts, useMatchStarts } from './matchingRuns';
import {
  fetchBankDetails,
  fetchRules,
  hearEvent,
  hydrateRuns,
  refreshPageData,
  useReconciliation,
  type ActiveRun,
} from '../core/reconciliationStore';

/** How often the rules list is read while a rules pass runs. */
export const RULES_POLL_MS = 5_000;

/** Whether the company has any line at all; a failed check never hides its lines. */
export const useLinePresence = () => useRecordPresence('/bank_reconciliations');

/** Follows the runs while the page is open; answers the accounts whose start waits for its run. */
export function useRunsFollow(runs: Record<number, ActiveRun>) {
  // While the page is open it follows the runs itself; the corner steps aside.
  // Starts the corner was waiting on come back to the page, and go back to it when the page closes.
  useEffect(() => {
    matchStarts.reset();
    matchStarts.takeOver(matchingWatch.takeBack());
    matchingWatch.pageOpened();
    return () => {
      const left = useMatchStarts.getState().starting;
      matchingWatch.handOver(Object.entries(left).map(([id, x]) => ({ bankDetailId: Number(id), label: x.label, since: x.since })));
      matchingWatch.pageClosed();
    };
  }, []);

  // A burst of live events gives one quiet refresh 750 ms after the last of them.
  const burst = useRef<ReturnType<typeof setTimeout>>(undefined);
  const rulesEvent = useRef(false);
  const connected = useRef(false);
  useEffect(() => () => clearTimeout(burst.current), []);
  useBankingCable({
    onReconciliation: (frame) => {
      const soon = hearEvent(frame);
      matchStarts.hear(frame);
      if (frame.event.startsWith('rules_')) rulesEvent.current = true;
      if (!soon) return;
      clearTimeout(burst.current);
      burst.current = setTimeout(() => {
        refreshPageData(true);
        void fetchBankDetails();
        if (rulesEvent.current) void fetchRules();
        rulesEvent.current = false;
      }, 750);
    },
    onResync: () => void hydrateRuns(false),
    // Once the channel listens the runs are read again; the first time, what the page shows is
    // read again too, so nothing that changed before it listened is missed.
    onSubscribed: () => {
      void hydrateRuns(false);
      if (connected.current) return;
      connected.current = true;
      refreshPageData(true);
      void fetchBankDetails();
    },
  });
  const startingAccounts = useMatchStarts((s) => s.starting);
  // An account that now has a run in progress has nothing left to wait for.
  useEffect(() => {
    for (const r of Object.values(runs)) matchStarts.settle(r.bank_detail_id);
  }, [runs]);
  // A start whose run never shows is dropped after a minute, and the runs are read again.
  const oldestWait = Math.min(...Object.values(startingAccounts).map((x) => x.since));
  useEffect(() => {
    if (!Number.isFinite(oldestWait)) return;
    const t = setTimeout(
      () => {
        matchStarts.dropStarting();
        void hydrateRuns(true);
        refreshPageData(true);
      },
      Math.max(0, oldestWait + START_WAIT_MS - Date.now()),
    );
    return () => clearTimeout(t);
  }, [oldestWait]);
  // While a rules pass runs (this page's own, or one the list says runs), the list is read every
  // few seconds, so a missed end of the pass never leaves it showing as running.
  const rulesRunning = useReconciliation((s) => s.rulePassRunning || s.rules?.last_application?.manual_running === true);
  useEffect(() => {
    if (!rulesRunning) return;
    const t = setInterval(() => void fetchRules(), RULES_POLL_MS);
    return () => clearInterval(t);
  }, [rulesRunning]);
  const anyRun = Object.keys(runs).length > 0;
  useEffect(() => {
    if (!anyRun) return;
    const t = setInterval(() => void hydrateRuns(false), 15_000);
    return () => clearInterval(t);
  }, [anyRun]);
  return startingAccounts;
}
