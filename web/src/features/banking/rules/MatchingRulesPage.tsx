// Banking > Matching Rules: every rule in the order it is tried, with what it catches, what it
// does, whether it can run, and the one thing to do about it. Views, counts and warnings are worked
// out over the whole order (rulesPageState); moves and switches are written with the rule's stamp.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Button } from '../../../shared/ui/controls';
import { EmptyState } from '../../../shared/ui/feedback';
import { Tabs } from '../../../shared/ui/navigation';
import { readPref, v9Key, writePref } from '../../../shared/ui/tables/core';
import { useToast } from '../../../shared/lib/toast';
import { bankingToast as toast } from '../core/bankingToast';
import { PageHeader } from '../../../shared/ui/pageHeader';
import { bankingClient, bankingErrorMessage, isTimedOut } from '../core/bankingClient';
import { useBankingPermissions } from '../core/bankingAccess';
import { plural } from '../core/bankingFormat';
import { useBankingCable } from '../core/bankingLive';
import { bankingNavigate } from '../core/bankingNav';
import { useAppCurrency } from '../core/companySettings';
import { type MatchingRule } from '../core/ruleRecord';
import { type RulesAnswer, setNavMatchingRulesCount } from '../core/reconciliationStore';
import { RuleEditorDrawer } from './RuleEditor';
import { RuleDetailDrawer } from './RuleDetailDrawer';
import { duplicateDraft, editUndo } from './ruleSheet';
import {
  committedTerm,
  needsAttention,
  ruleWarnings,
  rulesPage,
  runBlockedReason,
  searchHint,
  VIEW_EMPTY,
  type RulesView,
} from './rulesPageState';
import { RuleFigures, RuleRow, RulesFlow, RulesPager, RulesToolbar } from './MatchingRulesParts';
import { PickFilter } from '../core/PickFilter';
import type { MatchingRuleDraft } from './matchingRules';
import { RuleChangeDialog } from './RuleChangeDialog';
import type { RuleChange } from './ruleChange';
import {
  lastRunDisplay,
  passRunning,
  passSummary,
  ruleChangePassText,
  type LastApplication,
  type PassMove,
  type RulePass,
} from './rulePasses';
import { formatWhen } from '../core/bankingFormat';
import { ScrollRegion } from '../../../shared/ui/scrollRegion';
import { usePreviewPager, useRecordPagerKeys } from '../../../shared/ui/recordPager';

type View = RulesView;

// Every toast about a rules pass shares one key, so "Applying…" is replaced by how it went.
const PASS_TOAST = 'matching-rules-pass';
const RULES_TABLE_KEY = 'bank-matching-rules-v9';

