// The Statements page: one row per account per imported file, with the status views, the row
// actions and the import.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Button } from '../../shared/ui/controls';
import { EmptyState } from '../../shared/ui/feedback';
import { Tabs } from '../../shared/ui/navigation';
import { PageHeader } from '../tally/SyncPage';
import { toast } from '../../shared/lib/toast';
import { bankingErrorMessage, isCancelled } from './bankingClient';
import { fetchStatements } from './bankingApi';
import { formatWhen, money, plural } from './bankingFormat';
import { bankingNavigate, setBankingSearch, useBankingNav } from './bankingNav';
import { useBankingPermissions } from './bankingAccess';
import { accountLabel, fileKindTag, periodText, uploadedText, type BankStatementItem, type RowAction } from './statementStatus';
import { StatementRowActions, StatementStatusPill, saveOriginal, useStatementRuns } from './StatementBits';
import { ImportStatementsButton, StatementImportHost } from './StatementImport';
import { openStatementImport } from './statementImport';
import { DeleteStatementDialog, RenameStatementDialog } from './StatementDialogs';
import { StatementSheet } from './StatementSheet';
import { useAppCurrency } from './companySettings';
import { PAGE_SIZES, committedSearch, pageAfterEmpty, searchHint, searchSettled } from './statementsList';
import { useBankingCable } from './bankingLive';

interface StatementView {
  key: string;
  label: string;
  values: string[];
  count: (s: Stats) => number | undefined;
}
interface Stats {
  statements_count?: number;
  needs_attention_count?: number;
  pending_review_count?: number;
  approved_count?: number;
  reconciled_count?: number;
  total_files?: number;
  total_lines?: number;
  lines_to_reconcile?: number;
}

export const STATEMENT_VIEWS: StatementView[] = [
  { key: 'all', label: 'All statements', values: [], count: (s) => s.statements_count },
  { key: 'attention', label: 'Needs attention', values: ['attention'], count: (s) => s.needs_attention_count },
  { key: 'review', label: 'To review', values: ['pending_review', 'duplicate'], count: (s) => s.pending_review_count },
  {
    key: 'reconcile',
    label: 'To reconcile',
    values: ['open', 'deleting'],
    count: (s) => (s.approved_count == null ? undefined : Math.max(0, s.approved_count - (s.reconciled_count ?? 0))),
  },
  { key: 'reconciled', label: 'Reconciled', values: ['reconciled'], count: (s) => s.reconciled_count },
];

