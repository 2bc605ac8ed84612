// A saved rule's sheet on the Matching Rules page: what it does, where it stands in the order,
// what it acts on now (the service's preview), a tester for a pasted narration, and its actions.
import { PagerControl, type RecordPager } from '../../../shared/ui/recordPager';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Button } from '../../../shared/ui/controls';
import { Drawer } from '../../../shared/ui/overlays';
import { RecordLoadFailed } from '../../../shared/ui/feedback';
import { formatWhen, money } from '../core/bankingFormat';
import { ruleInputFromRule, sanitizeDecimal } from './matchingRules';
import { KeywordChip, OutcomeBadge } from './OutcomeBadge';
import { fetchBankAccounts, type BankDetailItem } from '../core/bankingApi';
import type { MatchingRule } from '../core/ruleRecord';
import { Highlighted, SampleCard } from './RulePreviewPanel';
import { useRulePreview } from './rulePreview';
import { TEST_MAX, sheetActs, sheetUsage, testVerdict, useRuleTest } from './ruleSheet';
import { problemSentence, ruleProblems, ruleSummary, type SummaryToken } from './ruleWording';

function Summary({ tokens }: { tokens: SummaryToken[] }) {
  return (
    <>
      {tokens.map((t, i) =>
        t.kind === 'strong' ? (
          <strong key={i}>{t.text}</strong>
        ) : t.kind === 'warn' ? (
          <strong key={i} className="text-amber-800">
            {t.text}
          </strong>
        ) : t.kind === 'em' ? (
          <em key={i} className="text-ink-muted">
            {t.text}
          </em>
        ) : t.kind === 'keyword' ? (
          <KeywordChip key={i} keyword={t.text} />
        ) : (
          <span key={i}>{t.text}</span>
        ),
      )}
    </>
  );
}

export interface RuleDetailProps {
  open: boolean;
  rule: MatchingRule | null;
  loadError: string | null;
  onRetry: () => void;
  total: number | null;
  currency: string;
  canUpdate: boolean;
  canDelete: boolean;
  switching: boolean;
  /** The rule's first order warning, with its move, when it has one. */
  orderNotice: { text: string; action: ReactNode } | null;
  paused: boolean;
  /** The rule's place among the rows on screen, with its steps. */
  pager?: RecordPager | null;
  onClose: () => void;
  onEdit: () => void;
  onToggle: () => void;
  onDuplicate: () => void;
  onDelete: () => void;
  onOpenRule: (id: number) => void;
}

