// A bank line and the books record it is matched to, was posted as, or is suggested for, side by
// side. The line's half and the title come from the line as listed; only the record half reads.
import { useEffect, useState } from 'react';
import { Button } from '../../shared/ui/controls';
import { Drawer } from '../../shared/ui/overlays';
import { bankingClient, bankingErrorMessage, isCancelled } from './bankingClient';
import type { BankDetailItem } from './bankingApi';
import { bankAccountDisplay } from './bankAccountDisplay';
import { formatDay, money } from './bankingFormat';
import { lineActions, useLineActions } from './lineActions';
import { basisText, headerFigures, matchBasis, type HeaderFigure, type MatchBasis } from './matchBasis';
import {
  RECORD_NOUN,
  RECORD_PATH,
  RELATION_WORDS,
  basisDocument,
  documentTitle,
  drawerRelation,
  lineRecordRef,
  recordActions,
  type BasisRelation,
  type BooksRecordRef,
} from './lineRecord';
import { lineDirection, statusDisplay, type BankReconciliationEntry, type ReconciliationCandidate } from './reconciliationDisplay';

export interface RecordDrawerTarget {
  relation: BasisRelation;
  line: BankReconciliationEntry;
  candidate?: ReconciliationCandidate | null;
}

const BUSY_OF = { unmatch: 'unmatch', unpost: 'unpost', post: 'post', match: 'match' } as const;

export function LineRecordDrawer({
  target,
  account,
  accountLabel,
  currency,
  canEdit,
  onClose,
}: {
  target: RecordDrawerTarget | null;
  account: BankDetailItem | null;
  accountLabel: string | null;
  currency: string;
  canEdit: boolean;
  onClose: () => void;
}) {
  // Held while the drawer slides shut, so it keeps what it showed.
  const [shown, setShown] = useState<RecordDrawerTarget | null>(target);
  useEffect(() => {
    if (target) setShown(target);
  }, [target]);
  const busy = useLineActions((s) => (shown ? s.busy[shown.line.id] : undefined));
  const line = shown?.line ?? null;
  const candidate = shown?.candidate ?? null;
  const relation = line && shown ? drawerRelation(line, shown.relation, candidate) : 'matched';
  const ref = line ? lineRecordRef(line, relation, candidate) : null;
  const open = !!target && !!ref;
  if (!line || !ref) return null;
  const doc = basisDocument(line, relation, candidate);
  const title = documentTitle(doc);
  const words = RELATION_WORDS[relation];
  const status = statusDisplay(line);
  const act = (kind: ReturnType<typeof recordActions>[number]['kind']) => {
    if (kind === 'unmatch') lineActions.requestUnmatch(line);
    else if (kind === 'unpost') lineActions.requestUnpost(line);
    else if (kind === 'post') lineActions.requestPost(line);
    else if (candidate)
      void lineActions.match(line, candidate).then((ok) => {
        if (ok) onClose();
      });
  };
  return (
    <Drawer open={open} onClose={onClose} title={title} label={`${title} and its bank line`} width={1120}>
      <div className="mb-3 flex flex-wrap items-center gap-2">
        <span className="text-body-xs uppercase tracking-wide text-ink-muted">{words.eyebrow}</span>
        <span className="rounded bg-[#EEF1F6] px-2 text-body-xs" title={status.tooltip ?? undefined}>
          {status.label}
        </span>
        {canEdit && (
          <span className="ml-auto flex gap-2">
            {recordActions(line, relation).map((a) => (
              <Button
                key={a.kind}
                size="sm"
                variant={a.kind === 'post' || a.kind === 'match' ? 'primary' : 'secondary'}
                loading={busy === BUSY_OF[a.kind]}
                disabled={busy !== undefined}
                onClick={() => act(a.kind)}
              >
                {a.label}
              </Button>
            ))}
          </span>
        )}
      </div>
      <MatchFigures figures={headerFigures(line, relation, currency, candidate)} />
      <div className="grid gap-4 md:grid-cols-2">
        <section aria-label="This bank line" className="rounded border border-border p-3">
          <h3 className="mb-2 font-semibold">This bank line</h3>
          <BankLineSheet line={line} account={account} accountLabel={accountLabel} currency={currency} />
        </section>
        <section aria-label={words.heading} className="rounded border border-border p-3">
          <h3 className="mb-2 font-semibold">{words.heading}</h3>
          <BooksDocumentView record={ref} open={open} currency={currency} />
        </section>
      </div>
      <MatchBasisBar basis={matchBasis(line, relation, currency, candidate)} />
    </Drawer>
  );
}

