// Before a company has any bank line, the reconciliation page is this checklist: what to set up
// first, which step is next, and the way to it.
import { useEffect, useState } from 'react';
import { Button } from '../../../shared/ui/controls';
import { bankingClient } from '../core/bankingClient';
import { useBankingPermissions } from '../core/bankingAccess';
import { bankingNavigate } from '../core/bankingNav';
import { NO_FACTS, checklistSteps, type SetupFacts, type StepState } from './reconciliationChecklist';
import { ImportStatementsButton } from '../statements';

type Obj = Record<string, unknown>;
const countOf = (v: unknown) => (typeof v === 'number' ? v : Number(v ?? 0) || 0);

/** The setup facts, all asked at once; a failed read leaves its facts at none. */
async function readFacts(): Promise<SetupFacts> {
  const [accounts, statements, waiting] = await Promise.allSettled([
    bankingClient.get<{ data?: Obj[]; total_count?: number }>('/bank_details', { params: { status: 'active', per_page: 100 } }),
    bankingClient.get<{ total_count?: number; stats?: Obj }>('/bank_statements', { params: { page: 1, per_page: 1 } }),
    bankingClient.get<{ data?: Obj[] }>('/bank_statements', { params: { status: 'pending_review', page: 1, per_page: 1 } }),
  ]);
  const f: SetupFacts = { ...NO_FACTS };
  if (accounts.status === 'fulfilled') f.accounts = (accounts.value.data.data ?? []).length;
  if (statements.status === 'fulfilled') {
    const s = statements.value.data;
    f.statements = countOf(s.total_count);
    f.waiting = countOf(s.stats?.pending_review_count);
    f.attention = countOf(s.stats?.needs_attention_count);
    f.approved = countOf(s.stats?.approved_count);
  }
  if (waiting.status === 'fulfilled') {
    const first = waiting.value.data.data?.[0];
    if (first && typeof first.id === 'number')
      f.firstWaiting = { id: first.id, vaspUploadId: typeof first.vasp_upload_id === 'number' ? first.vasp_upload_id : null };
  }
  return f;
}

const MARK: Record<StepState, string> = { done: '✓', attention: '!', current: '→', locked: '·', todo: '○' };

export function ReconciliationChecklist({ version }: { version: number }) {
  const can = useBankingPermissions();
  const [facts, setFacts] = useState<SetupFacts | null>(null);
  useEffect(() => {
    let live = true;
    void readFacts().then((f) => live && setFacts(f));
    return () => {
      live = false;
    };
  }, [version]);
  return (
    <section aria-label="Get ready to reconcile" className="grid gap-4 lg:grid-cols-[2fr_1fr]">
      <div className="rounded border border-border bg-white p-4">
        <h2 className="text-title font-semibold">Get ready to reconcile</h2>
        <p className="text-body-sm">
          Reconciliation matches every line on your bank statement to the invoice, bill or payment it settles, and records it. It needs a
          statement to work on first.
        </p>
        <p className="text-body-xs text-ink-muted">Matching covers the current financial year.</p>
        {facts === null ? (
          <div role="status" aria-label="Loading the checklist" className="mt-3 space-y-2">
            {[0, 1, 2, 3, 4].map((i) => (
              <div key={i} className="h-10 animate-pulse rounded bg-[#EEF1F6]" />
            ))}
          </div>
        ) : (
          <ol className="mt-3 space-y-2">
            {checklistSteps(facts, can).map((s, i) => (
              <li
                key={s.key}
                aria-label={s.title}
                data-state={s.state}
                className={`flex items-start gap-3 rounded border p-2 ${
                  s.state === 'current'
                    ? 'border-[#2b4c9b] bg-[#EEF4FF]'
                    : s.state === 'attention'
                      ? 'border-amber-300 bg-amber-50'
                      : 'border-border'
                } ${s.state === 'locked' ? 'opacity-60' : ''}`}
              >
                <span aria-hidden className="mt-0.5 w-5 text-center font-semibold">
                  {s.state === 'done' ? MARK.done : i + 1}
                </span>
                <div className="min-w-0 flex-1">
                  <div className="font-medium">{s.title}</div>
                  <div className="text-body-sm text-ink-muted">{s.description}</div>
                </div>
                {s.meta && <span className="shrink-0 text-body-xs text-ink-muted">{s.meta}</span>}
                {s.action &&
                  ('importStatement' in s.action ? (
                    <ImportStatementsButton label={s.action.label} />
                  ) : (
                    <Button
                      size="sm"
                      variant={s.state === 'current' || s.state === 'attention' ? 'primary' : 'secondary'}
                      onClick={() => bankingNavigate((s.action as { to: string }).to)}
                    >
                      {s.action.label}
                    </Button>
                  ))}
              </li>
            ))}
          </ol>
        )}
      </div>
      <aside className="rounded border border-border bg-[#F8F9FB] p-4 text-body-sm">
        <h3 className="font-semibold">How matching works</h3>
        <div aria-hidden className="my-2 flex items-center gap-2 text-ink-muted">
          <span className="rounded border border-border bg-white px-2 py-1">Bank line</span>→
          <span className="rounded border border-border bg-white px-2 py-1">Invoice</span>→
          <span className="rounded border border-border bg-white px-2 py-1">Receipt</span>
        </div>
        <p>
          A bank line is matched to the invoices, bills or payments it settles, and the payment is recorded for you. Rules give the lines
          matching leaves open a ledger of your choosing.
        </p>
      </aside>
    </section>
  );
}
