// The editor's preview: how many open lines the rule as written would act on now, with up to
// five of them and what matched in each. Nothing is written.
import type { BankDetailItem } from '../core/bankingApi';
import type { MatchingRule } from '../core/ruleRecord';
import { formatDayShort, last4, moneySide } from '../core/bankingFormat';
import { useAppCurrency } from '../core/companySettings';
import { highlightSegments, previewWords, segmentTitle, useRulePreview, type PreviewSampleLine } from './rulePreview';

export function Highlighted({ text, spans }: { text: string; spans: PreviewSampleLine['matches'] }) {
  return (
    <>
      {highlightSegments(text, spans ?? []).map((s, i) =>
        s.keywords ? (
          <mark key={i} title={segmentTitle(s.keywords)} className="rounded bg-amber-100 px-0.5">
            {s.text}
          </mark>
        ) : (
          <span key={i}>{s.text}</span>
        ),
      )}
    </>
  );
}

/** A sample line's account: an active one by its number, else the rule's own account when that is the line's. */
function sampleAccount(id: number, accounts: readonly BankDetailItem[], own: MatchingRule['bank_detail']): string | null {
  const a = accounts.find((x) => x.id === id);
  if (a) return `${a.bank_name?.trim() || a.account_name?.trim() || 'Bank account'} ${last4(a.account_number)}`.trim();
  if (own && own.id === id)
    return `${own.bank_name?.trim() || own.account_name?.trim() || 'Bank account'}${own.last4 ? ` ••${own.last4}` : ''}`;
  return null;
}

export function SampleCard({
  line,
  currency,
  accounts,
  ruleAccount,
}: {
  line: PreviewSampleLine;
  currency: string;
  accounts: readonly BankDetailItem[];
  ruleAccount: MatchingRule['bank_detail'];
}) {
  const account = sampleAccount(line.bank_detail_id, accounts, ruleAccount);
  const out = line.direction === 'debit';
  const matches = line.matches ?? [];
  return (
    <li className="rounded border border-border bg-white p-2 text-body-sm">
      <div className="flex flex-wrap items-center gap-2 text-body-xs">
        <span>{formatDayShort(line.transaction_date)}</span>
        {account && <span className="text-ink-muted">{account}</span>}
        <span className={`rounded px-1 ${out ? 'bg-red-50 text-red-800' : 'bg-green-50 text-green-800'}`}>
          {out ? 'Money out' : 'Money in'}
        </span>
        <span className="ml-auto tabular-nums">{moneySide(currency, line.amount, out ? 'Dr' : 'Cr')}</span>
      </div>
      {line.description ? (
        <div className="line-clamp-3" title={line.description}>
          <Highlighted text={line.description} spans={matches.filter((m) => m.field === 'description')} />
        </div>
      ) : (
        <div className="italic text-ink-muted">No narration</div>
      )}
      {line.reference && (
        <div className="text-body-xs">
          Ref <Highlighted text={line.reference} spans={matches.filter((m) => m.field === 'reference')} />
        </div>
      )}
      {(line.all_entries || (line.matched_keywords ?? []).length > 0) && (
        <div className="mt-1 flex flex-wrap gap-1 text-body-xs">
          Matched:
          {line.all_entries ? (
            <span className="rounded bg-[#EEF1F6] px-1">✱ All entries</span>
          ) : (
            (line.matched_keywords ?? []).map((k) => (
              <span key={k} className="rounded bg-[#EEF1F6] px-1">
                {k}
              </span>
            ))
          )}
        </div>
      )}
    </li>
  );
}

export function RulePreviewPanel({
  rule,
  id,
  position,
  paused,
  confirmAi,
  accounts,
  ruleAccount,
}: {
  accounts: readonly BankDetailItem[];
  ruleAccount: MatchingRule['bank_detail'];
  rule: Record<string, unknown>;
  id: number | null;
  position: number | null;
  paused: boolean;
  confirmAi: boolean;
}) {
  const currency = useAppCurrency();
  const { preview, loading, error } = useRulePreview(true, rule, id, position);
  const words = preview ? previewWords(preview, confirmAi) : null;
  return (
    <section aria-label="Preview" className="relative mt-3 space-y-2 rounded bg-[#F8F9FB] p-2 text-body-sm">
      {loading && preview && <div className="absolute inset-x-0 top-0 h-0.5 animate-pulse bg-[#2b4c9b]" />}
      <h3 className="font-semibold">Preview{paused && <span className="font-normal text-ink-muted"> · as if it were on</span>}</h3>
      {error ? (
        <p className="text-red-700">{error}</p>
      ) : !preview ? (
        <div role="status" className="space-y-1" aria-label="Loading the preview">
          <div className="h-4 w-1/2 animate-pulse rounded bg-[#EEF1F6]" />
          {[0, 1, 2].map((i) => (
            <div key={i} className="h-12 animate-pulse rounded bg-[#EEF1F6]" />
          ))}
        </div>
      ) : !words ? (
        <div>
          <div className="font-medium">{confirmAi ? 'No suggested lines to preview' : 'No open lines to preview'}</div>
          <p className="text-ink-muted">The preview counts the bank lines this rule would take once statements are imported.</p>
        </div>
      ) : (
        <>
          <div>
            <div className="font-medium">{words.headline}</div>
            {words.sub && <div className="text-ink-muted">{words.sub}</div>}
          </div>
          {words.empty && <p className="text-ink-muted">{words.empty}</p>}
          {preview.sample_lines.length > 0 && (
            <ul className="space-y-1" aria-label="Lines it would act on">
              {preview.sample_lines.map((l) => (
                <SampleCard key={l.entry_id} line={l} currency={currency} accounts={accounts} ruleAccount={ruleAccount} />
              ))}
            </ul>
          )}
          {(preview.errors ?? []).map((e) => (
            <p key={e} className="text-amber-800">
              {e}
            </p>
          ))}
        </>
      )}
    </section>
  );
}