export function StatementsPage() {
  const search = useBankingNav((s) => s.search);
  const can = useBankingPermissions();
  const currency = useAppCurrency();
  const [view, setView] = useState('all');
  const [rows, setRows] = useState<BankStatementItem[] | null>(null);
  const [stats, setStats] = useState<Stats>({});
  const [error, setError] = useState<string | null>(null);
  const [renaming, setRenaming] = useState<BankStatementItem | null>(null);
  const [deleting, setDeleting] = useState<BankStatementItem | null>(null);
  const seq = useRef(0);
  const [typed, setTyped] = useState('');
  const [term, setTerm] = useState('');
  const [page, setPage] = useState(1);
  const [perPage, setPerPage] = useState(25);
  const [total, setTotal] = useState(0);
  useEffect(() => {
    const t = setTimeout(() => {
      const next = committedSearch(typed);
      setTerm((was) => {
        if (was !== next) setPage(1);
        return next;
      });
    }, 300);
    return () => clearTimeout(t);
  }, [typed]);
  const settled = searchSettled(typed, term);

  const load = useCallback(async () => {
    if (!settled) return;
    const mine = ++seq.current;
    const values = STATEMENT_VIEWS.find((v) => v.key === view)?.values ?? [];
    try {
      const answer = await fetchStatements({ status: values.join(','), bank_detail_id: search.bank, term, page, per_page: perPage });
      if (mine !== seq.current) return;
      const count = answer.total_count ?? answer.meta?.total_count ?? answer.data.length;
      const moveTo = pageAfterEmpty(page, answer.data.length, count, perPage);
      if (moveTo != null && moveTo !== page) return setPage(moveTo);
      setRows(answer.data);
      setTotal(count);
      setStats(((answer as unknown as { stats?: Stats }).stats ?? {}) as Stats);
      setError(null);
    } catch (e) {
      if (mine !== seq.current || isCancelled(e)) return;
      setError(bankingErrorMessage(e, 'Could not load statements.'));
    }
  }, [view, search.bank, term, page, perPage, settled]);

  useEffect(() => {
    void load();
  }, [load]);

  // A link asking for the import opens it once, then drops the ask from the link.
  useEffect(() => {
    if (!search.import || !can.canImport) return;
    openStatementImport();
    const { import: _drop, ...rest } = search;
    void _drop;
    setBankingSearch(rest);
  }, [search, can.canImport]);

  // Quiet refresh while any row waits on a job (live events missed while away are not replayed).
  const waiting = rows?.some((r) => r.status === 'processing' || r.status === 'importing' || r.status === 'deleting');
  useEffect(() => {
    if (!waiting) return;
    const t = setInterval(() => void load(), 20_000);
    return () => clearInterval(t);
  }, [waiting, load]);

  // Live events: one quiet refresh 800 ms after a burst, and the words of a run that named a row.
  const soon = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(soon.current), []);
  const refreshSoon = () => {
    clearTimeout(soon.current);
    soon.current = setTimeout(() => void load(), 800);
  };
  useBankingCable({
    onReconciliation: (f) => {
      const onPage = rows?.some((r) => r.id === f.bank_statement_id);
      if (f.event === 'run_failed' && onPage)
        toast.error(typeof f.error_message === 'string' && f.error_message ? f.error_message : 'Matching could not finish. Try again.');
      if (f.event === 'run_skipped' && onPage && typeof f.message === 'string' && f.message) toast.info(f.message);
      if (f.event.startsWith('run_') || f.event.startsWith('statement_')) refreshSoon();
    },
    onUpload: (f) => f.event.startsWith('parsing_') && refreshSoon(),
    onResync: () => void load(),
  });

  const runs = useStatementRuns(() => void load());
  const act = (key: RowAction['key'], s: BankStatementItem) => {
    if (key === 'next') {
      const next =
        s.status === 'ready'
          ? 'start'
          : s.status === 'failed'
            ? 'retry'
            : ['reconciling', 'matching_failed', 'reconciled'].includes(s.status)
              ? 'reconcile'
              : 'review';
      if (next === 'start') void runs.start(s);
      else if (next === 'retry') void runs.retry(s);
      else if (next === 'reconcile') bankingNavigate(`/bank-reconciliation?statement=${s.id}`);
      else bankingNavigate(`/bank-statements/${s.vasp_upload_id}/review?statement=${s.id}`);
    } else if (key === 'download') void saveOriginal(s);
    else if (key === 'rename') setRenaming(s);
    else if (key === 'show-lines') bankingNavigate(`/bank-reconciliation?statement=${s.id}`);
    else setDeleting(s);
  };

  const empty = rows !== null && rows.length === 0 && view === 'all' && !search.bank && !term;
  return (
    <>
      <PageHeader title="Statements" sub="Find imported bank statement files, see which lines they added, and remove them.">
        <Button variant="secondary" onClick={() => bankingNavigate('/bank-reconciliation')}>
          Open reconciliation
        </Button>
        {can.canImport && <ImportStatementsButton />}
      </PageHeader>
      <StatementImportHost onFileRead={() => void load()} />
      <Tabs
        label="Statement views"
        value={view}
        onChange={(v) => {
          setView(v);
          setPage(1);
        }}
        items={STATEMENT_VIEWS.map((v) => ({ id: v.key, label: v.label, count: v.count(stats) }))}
      />
      <div className="mt-3 flex flex-wrap items-center gap-3">
        <input
          type="search"
          aria-label="Search statements"
          placeholder="Search file, bank or account number"
          className="w-72 max-w-full rounded border border-[#D0D5DD] px-2 py-1.5 text-body-sm"
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
        />
        {searchHint(typed) && <span className="text-body-xs text-ink-muted">{searchHint(typed)}</span>}
      </div>
      {error && (
        <div role="alert" className="my-3 flex items-center gap-3 text-body-sm text-red-700">
          {error}
          <Button size="sm" variant="secondary" onClick={() => void load()}>
            Retry
          </Button>
        </div>
      )}
      {empty ? (
        <EmptyState
          title="No statements yet"
          help="Import a bank statement file: each account in it becomes a statement you review before anything reaches your books."
          action={can.canImport ? <ImportStatementsButton /> : undefined}
        />
      ) : (
        <div className="mt-3 overflow-x-auto rounded-md border border-[#EEEEEE]">
          <table className="w-full table-fixed text-body-sm" aria-label="Statements">
            <thead className="bg-[#F8F9FB] text-left text-ink-muted">
              <tr>
                <th className="w-[26%] px-3 py-2">File</th>
                <th className="w-[18%] px-3 py-2">Account</th>
                <th className="w-[13%] px-3 py-2">Period</th>
                <th className="w-[10%] px-3 py-2 text-right">Lines</th>
                <th className="w-[11%] px-3 py-2">Status</th>
                <th className="w-[22%] px-3 py-2 text-right">
                  <span className="sr-only">Actions</span>
                </th>
              </tr>
            </thead>
            <tbody>
              {(rows ?? []).map((s) => (
                <tr
                  key={s.id}
                  className="cursor-pointer border-t border-[#EEEEEE] hover:bg-[#F8F9FB]"
                  onClick={() => setBankingSearch({ ...search, statement: s.id })}
                >
                  <td className="px-3 py-2">
                    <div className="flex min-w-0 items-center gap-2">
                      {fileKindTag(s.file_name) && (
                        <span className="shrink-0 rounded bg-[#EEF1F6] px-1 text-body-xs text-ink-muted">{fileKindTag(s.file_name)}</span>
                      )}
                      <span className="truncate font-medium text-qx-navy" title={s.file_name}>
                        {s.file_name}
                      </span>
                    </div>
                    <div className="truncate text-body-xs text-ink-muted">{uploadedText(s) || formatWhen(s.uploaded_at)}</div>
                  </td>
                  <td className="truncate px-3 py-2">{accountLabel(s.account)}</td>
                  <td className="truncate px-3 py-2">{periodText(s.period)}</td>
                  <td className="px-3 py-2 text-right tabular-nums">
                    {plural(s.lines_count ?? 0, 'line')}
                    {s.credits && (
                      <div className="text-body-xs text-ink-muted">{money(s.account?.currency?.toLowerCase(), s.credits.amount)} in</div>
                    )}
                  </td>
                  <td className="px-3 py-2">
                    <StatementStatusPill statement={s} chip />
                  </td>
                  <td className="px-3 py-2">
                    <StatementRowActions statement={s} can={can} busy={runs.busy === s.id} onAction={act} />
                  </td>
                </tr>
              ))}
              {rows === null && !error && (
                <tr>
                  <td colSpan={6} className="px-3 py-6 text-center text-ink-muted">
                    Loading statements…
                  </td>
                </tr>
              )}
              {rows !== null && rows.length === 0 && !empty && (
                <tr>
                  <td colSpan={6} className="px-3 py-6 text-center text-ink-muted">
                    {term || search.bank
                      ? 'No statements match. Try a different status, bank account or search term.'
                      : 'No statement fits this view.'}
                  </td>
                </tr>
              )}
            </tbody>
          </table>
        </div>
      )}
      {!empty && total > 0 && (
        <nav aria-label="Pages" className="mt-2 flex flex-wrap items-center justify-end gap-2 text-body-sm text-ink-muted">
          <label className="flex items-center gap-1">
            Rows per page
            <select
              className="rounded border border-[#D0D5DD] px-1 py-0.5"
              value={perPage}
              onChange={(e) => {
                setPerPage(Number(e.target.value));
                setPage(1);
              }}
            >
              {PAGE_SIZES.map((n) => (
                <option key={n} value={n}>
                  {n}
                </option>
              ))}
            </select>
          </label>
          <span>
            {(page - 1) * perPage + 1}–{Math.min(total, page * perPage)} of {total}
          </span>
          <Button size="sm" variant="ghost" aria-label="Previous page" disabled={page <= 1} onClick={() => setPage((p) => p - 1)}>
            ‹
          </Button>
          <Button size="sm" variant="ghost" aria-label="Next page" disabled={page * perPage >= total} onClick={() => setPage((p) => p + 1)}>
            ›
          </Button>
        </nav>
      )}
      <StatementSheet
        row={rows?.find((r) => r.id === search.statement) ?? null}
        onClose={() => {
          const { statement: _open, ...rest } = search;
          void _open;
          setBankingSearch(rest);
        }}
        can={can}
        busy={runs.busy === search.statement}
        currency={currency}
        onAction={(key, s) =>
          key === 'open-review' ? bankingNavigate(`/bank-statements/${s.vasp_upload_id}/review?statement=${s.id}`) : act(key, s)
        }
      />
      <RenameStatementDialog
        statement={renaming}
        onClose={() => setRenaming(null)}
        onRenamed={(s) => {
          toast.success(`Renamed to ${s.file_name}.`);
          void load();
        }}
      />
      <DeleteStatementDialog
        statement={deleting}
        onClose={() => setDeleting(null)}
        onDeleted={(message, queued) => {
          if (queued) toast.info(message);
          else toast.success(message);
          void load();
        }}
      />
    </>
  );
}