export function RuleDetailDrawer(p: RuleDetailProps) {
  // While it slides away the sheet keeps the rule it showed.
  const held = useRef<MatchingRule | null>(null);
  if (p.rule) held.current = p.rule;
  const rule = p.rule ?? (p.open ? null : held.current);
  const titleRef = useRef<HTMLHeadingElement>(null);
  useEffect(() => {
    titleRef.current?.focus();
  }, [rule?.id]);
  // The active accounts name the sample lines' accounts; without them the cards leave it out.
  const [accounts, setAccounts] = useState<BankDetailItem[]>([]);
  useEffect(() => {
    if (!p.open) return;
    let live = true;
    fetchBankAccounts()
      .then((page) => live && setAccounts(page.data.filter((a) => !a.archived_at)))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [p.open]);
  return (
    <Drawer
      open={p.open}
      onClose={p.onClose}
      width="min(560px, 94vw)"
      label={rule ? rule.name : 'Rule'}
      title={
        rule ? (
          <div>
            <div className="flex items-center gap-2">
              <span className="text-body-xs font-normal uppercase text-ink-muted">Matching rule</span>
              {p.pager && (
                <span className="ml-auto font-normal">
                  <PagerControl pager={p.pager} noun="rule" />
                </span>
              )}
            </div>
            <h2 ref={titleRef} tabIndex={-1} className="outline-none">
              {rule.name}
            </h2>
            <div className="flex flex-wrap items-center gap-2 text-body-sm font-normal">
              <OutcomeBadge outcome={rule.outcome} />
              <span>{rule.enabled ? 'On' : 'Off'}</span>
            </div>
            <div className="text-body-xs font-normal text-ink-muted">{sheetUsage(rule, (iso) => formatWhen(iso))}</div>
          </div>
        ) : (
          'Rule'
        )
      }
    >
      {!rule ? (
        p.loadError ? (
          <RecordLoadFailed noun="rule" detail={p.loadError} onRetry={p.onRetry} />
        ) : (
          <div role="status" aria-label="Loading the rule" className="space-y-2">
            {[0, 1, 2].map((i) => (
              <div key={i} className="h-10 animate-pulse rounded bg-[#EEF1F6]" />
            ))}
          </div>
        )
      ) : (
        <RuleDetailBody {...p} rule={rule} accounts={accounts} />
      )}
    </Drawer>
  );
}

function RuleDetailBody(p: RuleDetailProps & { rule: MatchingRule; accounts: BankDetailItem[] }) {
  const { rule, currency } = p;
  const problems = ruleProblems(rule);
  return (
    <div className="space-y-4 text-body-sm">
      <div role="toolbar" aria-label="Rule actions" className="flex flex-wrap items-center gap-2">
        <Button size="sm" variant="secondary" onClick={p.onEdit}>
          {p.canUpdate ? 'Edit' : 'View'}
        </Button>
        {p.canUpdate && (
          <Button size="sm" variant="secondary" disabled={p.switching} onClick={p.onToggle}>
            {rule.enabled ? 'Pause' : 'Turn on'}
          </Button>
        )}
        {p.canUpdate && (
          <Button size="sm" variant="secondary" onClick={p.onDuplicate}>
            Duplicate
          </Button>
        )}
        <span className="ml-auto" />
        {p.canDelete && (
          <Button size="sm" variant="danger" onClick={p.onDelete}>
            Delete
          </Button>
        )}
      </div>
      {problems.map((x) => (
        <div key={x.code} role="alert" className="flex items-center gap-2 rounded bg-red-50 p-2 text-red-800">
          <span className="flex-1">{problemSentence(x.message)}</span>
          {p.canUpdate && (
            <Button size="sm" variant="ghost" onClick={p.onEdit}>
              Fix
            </Button>
          )}
        </div>
      ))}
      {p.orderNotice && (
        <div role="note" className="flex items-center gap-2 rounded bg-amber-50 p-2 text-amber-900">
          <span className="flex-1">{p.orderNotice.text}</span>
          {p.orderNotice.action}
        </div>
      )}
      <section aria-label="What it does" className="space-y-1">
        <h3 className="font-semibold">What it does</h3>
        <p className={`rounded p-2 ${rule.enabled ? 'bg-[#EEF4FF]' : 'bg-[#F8F9FB]'}`}>
          <Summary tokens={ruleSummary(rule, currency)} />
        </p>
        <p className="text-ink-muted">
          Rule #{rule.position}
          {p.total != null ? ` of ${p.total}` : ''}. The first rule that fits a line wins.
        </p>
      </section>
      <ActsOn rule={rule} currency={currency} accounts={p.accounts} />
      <Tester rule={rule} currency={currency} paused={p.paused} onOpenRule={p.onOpenRule} />
    </div>
  );
}

function ActsOn({ rule, currency, accounts }: { rule: MatchingRule; currency: string; accounts: BankDetailItem[] }) {
  const { preview, error, retry } = useRulePreview(
    true,
    ruleInputFromRule(rule) as unknown as Record<string, unknown>,
    rule.id,
    rule.position,
    0,
  );
  return (
    <section aria-label="What it acts on" className="space-y-2">
      <h3 className="font-semibold">What it acts on</h3>
      {error ? (
        <div role="alert" className="flex items-center gap-2 text-red-700">
          {error}
          <Button size="sm" variant="secondary" onClick={retry}>
            Retry
          </Button>
        </div>
      ) : !preview ? (
        <div role="status" aria-label="Loading what it acts on" className="space-y-1">
          {[0, 1].map((i) => (
            <div key={i} className="h-10 animate-pulse rounded bg-[#EEF1F6]" />
          ))}
        </div>
      ) : (
        (() => {
          const words = sheetActs(preview, rule);
          return (
            <>
              <p>{words.text}</p>
              {!words.empty && preview.sample_lines.length > 0 && (
                <ul className="space-y-1" aria-label="Lines it acts on">
                  {preview.sample_lines.map((l) => (
                    <SampleCard key={l.entry_id} line={l} currency={currency} accounts={accounts} ruleAccount={rule.bank_detail} />
                  ))}
                </ul>
              )}
              {words.none && <p className="text-ink-muted">{words.none}</p>}
              {(preview.errors ?? []).map((e) => (
                <p key={e} className="text-amber-800">
                  {e}
                </p>
              ))}
            </>
          );
        })()
      )}
    </section>
  );
}

function Tester({
  rule,
  currency,
  onOpenRule,
}: {
  rule: MatchingRule;
  currency: string;
  paused: boolean;
  onOpenRule: (id: number) => void;
}) {
  const [text, setText] = useState('');
  const [direction, setDirection] = useState<'debit' | 'credit'>(rule.direction ?? 'debit');
  const [amount, setAmount] = useState('');
  useEffect(() => {
    setText('');
    setAmount('');
    setDirection(rule.direction ?? 'debit');
  }, [rule.id]); // eslint-disable-line react-hooks/exhaustive-deps
  const test = useRuleTest(rule.id, text, direction, amount);
  const symbol = money(currency, 0).split(' ')[0];
  if (test.unavailable)
    return (
      <section aria-label="Test a narration">
        <h3 className="font-semibold">Test a narration</h3>
        <p className="text-ink-muted">Testing a narration is not available yet.</p>
      </section>
    );
  const r = test.result;
  const verdict = r ? testVerdict(r, rule) : null;
  return (
    <section aria-label="Test a narration" className="space-y-2">
      <h3 className="font-semibold">Test a narration</h3>
      <textarea
        aria-label="Narration to test"
        rows={4}
        maxLength={TEST_MAX}
        spellCheck={false}
        placeholder="Paste a line from a bank statement"
        className="w-full rounded border border-border px-2 py-1"
        value={text}
        onChange={(e) => setText(e.target.value)}
      />
      {rule.match_all && (
        <p className="text-ink-muted">All entries matches any narration. Only the money in or out, the account and the amount decide.</p>
      )}
      <div className="flex flex-wrap items-center gap-2">
        <div role="radiogroup" aria-label="Money out or in" className="flex overflow-hidden rounded border border-border">
          {(
            [
              ['debit', 'Money out'],
              ['credit', 'Money in'],
            ] as const
          ).map(([value, label]) => (
            <button
              key={value}
              type="button"
              role="radio"
              aria-checked={direction === value}
              className={`px-2 py-0.5 ${direction === value ? 'bg-[#EEF4FF] font-semibold' : ''}`}
              onClick={() => setDirection(value)}
            >
              {label}
            </button>
          ))}
        </div>
        <label className="flex items-center gap-1">
          Amount (optional)
          <span className="text-ink-muted">{symbol}</span>
          <input
            aria-label="Amount (optional)"
            inputMode="decimal"
            className="w-28 rounded border border-border px-2 py-0.5"
            value={amount}
            onChange={(e) => setAmount(sanitizeDecimal(e.target.value))}
          />
        </label>
      </div>
      {test.error ? (
        <div role="alert" className="flex items-center gap-2 text-red-700">
          {test.error}
          {!test.deleted && (
            <Button size="sm" variant="secondary" onClick={test.retry}>
              Retry
            </Button>
          )}
        </div>
      ) : (
        r &&
        verdict && (
          <div
            role="status"
            aria-label="Test result"
            className={`space-y-1 rounded border p-2 ${test.loading ? 'opacity-60' : ''} ${
              verdict.tone === 'green'
                ? 'border-green-200 bg-green-50'
                : verdict.tone === 'amber'
                  ? 'border-amber-200 bg-amber-50'
                  : 'border-red-200 bg-red-50'
            }`}
          >
            <div>
              {verdict.tone === 'green' ? (
                <>
                  <strong>{verdict.lead}</strong> {verdict.does}
                  {verdict.ledger && <strong>{verdict.ledger}</strong>}
                  {verdict.warn && (
                    <>
                      {' '}
                      <span className="text-amber-800">{verdict.warn}</span>
                    </>
                  )}
                  {verdict.after}
                </>
              ) : verdict.tone === 'amber' ? (
                <>
                  Fits, but{' '}
                  <button type="button" className="underline" onClick={() => onOpenRule(verdict.rule.id)}>
                    rule #{verdict.rule.position} “{verdict.rule.name}”
                  </button>{' '}
                  above it {r.taken_by?.untested ? 'may take' : 'takes'} this line first.
                </>
              ) : (
                <strong>{verdict.text}</strong>
              )}
            </div>
            <div className="break-words">
              <Highlighted text={test.testedText} spans={r.matches.filter((m) => m.field !== 'reference')} />
            </div>
            {(r.all_entries || r.matched_keywords.length > 0) && (
              <div className="flex flex-wrap gap-1 text-body-xs">
                Matched:
                {r.all_entries ? (
                  <span className="rounded bg-[#EEF1F6] px-1">✱ All entries</span>
                ) : (
                  r.matched_keywords.map((k) => (
                    <span key={k} className="rounded bg-[#EEF1F6] px-1">
                      {k}
                    </span>
                  ))
                )}
              </div>
            )}
            {r.failed.map((f) => (
              <p key={f.condition} className="text-body-xs">
                {f.untested ? `Not checked: ${f.message}` : f.message}
              </p>
            ))}
          </div>
        )
      )}
    </section>
  );
}