const FIGURE_TONE: Record<HeaderFigure['tone'], string> = {
  green: 'text-green-700',
  danger: 'text-red-700',
  navy: 'text-[#2b4c9b]',
  amber: 'text-amber-700',
  muted: 'text-ink-muted',
};

function MatchFigures({ figures }: { figures: HeaderFigure[] }) {
  return (
    <ul aria-label="This line at a glance" className="mb-3 flex flex-wrap gap-6 text-body-sm">
      {figures.map((f) => (
        <li key={f.key} className="min-w-0">
          <div className="text-body-xs text-ink-muted">{f.label}</div>
          <div className={`${f.words ? 'max-w-[16rem] truncate' : 'text-body-lg tabular-nums'} font-semibold ${FIGURE_TONE[f.tone]}`}>
            {f.value}
            {f.unit ? ` ${f.unit}` : ''}
          </div>
          {f.meter != null && (
            <div className="mt-1 h-1 w-24 rounded bg-[#EEF1F6]" aria-hidden="true">
              <div className={`h-1 rounded ${f.tone === 'green' ? 'bg-green-600' : 'bg-[#2b4c9b]'}`} style={{ width: `${f.meter}%` }} />
            </div>
          )}
          {f.hint && (
            <div
              className={`text-body-xs ${f.hintTone === 'green' ? 'text-green-700' : f.hintTone === 'amber' ? 'text-amber-700' : 'text-ink-muted'}`}
            >
              {f.hint}
            </div>
          )}
        </li>
      ))}
    </ul>
  );
}

