// The bank line drawn as a sheet, for the record drawer's bank half.
import { useState } from 'react';
import type { BankDetailItem } from '../core/bankingApi';
import { BankLogo } from '../core/bankLogos';
import { bankLineSheet } from './bankLineSheet';
import type { BankReconciliationEntry, LineTone } from '../core/reconciliationDisplay';

const CHIP_TONE: Record<LineTone, string> = {
  navy: 'bg-[#EEF1F6] text-[#2b4c9b]',
  green: 'bg-green-50 text-green-800',
  amber: 'bg-amber-50 text-amber-800',
  orange: 'bg-orange-50 text-orange-800',
  danger: 'bg-red-50 text-red-800',
  muted: 'bg-[#F1F2F4] text-ink-muted',
};

function CopyButton({ value, label }: { value: string; label: string }) {
  const [copied, setCopied] = useState(false);
  const copy = () => {
    // A page without clipboard access has no navigator.clipboard: the button then says nothing.
    void Promise.resolve()
      .then(() => navigator.clipboard.writeText(value))
      .then(
        () => setCopied(true),
        () => setCopied(false),
      );
  };
  return (
    <button type="button" className="rounded px-1 text-body-xs text-[#2b4c9b] hover:bg-[#EEF1F6]" aria-label={label} onClick={copy}>
      {copied ? 'Copied' : 'Copy'}
    </button>
  );
}

export function BankLineSheet({
  line,
  account,
  accountLabel,
  currency,
}: {
  line: BankReconciliationEntry;
  account: BankDetailItem | null;
  accountLabel: string | null;
  currency: string;
}) {
  const s = bankLineSheet(line, account, accountLabel, currency);
  return (
    <div className="space-y-3 text-body-sm">
      <div className="flex items-start gap-3">
        <BankLogo name={s.logo.name} ifsc={s.logo.ifsc} fallback={s.logo.fallback} size={32} />
        <div className="min-w-0 flex-1">
          <div className="font-semibold">Bank line</div>
          <div className="flex flex-wrap items-center gap-2 text-ink-muted">
            <span>{s.date}</span>
            <span className={`rounded px-2 text-body-xs ${CHIP_TONE[s.status.tone]}`} title={s.status.tooltip ?? undefined}>
              {s.status.label}
            </span>
          </div>
        </div>
        <div className="text-right">
          <div className="text-body-xs text-ink-muted">{s.side.label}</div>
          <div className={`font-semibold tabular-nums ${s.side.unit === 'Dr' ? 'text-red-700' : 'text-green-700'}`}>
            {s.side.amount} {s.side.unit}
          </div>
        </div>
      </div>
      <div>
        <div className="text-ink-muted">Narration</div>
        <div>{s.narration}</div>
        {s.reference && (
          <div className="mt-1 flex items-center gap-1 text-body-xs">
            <span className="text-ink-muted">Ref</span>
            <span className="font-mono">{s.reference}</span>
            <CopyButton value={s.reference} label="Copy the reference" />
          </div>
        )}
      </div>
      <div>
        <div className="text-ink-muted">Bank account</div>
        <div>{s.account.label}</div>
        {s.account.sub && <div className="text-body-xs text-ink-muted">{s.account.sub}</div>}
        {(s.account.ifsc || s.account.ledger) && (
          <dl className="mt-1 flex flex-wrap gap-x-4 text-body-xs">
            {s.account.ifsc && (
              <div className="flex gap-1">
                <dt className="text-ink-muted">IFSC</dt>
                <dd>{s.account.ifsc}</dd>
              </div>
            )}
            {s.account.ledger && (
              <div className="flex gap-1">
                <dt className="text-ink-muted">Ledger</dt>
                <dd>{s.account.ledger}</dd>
              </div>
            )}
          </dl>
        )}
      </div>
      <dl className="grid grid-cols-2 gap-2 sm:grid-cols-4">
        {s.cells.map((c) => (
          <div key={c.key}>
            <dt className="text-ink-muted">{c.label}</dt>
            <dd className="tabular-nums">{c.value}</dd>
          </div>
        ))}
      </dl>
      {s.reconciliation.length > 0 && (
        <section aria-label="Reconciliation">
          <h4 className="mb-1 font-semibold">Reconciliation</h4>
          <dl className="grid grid-cols-[7rem_1fr] gap-1">
            {s.reconciliation.map((r) => (
              <div key={r.label} className="contents">
                <dt className="text-ink-muted">{r.label}</dt>
                <dd>{r.value}</dd>
              </div>
            ))}
          </dl>
        </section>
      )}
      {s.posting && (
        <section aria-label="What posting will write">
          <div className="mb-1 flex items-baseline justify-between">
            <h4 className="font-semibold">What posting will write</h4>
            <span className="text-body-xs text-ink-muted">Not posted yet</span>
          </div>
          <table className="w-full text-body-xs">
            <thead>
              <tr className="text-left text-ink-muted">
                <th className="font-normal">Ledger</th>
                <th className="text-right font-normal">Debit</th>
                <th className="text-right font-normal">Credit</th>
              </tr>
            </thead>
            <tbody>
              {s.posting.rows.map((r, i) => (
                <tr key={i}>
                  <td>{r.account}</td>
                  <td className="text-right tabular-nums">{r.debit ?? ''}</td>
                  <td className="text-right tabular-nums">{r.credit ?? ''}</td>
                </tr>
              ))}
            </tbody>
          </table>
          {s.posting.narration && <p className="mt-1 text-ink-muted">Narration: {s.posting.narration}</p>}
        </section>
      )}
    </div>
  );
}
