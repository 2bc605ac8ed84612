// A bank line and the books record it is matched to, was posted as, or is suggested for, side by
// side. The line's half and the title come from the line as listed; only the record half reads.
import { useEffect, useState } from 'react';
import { Button } from '../../../shared/ui/controls';
import { Drawer } from '../../../shared/ui/overlays';
import { useSidebarWidth } from '../../../shared/session/sidebarStore';
import type { BankDetailItem } from '../core/bankingApi';
import { BankLineSheet } from './BankLineSheet';
import { BooksDocumentView } from './BooksDocumentView';
import { printCompanyOf } from './booksDocument';
import { useCompanySettings } from '../core/companySettings';
import { lineActions, useLineActions } from './lineActions';
import { basisText, headerFigures, matchBasis, type HeaderFigure, type MatchBasis } from './matchBasis';
import {
  RELATION_WORDS,
  basisDocument,
  documentTitle,
  drawerRelation,
  lineRecordRef,
  recordActions,
  type BasisRelation,
} from './lineRecord';
import { statusDisplay, type BankReconciliationEntry, type ReconciliationCandidate } from '../core/reconciliationDisplay';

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
  const { data: company } = useCompanySettings();
  // As wide as the two halves want, but never over the side rail.
  const sidebar = useSidebarWidth();
  const line = shown?.line ?? null;
  const candidate = shown?.candidate ?? null;
  const relation = line && shown ? drawerRelation(line, shown.relation, candidate) : 'matched';
  const ref = line ? lineRecordRef(line, relation, candidate) : null;
  const open = !!target && !!ref;
  if (!line || !ref) return null;
  const held = printCompanyOf(company);
  const issuer = { company: held.company, bank: held.bank ?? account };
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
    <Drawer open={open} onClose={onClose} title={title} label={`${title} and its bank line`} width={`min(1120px, 100vw - ${sidebar}px)`}>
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
      <MatchFigures
        figures={headerFigures(line, relation, currency, candidate)}
        tone={matchBasis(line, relation, currency, candidate).tone}
      />
      <div className="grid gap-4 md:grid-cols-2">
        <section aria-label="This bank line" className="rounded border border-border p-3">
          <h3 className="mb-2 font-semibold">This bank line</h3>
          <BankLineSheet line={line} account={account} accountLabel={accountLabel} currency={currency} />
        </section>
        <section aria-label={words.heading} className="rounded border border-border p-3">
          <h3 className="mb-2 font-semibold">{words.heading}</h3>
          <BooksDocumentView record={ref} open={open} currency={currency} issuer={issuer} />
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

/** The small mark between the line and what it is paired with: an arrow when the line was booked
 *  to a ledger, a link when it stands against a document. */
function PairMark({ booking, tone }: { booking: boolean; tone: MatchBasis['tone'] }) {
  return (
    <span
      role="img"
      aria-label={booking ? 'booked to' : 'paired with'}
      className={`self-center ${tone === 'green' ? 'text-green-700' : 'text-[#2b4c9b]'}`}
    >
      <svg
        width="18"
        height="18"
        viewBox="0 0 24 24"
        fill="none"
        stroke="currentColor"
        strokeWidth="2"
        strokeLinecap="round"
        aria-hidden="true"
      >
        {booking ? (
          <path d="M4 12h15m-5-5 5 5-5 5" />
        ) : (
          <path d="M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1" />
        )}
      </svg>
    </span>
  );
}

function MatchFigures({ figures, tone }: { figures: HeaderFigure[]; tone: MatchBasis['tone'] }) {
  return (
    <ul aria-label="This line at a glance" className="mb-3 flex flex-wrap gap-6 text-body-sm">
      {figures.map((f, i) => {
        const paired = i === 1 && (f.key === 'booked' || f.key === 'document');
        return (
          <li key={f.key} className={paired ? 'flex min-w-0 gap-3' : 'min-w-0'}>
            {paired && <PairMark booking={f.key === 'booked'} tone={tone} />}
            <div className="min-w-0">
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
            </div>
          </li>
        );
      })}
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