export function MatchingRulesPage() {
  const can = useBankingPermissions();
  const canEdit = can.canUpdate;
  const currency = useAppCurrency();
  const [answer, setAnswer] = useState<RulesAnswer | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [view, setView] = useState<View>('all');
  const [moving, setMoving] = useState<number | null>(null);
  const [toggling, setToggling] = useState<number[]>([]);
  const [applying, setApplying] = useState(false);
  const [refreshing, setRefreshing] = useState(false);
  // The table's remembered layout: the hideable Used on column and the row density.
  const [usedShown, setUsedShown] = useState(
    () => (readPref<unknown>(v9Key(RULES_TABLE_KEY, 'columns')) as string[] | null)?.includes?.('used') === true,
  );
  const [compact, setCompact] = useState(() => readPref<unknown>(v9Key(RULES_TABLE_KEY, 'density')) === 'compact');
  const columnCount = 6 + (canEdit ? 1 : 0) + (usedShown ? 1 : 0);
  const [editor, setEditor] = useState<{ rule: MatchingRule | null; draft?: MatchingRuleDraft; title?: string } | null>(null);
  // The editor says while its save runs: meanwhile the page never takes it down.
  const [editorSaving, setEditorSaving] = useState(false);
  const [sheetId, setSheetId] = useState<number | null>(null);
  const [sheetRead, setSheetRead] = useState<{ id: number; rule: MatchingRule | null; error: string | null } | null>(null);
  const [deleting, setDeleting] = useState<MatchingRule | null>(null);
  // An Undo that turns posting back on is asked through the change dialog first.
  const [undoAsk, setUndoAsk] = useState<{
    change: RuleChange;
    run: (consented: boolean) => Promise<unknown>;
    done: string;
    failed: string;
  } | null>(null);
  const [working, setWorking] = useState(false);
  const [move, setMove] = useState<{ rule: MatchingRule; to: number } | null>(null);
  const [moveError, setMoveError] = useState<string | null>(null);
  // Turning a rule on or pausing it is asked about first, like a move.
  const [switching, setSwitching] = useState<MatchingRule | null>(null);
  const [askStale, setAskStale] = useState<string | null>(null);
  const ask: RuleChange | null = move
    ? { kind: 'move', rule: move.rule, to: move.to }
    : switching
      ? { kind: switching.enabled ? 'disable' : 'enable', rule: switching }
      : deleting
        ? { kind: 'delete', rule: deleting }
        : (undoAsk?.change ?? null);
  const seq = useRef(0);
  const awaited = useRef<number | null>(null);
  const [typed, setTyped] = useState('');
  const [term, setTerm] = useState('');
  const [outcomes, setOutcomes] = useState<string[]>([]);
  const [page, setPage] = useState(1);
  const [perPage, setPerPage] = useState(25);
  // Every rule in order, whatever the search: the unfiltered answer, or with a search the
  // unfiltered read beside it once that is in (until then the last whole order stands).
  const [whole, setWhole] = useState<MatchingRule[] | null>(null);
  const termRef = useRef('');
  termRef.current = term;

  // A change shown at once in both the listed rules and the whole order.
  const patchRule = (id: number, fn: (r: MatchingRule) => MatchingRule) => {
    setAnswer((a) => (a ? { ...a, data: a.data.map((r) => (r.id === id ? fn(r) : r)) } : a));
    setWhole((w) => (w ? w.map((r) => (r.id === id ? fn(r) : r)) : w));
  };

  // A switch moves the Active rules figure at once; the next load brings the server's count.
  const shiftActive = (by: number) =>
    setAnswer((a) =>
      a?.stats && typeof a.stats.active_count === 'number'
        ? { ...a, stats: { ...a.stats, active_count: Math.max(0, a.stats.active_count + by) } }
        : a,
    );

  const load = useCallback(async (background = false) => {
    const mine = ++seq.current;
    const searched = termRef.current;
    const ordered = (list: MatchingRule[] | undefined) => [...(list ?? [])].sort((a, b) => a.position - b.position);
    try {
      const { data } = await bankingClient.get<RulesAnswer>('/bank_matching_rules', {
        background,
        params: searched ? { term: searched } : undefined,
      });
      if (mine !== seq.current) return;
      setAnswer({ ...data, data: ordered(data.data) });
      setError(null);
      // Every rule, paused ones too, whatever the search narrowed.
      setNavMatchingRulesCount(typeof data.stats?.total_count === 'number' ? data.stats.total_count : null);
      if (searched)
        bankingClient
          .get<RulesAnswer>('/bank_matching_rules', { background: true })
          .then(({ data: all }) => mine === seq.current && setWhole(ordered(all.data)))
          .catch(() => undefined);
      else setWhole(ordered(data.data));
      announce((data.last_application as LastApplication | undefined)?.latest ?? null);
    } catch (e) {
      if (mine !== seq.current || background) return;
      setError(bankingErrorMessage(e, 'Could not load matching rules.'));
    }
  }, []);
  // The list is read when the page opens and whenever the search term changes.
  useEffect(() => {
    void load();
  }, [load, term]);
  useEffect(() => {
    const t = setTimeout(() => {
      setTerm(committedTerm(typed));
      setPage(1);
    }, 300);
    return () => clearTimeout(t);
  }, [typed]);

  // A change's toast carries its Undo; a newer toast for the same rule replaces the older one, so
  // an Undo never runs with a stale stamp. Leaving the page takes them down.
  const undoToast = (rule: MatchingRule, message: string, undo: () => Promise<unknown>, done: string, failed: string) =>
    toast.push('success', message, {
      key: `matching-rules-undo-${rule.id}`,
      owner: 'matching-rules',
      action: {
        label: 'Undo',
        run: () =>
          void undo()
            .then(() => toast.success(done))
            .catch((e) => toast.error(bankingErrorMessage(e, failed)))
            .finally(() => void load(true)),
      },
    });
  useEffect(() => () => useToast.getState().dismissOwner('matching-rules'), []);
  const undoButton = (rule: MatchingRule, message: string, tone: 'success' | 'info', onUndo: () => void) =>
    toast.push(tone, message, {
      key: `matching-rules-undo-${rule.id}`,
      owner: 'matching-rules',
      action: { label: 'Undo', run: onUndo },
    });
  const runUndo = (run: () => Promise<unknown>, done: string, failed: string) =>
    run()
      .then(() => toast.success(done))
      .catch((e) => toast.error(bankingErrorMessage(e, failed)))
      .finally(() => void load(true));

  // The pass this page started is announced once, when a load or the apply answer shows its end.
  function announce(pass: RulePass | null) {
    if (!pass || pass.id == null || pass.id !== awaited.current || pass.status === 'running') return;
    awaited.current = null;
    const c = pass.counts ?? {};
    const push = toast.push;
    if (pass.status === 'failed') push('error', pass.error || 'The rules could not be applied. Try again.', { key: PASS_TOAST });
    else
      push('success', `Rules applied. ${passSummary(pass)}.`, {
        key: PASS_TOAST,
        ...((c.assigned ?? 0) + (c.confirmed ?? 0) + (c.suggested ?? 0) > 0
          ? { action: { label: 'Review', run: () => bankingNavigate('/bank-reconciliation') } }
          : {}),
      });
  }

  // While a pass runs the list is read every 3 s, at most 40 times.
  const running = passRunning(answer?.last_application as LastApplication | undefined);
  useEffect(() => {
    if (!running) return;
    let polls = 0;
    const t = setInterval(() => {
      polls += 1;
      if (polls > 40) clearInterval(t);
      else void load(true);
    }, 3_000);
    return () => clearInterval(t);
  }, [running, load]);

  const soon = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(soon.current), []);
  const loadSoon = () => {
    clearTimeout(soon.current);
    soon.current = setTimeout(() => void load(true), 250);
  };
  useBankingCable({
    onReconciliation: (f) => {
      // A pass that a change to the rules queued says what it did before the list is read again.
      if (f.event === 'rules_applied' && f.trigger === 'rules_changed') {
        const words = ruleChangePassText(f as { counts?: RulePass['counts']; moves?: PassMove[] });
        if (words)
          useToast.getState().push('success', words, {
            key: PASS_TOAST,
            action: { label: 'Review', run: () => bankingNavigate('/bank-reconciliation') },
          });
      }
      if (
        [
          'rules_applied',
          'rules_apply_failed',
          'run_completed',
          'statement_approved',
          'statement_deleted',
          'bank_account_deletion_completed',
        ].includes(f.event)
      )
        loadSoon();
    },
    onResync: loadSoon,
  });

  const listed = answer?.data ?? [];
  const rules = whole ?? listed;
  const stats = answer?.stats;
  const attention = rules.filter((r) => needsAttention(r, rules)).length;
  const table = useMemo(
    () => rulesPage({ rules: listed, outcomes, view, page, perPage, attention: (r) => needsAttention(r, rules) }),
    [listed, outcomes, view, page, perPage, rules],
  );
  const shown = table.rows;
  const narrowed = view !== 'all' || term !== '' || outcomes.length > 0;
  const lastPlace = Math.max(0, ...rules.map((r) => r.position));

  const runMatching = async () => {
    setApplying(true);
    try {
      const { data } = await bankingClient.post<{ data?: RulePass }>('/bank_matching_rules/apply', {});
      const pass = data.data ?? null;
      awaited.current = pass?.id ?? null;
      if (pass?.status === 'running') {
        // The pass it started is the last application at once, so the line and the poll follow it.
        setAnswer((a) =>
          a
            ? {
                ...a,
                last_application: { ...a.last_application, latest: { ...pass }, manual_running: true },
              }
            : a,
        );
        toast.push('info', 'Applying your enabled rules to every open line.', { key: PASS_TOAST });
      } else announce(pass);
    } catch (e) {
      if (isTimedOut(e)) toast.info(bankingErrorMessage(e, 'Could not apply the rules. Please try again.'));
      else toast.error(bankingErrorMessage(e, 'Could not apply the rules. Please try again.'));
    } finally {
      setApplying(false);
      void load(true);
    }
  };

  const confirmMove = async () => {
    if (!move) return;
    const { rule, to } = move;
    setMoving(rule.id);
    setMoveError(null);
    try {
      const { data } = await bankingClient.patch<{ data: MatchingRule[] }>(`/bank_matching_rules/${rule.id}/move`, {
        position: to,
        updated_at: rule.updated_at,
        from_position: rule.position,
      });
      const order = [...data.data].sort((x, y) => x.position - y.position);
      // The answer is every rule in order: it stands for the list (no search while moving) and the whole order.
      setAnswer((a) => (a ? { ...a, data: order } : a));
      setWhole(order);
      setMove(null);
      const moved = order.find((r) => r.id === rule.id);
      undoToast(
        rule,
        `Moved “${rule.name}” to #${moved?.position ?? to}.`,
        () =>
          bankingClient.patch(`/bank_matching_rules/${rule.id}/move`, {
            position: rule.position,
            updated_at: moved?.updated_at ?? rule.updated_at,
            from_position: moved?.position ?? to,
          }),
        `“${rule.name}” is back at #${rule.position}.`,
        'Could not move the rule back.',
      );
    } catch (e) {
      const words = bankingErrorMessage(e, 'Could not change the rule. Please try again.');
      if ((e as { status?: number }).status === 409) setAskStale(words);
      else setMoveError(words);
    } finally {
      setMoving(null);
      void load(true);
    }
  };

  // The switch, from the change dialog: shown at once; a refusal puts it back and is told in the dialog.
  const toggle = async (rule: MatchingRule) => {
    const enabled = !rule.enabled;
    setToggling((t) => [...t, rule.id]);
    setMoveError(null);
    patchRule(rule.id, (r) => ({ ...r, enabled }));
    shiftActive(enabled ? 1 : -1);
    try {
      const { data } = await bankingClient.patch<{ data: MatchingRule }>(`/bank_matching_rules/${rule.id}`, {
        rule: { enabled },
        expected_updated_at: rule.updated_at,
      });
      patchRule(rule.id, () => data.data);
      setSwitching(null);
      const back = () =>
        bankingClient.patch(`/bank_matching_rules/${rule.id}`, {
          rule: { enabled: !enabled },
          expected_updated_at: data.data.updated_at,
        });
      const done = enabled ? `“${rule.name}” paused again.` : `“${rule.name}” is on again.`;
      const failed = 'Could not change the rule back.';
      undoButton(rule, enabled ? `“${rule.name}” is on.` : `“${rule.name}” paused.`, 'success', () => {
        // Turning an Auto-assign and post rule back on posts again: asked first, as a turn-on.
        if (!enabled && rule.outcome === 'auto_post') setUndoAsk({ change: { kind: 'enable', rule: data.data }, run: back, done, failed });
        else void runUndo(back, done, failed);
      });
    } catch (e) {
      patchRule(rule.id, () => rule);
      shiftActive(enabled ? -1 : 1);
      const words = bankingErrorMessage(e, 'Could not change the rule. Please try again.');
      if ((e as { status?: number }).status === 409) setAskStale(words);
      else setMoveError(words);
    } finally {
      setToggling((t) => t.filter((id) => id !== rule.id));
      void load(true);
    }
  };

  const confirmDelete = async (rule: MatchingRule) => {
    setWorking(true);
    setMoveError(null);
    try {
      const { data } = await bankingClient.delete<{ message?: string }>(`/bank_matching_rules/${rule.id}`, {
        params: { expected_updated_at: rule.updated_at },
      });
      setDeleting(null);
      // The focus goes to the next row on the page (the one above for the last), else the table.
      const at = shownRef.current.findIndex((r) => r.id === rule.id);
      const next = shownRef.current[at + 1] ?? shownRef.current[at - 1] ?? null;
      setTimeout(() => {
        const target = next
          ? document.querySelector<HTMLElement>(`tr[data-rule-id="${next.id}"]`)
          : document.querySelector<HTMLElement>('table[aria-label="Matching rules"]');
        target?.focus();
      }, 50);
      setAnswer((a) => (a ? { ...a, data: a.data.filter((r) => r.id !== rule.id) } : a));
      setWhole((w) => (w ? w.filter((r) => r.id !== rule.id) : w));
      if (sheetId === rule.id) setSheetId(null);
      const words = data?.message && data.message !== 'Rule deleted' ? data.message : `“${rule.name}” deleted.`;
      const restore = () => bankingClient.post(`/bank_matching_rules/${rule.id}/restore`, {});
      if (can.canUpdate)
        undoButton(rule, words, 'success', () => {
          // Bringing back an Auto-assign and post rule turns posting on again: asked first.
          if (rule.enabled && rule.outcome === 'auto_post')
            setUndoAsk({
              change: { kind: 'restore', rule },
              run: restore,
              done: `“${rule.name}” is back.`,
              failed: 'Could not bring the rule back.',
            });
          else void runUndo(restore, `“${rule.name}” is back.`, 'Could not bring the rule back.');
        });
      else toast.success(words);
    } catch (e) {
      const words = bankingErrorMessage(e, 'Could not change the rule. Please try again.');
      if ((e as { status?: number }).status === 409) setAskStale(words);
      else setMoveError(words);
    } finally {
      setWorking(false);
      void load(true);
    }
  };

  const confirmUndo = async (consented: boolean) => {
    if (!undoAsk) return;
    setWorking(true);
    setMoveError(null);
    try {
      await undoAsk.run(consented);
      toast.success(undoAsk.done);
      setUndoAsk(null);
    } catch (e) {
      const words = bankingErrorMessage(e, undoAsk.failed);
      if ((e as { status?: number }).status === 409) setAskStale(words);
      else setMoveError(words);
    } finally {
      setWorking(false);
      void load(true);
    }
  };

  // The sheet's rule: the copy in the list (so a switch shows at once), else read on its own.
  const sheetRule = sheetId == null ? null : (rules.find((r) => r.id === sheetId) ?? (sheetRead?.id === sheetId ? sheetRead.rule : null));
  const [sheetAgain, setSheetAgain] = useState(0);
  useEffect(() => {
    if (sheetId == null || !answer || rules.some((r) => r.id === sheetId)) return;
    let live = true;
    setSheetRead({ id: sheetId, rule: null, error: null });
    bankingClient
      .get<{ data?: MatchingRule | null }>(`/bank_matching_rules/${sheetId}`)
      .then(({ data }) => {
        if (!live) return;
        setSheetRead(
          data.data
            ? { id: sheetId, rule: data.data, error: null }
            : { id: sheetId, rule: null, error: 'This rule could not be found. It may have been deleted.' },
        );
      })
      .catch((e) => live && setSheetRead({ id: sheetId, rule: null, error: bankingErrorMessage(e, 'This rule couldn’t be loaded.') }));
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [sheetId, answer === null, sheetAgain]);

  const shownRef = useRef<MatchingRule[]>([]);
  shownRef.current = shown;
  // The sheet's pager: its place among the rows on screen, and j / k (or Alt with the arrows) to
  // step, never while typing in a box or while a dialog or the editor is over the sheet.
  const pager = usePreviewPager(
    shown.map((r) => r.id),
    sheetId,
    (id) => setSheetId(id),
  );
  useRecordPagerKeys(sheetId == null ? null : pager, editor !== null || !!move || !!switching || !!deleting || !!undoAsk);

  const runReason = runBlockedReason({ applying, rules, stats });
  const manualRunning = (answer?.last_application as LastApplication | undefined)?.manual_running === true;
  const refresh = async () => {
    setRefreshing(true);
    try {
      await load(true);
    } finally {
      setRefreshing(false);
    }
  };

  return (
    <>
      <PageHeader title="Matching Rules" sub="Define how bank lines auto-match to ledgers, then run matching from Reconciliation.">
        <Button variant="secondary" onClick={() => bankingNavigate('/bank-reconciliation')}>
          Open reconciliation
        </Button>
        {canEdit && (
          <Button
            variant="secondary"
            onClick={() => void runMatching()}
            loading={applying || manualRunning}
            disabled={applying || manualRunning || runReason !== null}
            title={runReason ?? undefined}
          >
            Run matching
          </Button>
        )}
        {canEdit && <Button onClick={() => setEditor({ rule: null })}>New rule</Button>}
      </PageHeader>
      <RulesFlow />
      <RuleFigures stats={stats} attention={answer ? attention : null} />
      <RulesToolbar
        last={lastRunDisplay(answer?.last_application as LastApplication | undefined, formatWhen)}
        usedShown={usedShown}
        compact={compact}
        refreshing={refreshing}
        onUsedShown={(on) => {
          writePref(v9Key(RULES_TABLE_KEY, 'columns'), on ? ['used'] : []);
          setUsedShown(on);
        }}
        onCompact={(on) => {
          writePref(v9Key(RULES_TABLE_KEY, 'density'), on ? 'compact' : 'standard');
          setCompact(on);
        }}
        onRefresh={() => void refresh()}
      />
      <Tabs
        label="Rule views"
        value={view}
        onChange={(id) => {
          setView(id as View);
          setPage(1);
        }}
        items={[
          { id: 'all', label: 'All rules', count: table.viewCounts.all },
          { id: 'on', label: 'On', count: table.viewCounts.on },
          { id: 'off', label: 'Paused', count: table.viewCounts.off },
          {
            id: 'attention',
            label: 'Needs attention',
            count: table.viewCounts.attention,
            ...(table.viewCounts.attention > 0 ? { tone: 'alert' as const } : {}),
          },
        ]}
      />
      <div className="mt-2 flex flex-wrap items-center gap-2 text-body-sm">
        <input
          aria-label="Search rules"
          className="rounded border border-border px-2 py-1"
          placeholder="Search name, keyword or ledger"
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
        />
        {searchHint(typed) && <span className="text-ink-muted">{searchHint(typed)}</span>}
        <PickFilter
          label="Outcome"
          options={table.outcomeCounts}
          empty=""
          picked={outcomes}
          summary={table.outcomeCounts
            .filter((o) => outcomes.includes(o.value))
            .map((o) => o.label)
            .join(', ')}
          onToggle={(v) => {
            setOutcomes((o) => (o.includes(v) ? o.filter((x) => x !== v) : [...o, v]));
            setPage(1);
          }}
        />
        {(outcomes.length > 0 || typed) && (
          <Button
            size="sm"
            variant="ghost"
            onClick={() => {
              setOutcomes([]);
              setTyped('');
              setPage(1);
            }}
          >
            Clear filters
          </Button>
        )}
      </div>
      {error && (
        <div role="alert" className="my-3 flex items-center gap-3 text-body-sm text-red-700">
          {error}
          <Button
            size="sm"
            variant="secondary"
            onClick={() => {
              setError(null);
              void load();
            }}
          >
            Retry
          </Button>
        </div>
      )}
      {answer && listed.length === 0 && !term ? (
        <EmptyState
          title="No matching rules yet"
          help="A rule gives the lines matching leaves open a ledger, suggests one, or accepts the AI's pick."
          action={canEdit ? <Button onClick={() => setEditor({ rule: null })}>New rule</Button> : undefined}
        />
      ) : (
        <ScrollRegion label="Rules table" className="relative mt-3 rounded-md border border-[#EEEEEE]">
          {(refreshing || (answer?.last_application as LastApplication | undefined)?.rules_change_pending === true) && (
            <div role="progressbar" aria-label="Updating the rules" className="absolute inset-x-0 top-0 h-0.5 animate-pulse bg-[#2b4c9b]" />
          )}
          <table className="w-full table-fixed text-body-sm" aria-label="Matching rules" tabIndex={-1}>
            <thead className="bg-[#F8F9FB] text-left text-ink-muted">
              <tr>
                <th
                  className="w-[5%] px-3 py-2"
                  title="Rules are tried top to bottom on each open line; the first enabled rule that fits wins."
                >
                  #
                </th>
                {canEdit && <th className="w-[9%] px-3 py-2">Order</th>}
                <th className="w-[24%] px-3 py-2">Rule</th>
                <th className="w-[26%] px-3 py-2">When</th>
                <th className="w-[18%] px-3 py-2">Then</th>
                {usedShown && (
                  <th className="w-[10%] px-3 py-2 text-right" title="Lines the rule has acted on, and when it last did.">
                    Used on
                  </th>
                )}
                <th className="w-[8%] px-3 py-2">On</th>
                <th className="w-[10%] px-3 py-2 text-right">Action</th>
              </tr>
            </thead>
            <tbody>
              {shown.map((r) => (
                <RuleRow
                  key={r.id}
                  rule={r}
                  rules={rules}
                  currency={currency}
                  canEdit={canEdit}
                  canDelete={can.canDelete}
                  compact={compact}
                  usedShown={usedShown}
                  moveOff={narrowed || moving !== null}
                  narrowed={narrowed}
                  lastPlace={lastPlace}
                  selected={sheetId === r.id}
                  switching={toggling.includes(r.id)}
                  onOpen={() => setSheetId(r.id)}
                  onMove={(to) => setMove({ rule: r, to })}
                  onSwitch={() => setSwitching(r)}
                  onEdit={() => setEditor({ rule: r })}
                  onDuplicate={() => setEditor({ rule: null, draft: duplicateDraft(r), title: `Duplicate rule #${r.position}` })}
                  onDelete={() => setDeleting(r)}
                />
              ))}
              {answer === null && !error && (
                <tr>
                  <td colSpan={columnCount} className="px-3 py-6 text-center text-ink-muted">
                    Loading matching rules…
                  </td>
                </tr>
              )}
              {answer !== null && shown.length === 0 && (
                <tr>
                  <td colSpan={columnCount} className="px-3 py-6 text-center">
                    {(() => {
                      const words = term || outcomes.length ? null : VIEW_EMPTY[view];
                      return (
                        <>
                          <div className="font-semibold">{words?.[0] ?? 'No rules match these filters'}</div>
                          <p className="text-ink-muted">{words?.[1] ?? 'Try a different outcome or search term.'}</p>
                        </>
                      );
                    })()}
                  </td>
                </tr>
              )}
            </tbody>
          </table>
        </ScrollRegion>
      )}
      {table.total > 10 && (
        <RulesPager
          total={table.total}
          page={table.page}
          pageCount={table.pageCount}
          perPage={perPage}
          onPage={setPage}
          onPerPage={(n) => {
            setPerPage(n);
            setPage(1);
          }}
        />
      )}
      <RuleChangeDialog
        change={ask}
        open={ask !== null}
        rules={rules}
        currency={currency}
        busy={working || moving !== null || (ask != null && ask.kind !== 'move' && toggling.includes(ask.rule?.id ?? -1))}
        stale={askStale}
        error={moveError}
        onClose={() => {
          setMove(null);
          setSwitching(null);
          setDeleting(null);
          setUndoAsk(null);
          setAskStale(null);
          setMoveError(null);
        }}
        onReload={() => {
          setMove(null);
          setSwitching(null);
          setDeleting(null);
          setUndoAsk(null);
          setAskStale(null);
          void load(true);
        }}
        onConfirm={(consented) => {
          if (undoAsk) void confirmUndo(consented);
          else if (ask?.kind === 'delete') void confirmDelete(ask.rule);
          else if (ask?.kind === 'move') void confirmMove();
          else if (ask && (ask.kind === 'enable' || ask.kind === 'disable')) void toggle(ask.rule);
        }}
      />
      <RuleDetailDrawer
        open={sheetId !== null && editor === null && ask === null}
        rule={sheetRule}
        loadError={sheetRead?.id === sheetId ? sheetRead.error : null}
        onRetry={() => setSheetAgain((n) => n + 1)}
        total={answer ? rules.length : null}
        currency={currency}
        canUpdate={canEdit}
        canDelete={can.canDelete}
        switching={sheetRule != null && toggling.includes(sheetRule.id)}
        paused={editor !== null || ask !== null}
        pager={pager}
        orderNotice={(() => {
          if (!sheetRule) return null;
          const w = ruleWarnings(sheetRule, rules).find((x) => x.above != null);
          if (!w || w.above == null) return null;
          return {
            text: w.text,
            action: canEdit ? (
              <Button
                size="sm"
                variant="secondary"
                aria-label={`Move ${sheetRule.name} above #${w.above}`}
                disabled={narrowed || moving !== null}
                title={narrowed ? 'To reorder, show All rules and clear the search and filters.' : undefined}
                onClick={() => setMove({ rule: sheetRule, to: w.above! })}
              >
                Move above #{w.above}
              </Button>
            ) : null,
          };
        })()}
        onClose={() => setSheetId(null)}
        onEdit={() => {
          const r = sheetRule;
          setSheetId(null);
          if (r) setEditor({ rule: r });
        }}
        onToggle={() => sheetRule && setSwitching(sheetRule)}
        onDuplicate={() => {
          const r = sheetRule;
          setSheetId(null);
          if (r) setEditor({ rule: null, draft: duplicateDraft(r), title: `Duplicate rule #${r.position}` });
        }}
        onDelete={() => sheetRule && setDeleting(sheetRule)}
        onOpenRule={(id) => setSheetId(id)}
      />
      <RuleEditorDrawer
        open={editor !== null}
        rule={editor?.rule ?? null}
        draft={editor?.draft ?? null}
        position={editor?.draft?.position ?? null}
        title={editor?.title}
        rules={answer ? rules : null}
        threshold={stats?.auto_accept_threshold ?? null}
        readOnly={!canEdit}
        onClose={() => !editorSaving && setEditor(null)}
        onSavingChange={setEditorSaving}
        onSaved={({ rule, created, wouldAct, previous, consented, movedFrom, moveError }) => {
          setEditor(null);
          const words = created
            ? `Rule added at #${rule.position}. ${wouldAct && wouldAct > 0 ? `It acts on ${plural(wouldAct, 'open line')} in a moment.` : 'It has no open lines to act on right now.'}`
            : 'Rule saved.';
          if (!created && previous) {
            // The Undo puts back what the save changed, against the saved version's stamp.
            const undo = editUndo(previous, rule);
            const consent = (ticked: boolean) => (ticked && undo.body.outcome === 'auto_post' ? { confirm_auto_post: true } : {});
            // Then, when the save moved the rule to the bottom, it goes back to the place it had.
            const put = async (ticked: boolean) => {
              const { data } = await bankingClient.patch<{ data: MatchingRule }>(`/bank_matching_rules/${rule.id}`, {
                rule: { ...undo.fields, ...consent(ticked) },
                expected_updated_at: rule.updated_at,
                ...consent(ticked),
              });
              if (movedFrom != null)
                await bankingClient.patch(`/bank_matching_rules/${rule.id}/move`, {
                  position: movedFrom,
                  updated_at: data.data.updated_at,
                  from_position: rule.position,
                });
            };
            const done = `“${previous.name}” is back as it was.`;
            const failed = 'Could not undo the change.';
            const said = moveError ? `Rule saved, but not moved to the bottom. ${moveError}` : words;
            undoButton(rule, said, moveError ? 'info' : 'success', () => {
              if (undo.postsAgain)
                setUndoAsk({ change: { kind: 'save', rule, input: undo.body, position: null, undoing: true }, run: put, done, failed });
              else void runUndo(() => put(consented && undo.body.outcome === 'auto_post'), done, failed);
            });
            void load(true);
            return;
          }
          if (created && can.canDelete)
            undoToast(
              rule,
              words,
              () => bankingClient.delete(`/bank_matching_rules/${rule.id}`, { params: { expected_updated_at: rule.updated_at } }),
              `“${rule.name}” removed.`,
              'Could not remove the rule.',
            );
          else toast.success(words);
          void load(true);
        }}
      />
    </>
  );
}