function MatchBasisBar({ basis }: { basis: MatchBasis }) {
  const mark = { agree: '✓', differ: '✕', fact: '–' } as const;
  const tone = { agree: 'text-green-700', differ: 'text-red-700', fact: 'text-ink-muted' } as const;
  const title = basis.tone === 'green' ? 'Why it matched' : 'Why it is suggested';
  return (
    <section aria-label={title} className="mt-4 rounded border border-border bg-[#F8F9FB] p-3 text-body-sm" title={basisText(basis)}>
      <h3 className="mb-1 font-semibold">{title}</h3>
      <p>
        <strong>{basis.headline}</strong>
        {basis.because ? `, ${basis.because}.` : '.'}
        {basis.by ? ` ${basis.by}` : ''}
        {basis.notes.map((n) => ` ${n}`).join('')}
      </p>
      {basis.facts.length > 0 && (
        <ul aria-label="What it rests on" className="mt-2 flex flex-wrap gap-1">
          {basis.facts.map((f) => (
            <li key={f.key} className={`rounded bg-white px-2 py-0.5 text-body-xs ${tone[f.state]}`}>
              {mark[f.state]} {f.label}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function BankLineSheet({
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
  const t = line.bank_transaction ?? {};
  const extra = t as { value_date?: string | null; balance?: number | string | null };
  const dir = lineDirection(line);
  const label = (account ? bankAccountDisplay(account).label : null) ?? accountLabel ?? null;
  return (
    <div className="space-y-2 text-body-sm">
      <div className="flex items-baseline justify-between">
        <span>Bank line · {formatDay(t.transaction_date ?? null)}</span>
        <span className={dir === 'Dr' ? 'text-red-700' : 'text-green-700'}>
          {dir === 'Dr' ? 'Money out' : 'Money in'} {money(currency, line.transaction_amount)} {dir}
        </span>
      </div>
      <div>
        <div className="text-ink-muted">Narration</div>
        <div>{t.description?.trim() || 'No narration on the statement'}</div>
      </div>
      <div>
        <div className="text-ink-muted">Bank account</div>
        <div>{label || 'Bank account'}</div>
      </div>
      <dl className="grid grid-cols-2 gap-2">
        <div>
          <dt className="text-ink-muted">Date</dt>
          <dd>{formatDay(t.transaction_date ?? null)}</dd>
        </div>
        {extra.value_date && (
          <div>
            <dt className="text-ink-muted">Value date</dt>
            <dd>{formatDay(extra.value_date)}</dd>
          </div>
        )}
        <div>
          <dt className="text-ink-muted">Reference</dt>
          <dd>{t.reference?.trim() || '-'}</dd>
        </div>
        {extra.balance != null && extra.balance !== '' && (
          <div>
            <dt className="text-ink-muted">Balance after</dt>
            <dd>{money(currency, extra.balance)}</dd>
          </div>
        )}
      </dl>
    </div>
  );
}

type Loaded = { key: string; data: Record<string, unknown> } | { key: string; error: string };

const field = (d: Record<string, unknown>, ...keys: string[]) => {
  for (const k of keys) {
    const v = d[k];
    if (v != null && v !== '' && typeof v !== 'object') return String(v);
  }
  return null;
};

/** The books record, read from its own show route only while the drawer is open. */
function BooksDocumentView({ record, open, currency }: { record: BooksRecordRef; open: boolean; currency: string }) {
  const key = `${record.kind}:${record.id}`;
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [attempt, setAttempt] = useState(0);
  const noun = RECORD_NOUN[record.kind];
  useEffect(() => {
    if (!open) return;
    const ctl = new AbortController();
    bankingClient
      .get<{ data?: Record<string, unknown> }>(`${RECORD_PATH[record.kind]}/${record.id}`, { signal: ctl.signal })
      .then(({ data }) => !ctl.signal.aborted && setLoaded({ key, data: data.data ?? {} }))
      .catch((e) => {
        if (ctl.signal.aborted || isCancelled(e)) return;
        setLoaded({ key, error: bankingErrorMessage(e, `Could not open this ${noun}.`) });
      });
    return () => ctl.abort();
  }, [open, key, record.kind, record.id, noun, attempt]);
  const mine = loaded?.key === key ? loaded : null;
  if (!mine) return <p className="text-body-sm text-ink-muted">Loading…</p>;
  if ('error' in mine)
    return (
      <div role="alert" className="space-y-1 text-body-sm">
        <p className="font-semibold">This {noun} couldn’t be loaded</p>
        <p>{mine.error}</p>
        <p className="text-ink-muted">It may have been deleted, or the connection dropped.</p>
        <Button size="sm" variant="secondary" onClick={() => setAttempt((n) => n + 1)}>
          Try again
        </Button>
      </div>
    );
  const d = mine.data;
  const rows: Array<[string, string | null]> = [
    ['Number', field(d, 'invoice_number', 'bill_number', 'voucher_number', 'number', 'record_number')],
    [
      'Date',
      (() => {
        const day = field(d, 'invoice_date', 'bill_date', 'date', 'voucher_date', 'payment_date');
        return day == null ? null : formatDay(day);
      })(),
    ],
    ['Party', field(d, 'client_name', 'vendor_name', 'party_name')],
    [
      'Amount',
      (() => {
        const a = field(d, 'total_amount', 'amount', 'grand_total');
        return a == null ? null : money(currency, a);
      })(),
    ],
    ['Status', field(d, 'status')],
    ['Notes', field(d, 'notes', 'narration')],
  ];
  const shown = rows.filter((r): r is [string, string] => r[1] != null);
  return (
    <dl className="grid grid-cols-[7rem_1fr] gap-1 text-body-sm">
      {shown.length === 0 && <dd className="col-span-2 text-ink-muted">No details were sent for this {noun}.</dd>}
      {shown.map(([k, v]) => (
        <div key={k} className="contents">
          <dt className="text-ink-muted">{k}</dt>
          <dd>{v}</dd>
        </div>
      ))}
    </dl>
  );
}
