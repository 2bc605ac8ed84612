// The one editor of a matching rule: New rule and Edit on the Matching Rules page, and "Save as
// rule" from a bank line. It checks the rule before sending, says where it sits in the order and
// what that means, and writes with the stamp of the version it was opened on.
import { useEffect, useMemo, useRef, useState } from 'react';
import { Button } from '../../../shared/ui/controls';
import { Select } from '../../../shared/ui/select';
import { Dialog, Drawer } from '../../../shared/ui/overlays';
import { usePermissionDeniedCopy } from '../../../shared/lib/permissions';
import { bankingClient, bankingErrorMessage } from '../core/bankingClient';
import { fetchAssignableLedgers, fetchBankAccounts, type BankDetailItem, type LedgerOption } from '../core/bankingApi';
import { LedgerPicker } from '../ledgers';
import { RULE_EXAMPLES, exampleValues, sameValues, type RuleExample } from './ruleExamples';
import {
  NEW_RULE_VALUES,
  RULE_OUTCOMES,
  changedRuleFields,
  formFromDraft,
  formFromRule,
  isLedgerOutcome,
  keywordProblem,
  mergeKeywords,
  ruleFieldErrors,
  ruleInputFromForm,
  sanitizeDecimal,
  splitKeywords,
  staleRuleOf,
  switchOutcome,
  type MatchingRuleDraft,
  type RuleFormValues,
} from './matchingRules';
import type { MatchingRule } from '../core/ruleRecord';
import { autoRuleName, checkRuleOrder, followLedgerName, orderRuleOfInput } from './ruleOrder';
import { RulePreviewPanel } from './RulePreviewPanel';
import { RuleChangeDialog } from './RuleChangeDialog';
import type { RuleChange } from './ruleChange';
import { useAppCurrency } from '../core/companySettings';
import { AmountFields, ConflictNotice, KeywordsField } from './RuleEditorFields';

export interface RuleSaved {
  rule: MatchingRule;
  created: boolean;
  wouldAct: number | null;
  /** For an edit, the version the save replaced: what an Undo puts back. */
  previous: MatchingRule | null;
  /** The change dialog's consent to post was ticked. */
  consented: boolean;
  /** The save also moved the rule to the bottom: the place it had just before that move. */
  movedFrom?: number | null;
  /** The edit was saved but moving it to the bottom was refused: why. */
  moveError?: string | null;
}

export function RuleEditorDrawer({
  open,
  rule,
  draft,
  position,
  rules: hostRules,
  threshold,
  readOnly,
  title: givenTitle,
  onClose,
  onSaved,
  onSavingChange,
}: {
  title?: string;
  open: boolean;
  rule: MatchingRule | null;
  draft?: MatchingRuleDraft | null;
  position?: number | null;
  /** Every rule in order, when the host holds it; without it the editor reads the list itself. */
  rules?: MatchingRule[] | null;
  threshold: number | null;
  readOnly?: boolean;
  onClose: () => void;
  onSaved: (saved: RuleSaved) => void;
  /** Told when a save starts and when it ends: meanwhile the drawer cannot be closed. */
  onSavingChange?: (saving: boolean) => void;
}) {
  const [values, setValues] = useState<RuleFormValues>(NEW_RULE_VALUES);
  const [typed, setTyped] = useState('');
  const [tried, setTried] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [toBottom, setToBottom] = useState(true);
  // A save that changes what the rule does is asked about first, with what it does to lines.
  const [asking, setAsking] = useState<RuleChange | null>(null);
  const [askStale, setAskStale] = useState<string | null>(null);
  // The rule as last loaded: the one opened, or theirs after "Load theirs" or "Save mine".
  const [base, setBase] = useState<MatchingRule | null>(rule);
  // An edit that met a newer copy on the server, or found the rule deleted.
  const [conflict, setConflict] = useState<{ kind: 'stale'; message: string; theirs: MatchingRule | null } | { kind: 'deleted' } | null>(
    null,
  );
  // "Save mine" writes without the stamp check; "Save as a new rule" creates instead.
  const [overwrite, setOverwrite] = useState(false);
  const [asNew, setAsNew] = useState(false);
  const currency = useAppCurrency();
  const [ledgers, setLedgers] = useState<LedgerOption[]>([]);
  const seedKey = `${rule?.id ?? ''}:${JSON.stringify(draft ?? null)}:${open}`;
  const seeded = useRef('');
  const startValues = useRef<RuleFormValues>(NEW_RULE_VALUES);
  const nameTyped = useRef(false);
  const nameRef = useRef<HTMLInputElement>(null);
  const [discardAsk, setDiscardAsk] = useState(false);
  const [example, setExample] = useState<{ applied: RuleExample | null; asking: RuleExample | null }>({ applied: null, asking: null });
  const [ledgerWanted, setLedgerWanted] = useState(false);
  const [allKeywordLines, setAllKeywordLines] = useState(false);
  const [accounts, setAccounts] = useState<BankDetailItem[] | null>(null);
  const ask = usePermissionDeniedCopy();
  // The order the rule goes into: the host's list, else read once here. Unknown (a failed read)
  // is no list: the editor then says nothing about the order, and saving is unaffected.
  const [ownRules, setOwnRules] = useState<MatchingRule[] | null>(null);
  const ownRead = useRef(false);
  useEffect(() => {
    if (!open || hostRules != null || ownRead.current) return;
    ownRead.current = true;
    bankingClient
      .get<{ data?: MatchingRule[] }>('/bank_matching_rules', { background: true })
      .then(({ data }) => setOwnRules(Array.isArray(data.data) ? data.data : null))
      .catch(() => setOwnRules(null));
  }, [open, hostRules]);
  const knownRules = hostRules ?? ownRules;
  const rules = knownRules ?? [];

  useEffect(() => {
    if (!open || seeded.current === seedKey) return;
    seeded.current = seedKey;
    const start = rule ? formFromRule(rule) : draft ? formFromDraft(draft, threshold) : NEW_RULE_VALUES;
    startValues.current = start;
    nameTyped.current = false;
    setValues(start);
    setDiscardAsk(false);
    setExample({ applied: null, asking: null });
    setLedgerWanted(false);
    setBase(rule);
    setConflict(null);
    setOverwrite(false);
    setAsNew(false);
    setTyped('');
    setTried(false);
    setNotice(null);
    setError(null);
    setToBottom(true);
    // Once the drawer is in, the cursor is in Rule name.
    const f = requestAnimationFrame(() => nameRef.current?.focus());
    return () => cancelAnimationFrame(f);
  }, [open, seedKey, rule, draft, threshold]);

  useEffect(() => {
    if (!open) return;
    fetchAssignableLedgers()
      .then(setLedgers)
      .catch(() => setLedgers([]));
    // The account choice keeps "Any account" when the list cannot be read.
    fetchBankAccounts()
      .then((page) => setAccounts(page.data.filter((a) => !a.archived_at)))
      .catch(() => setAccounts([]));
  }, [open]);

  // Closing asks first when something would be lost.
  const dirty = !!draft || !sameValues(values, startValues.current) || typed.trim() !== '';
  const requestClose = () => {
    if (saving) return;
    if (dirty) setDiscardAsk(true);
    else onClose();
  };
  const applyExample = (x: RuleExample) => {
    const filled = exampleValues(x, ledgers);
    setValues(filled);
    setTyped('');
    setExample({ applied: x, asking: null });
    const wanted = !!x.ledger && filled.ledgerId == null;
    setLedgerWanted(wanted);
    // The ledger the books lack is picked next.
    if (wanted) requestAnimationFrame(() => focusField('ledger'));
  };
  const pickExample = (x: RuleExample) => {
    const untouched = sameValues(values, example.applied ? exampleValues(example.applied, ledgers) : NEW_RULE_VALUES) && !typed.trim();
    if (untouched) applyExample(x);
    else setExample((e) => ({ ...e, asking: x }));
  };
  const replaceRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (example.asking) replaceRef.current?.focus();
  }, [example.asking]);
  const chosenAccount = (accounts ?? []).find((a) => a.id === values.bankDetailId) ?? null;
  const accountLabel = (a: BankDetailItem) => {
    const n = (a.account_number ?? '').trim();
    return `${a.bank_name?.trim() || a.account_name?.trim() || 'Bank account'}${n ? ` ••${n.slice(-4)}` : ''}`;
  };
  const goneAccount =
    values.bankDetailId != null && !chosenAccount
      ? rule?.bank_detail?.id === values.bankDetailId && rule.bank_detail
        ? `${rule.bank_detail.bank_name?.trim() || rule.bank_detail.account_name?.trim() || 'Bank account'}${
            rule.bank_detail.last4 ? ` ••${rule.bank_detail.last4}` : ''
          }${rule.bank_detail.deleted ? ' (deleted)' : rule.bank_detail.archived ? ' (archived)' : ''}`
        : accounts === null
          ? 'Loading accounts…'
          : 'An account no longer active'
      : null;

  const body = ruleInputFromForm(values, typed);
  const errors = ruleFieldErrors(values, typed);
  const errorCount = Object.keys(errors).length;
  const ledgerName =
    ledgers.find((l) => l.id === values.ledgerId)?.name ??
    (base?.ledger?.id === values.ledgerId ? base?.ledger?.name : null) ??
    (rule?.ledger?.id === values.ledgerId ? rule?.ledger?.name : null) ??
    draft?.account_name ??
    null;
  const order = useMemo(
    () =>
      knownRules
        ? checkRuleOrder(knownRules, orderRuleOfInput(body, rule?.id ?? null, 0, rule?.enabled ?? true), rule ? null : position)
        : null,
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [knownRules, JSON.stringify(body), rule, position],
  );
  // A rule picks out lines with All entries, a keyword, an amount bound, or as Confirm AI.
  const picksLines =
    values.matchAll ||
    values.keywords.length > 0 ||
    typed.trim() !== '' ||
    values.amountMin !== '' ||
    values.amountMax !== '' ||
    values.outcome === 'confirm_ai';
  const autoName = autoRuleName(
    orderRuleOfInput(body, null, 0),
    ledgerName,
    rules.filter((r) => r.id !== rule?.id).map((r) => r.name),
  );

  /** Enters the keywords in `text`; says whether a lone * among them turned All entries on. */
  const enter = (text: string): boolean => {
    const pieces = splitKeywords(text);
    const star = pieces.some((p) => p === '*');
    const bad = pieces.filter((p) => p !== '*' && keywordProblem(p));
    const good = pieces.filter((p) => p !== '*' && !keywordProblem(p));
    const merged = mergeKeywords(values.keywords, good);
    setValues((v) => ({ ...v, keywords: merged.keywords, matchAll: v.matchAll || star }));
    setTyped(bad.join(', '));
    setNotice(
      merged.dropped > 0
        ? 'Up to 20 keywords per rule.'
        : merged.repeats.length
          ? `“${merged.repeats[0]}” is already added.`
          : star && values.keywords.length
            ? '* means every line, so All entries is on. Your keywords come back if you turn it off.'
            : null,
    );
    return star;
  };

  // The form's fields by what they hold, so a save with errors can put the cursor in the first.
  const formRef = useRef<HTMLDivElement>(null);
  const focusField = (field: string) => {
    const at = formRef.current?.querySelector<HTMLElement>(`[data-rule-field="${field}"]`);
    const target =
      at && !at.matches('input, button, select, textarea, [tabindex]')
        ? at.querySelector<HTMLElement>('input, button, select, textarea')
        : at;
    target?.scrollIntoView?.({ block: 'nearest' });
    target?.focus();
  };

  /** Checks the form, then asks through the change dialog; only a rename is saved at once. */
  const request = (against: MatchingRule | null = base, creating = asNew, forced = overwrite) => {
    if (readOnly || saving) return;
    setTried(true);
    if (errorCount > 0) {
      const first = (['keywords', 'amounts', 'confidence', 'ledger'] as const).find((k) => errors[k]);
      if (first) focusField(first);
      return;
    }
    const out = { ...body, name: body.name || autoName };
    const edit = creating ? null : against;
    if (edit) {
      const changed = Object.keys(changedRuleFields(out, edit));
      if (changed.length === 0) {
        onClose();
        return;
      }
      if (changed.every((k) => k === 'name')) {
        void save(false);
        return;
      }
    }
    setAskStale(null);
    setError(null);
    setAsking({
      kind: 'save',
      rule: edit,
      input: out,
      position: edit ? (moveAsked ? rules.length : null) : (position ?? order?.position ?? null),
      ...(edit && forced ? { overwrite: true } : {}),
    });
  };

  const loadTheirs = async () => {
    if (!rule || conflict?.kind !== 'stale') return;
    let theirs = conflict.theirs;
    if (!theirs) {
      try {
        const { data } = await bankingClient.get<{ data: MatchingRule }>(`/bank_matching_rules/${rule.id}`);
        theirs = data.data;
      } catch (e) {
        setError(bankingErrorMessage(e, 'Could not load their version. Please try again.'));
        return;
      }
    }
    setBase(theirs);
    setValues(formFromRule(theirs));
    setTyped('');
    setTried(false);
    setNotice(null);
    setError(null);
    setOverwrite(false);
    setConflict(null);
  };

  const saveMine = () => {
    if (conflict?.kind !== 'stale') return;
    const against = conflict.theirs ?? base;
    setBase(against);
    setOverwrite(true);
    setConflict(null);
    request(against, false, true);
  };

  const saveAsNew = () => {
    setAsNew(true);
    setConflict(null);
    request(null, true, false);
  };

  // `consented` is the dialog's ticked box, the only source of confirm_auto_post.
  const save = async (consented: boolean) => {
    const out = { ...body, name: body.name || autoName };
    const consent = consented && out.outcome === 'auto_post' ? { confirm_auto_post: true } : {};
    setSaving(true);
    onSavingChange?.(true);
    // The save has ended, for the drawer and its host, before the host hears it saved.
    let ended = false;
    const end = () => {
      if (ended) return;
      ended = true;
      setSaving(false);
      onSavingChange?.(false);
    };
    setError(null);
    const edit = asNew ? null : base;
    try {
      if (edit) {
        const changed = changedRuleFields(out, edit);
        const { data } = await bankingClient.patch<{ data: MatchingRule }>(`/bank_matching_rules/${edit.id}`, {
          rule: { ...changed, ...consent },
          ...(overwrite ? {} : { expected_updated_at: edit.updated_at }),
          ...consent,
        });
        // An edit that would stop rules below from running can go to the bottom as it is saved.
        let saved = data.data;
        let movedFrom: number | null = null;
        let moveError: string | null = null;
        if (moveAsked && rules.length !== saved.position) {
          try {
            const { data: order } = await bankingClient.patch<{ data: MatchingRule[] }>(`/bank_matching_rules/${edit.id}/move`, {
              position: rules.length,
              updated_at: saved.updated_at,
              from_position: saved.position,
            });
            const moved = order.data.find((r) => r.id === edit.id);
            if (moved) {
              if (moved.position !== saved.position) movedFrom = saved.position;
              saved = moved;
            }
          } catch (e) {
            moveError =
              (e as { status?: number }).status === 409
                ? bankingErrorMessage(e, 'Someone else changed this rule. Reload to see their version.')
                : bankingErrorMessage(e, 'Moving it to the bottom did not go through.');
          }
        }
        setAsking(null);
        end();
        onSaved({ rule: saved, created: false, wouldAct: null, previous: edit, consented, movedFrom, moveError });
      } else {
        const place = position ?? order?.position ?? null;
        const { data } = await bankingClient.post<{ data: MatchingRule; preview?: { would_act_count?: number } }>('/bank_matching_rules', {
          rule: { ...out, ...(place != null ? { position: place } : {}), ...consent },
          ...(place != null ? { position: place } : {}),
          ...consent,
        });
        setAsking(null);
        end();
        onSaved({ rule: data.data, created: true, wouldAct: data.preview?.would_act_count ?? null, previous: null, consented });
      }
    } catch (e) {
      // The dialog closes; a conflict or a refusal is told under the form.
      setAsking(null);
      const stale = edit ? staleRuleOf(e) : null;
      if (stale) setConflict({ kind: 'stale', message: stale.message, theirs: stale.rule });
      else if (edit && (e as { status?: number }).status === 404) setConflict({ kind: 'deleted' });
      else setError(bankingErrorMessage(e, 'Could not save the rule. Please try again.'));
    } finally {
      end();
    }
  };

  // The box for moving an edit that blocks others to the bottom, shown unless it already is there.
  const moveOffered = !!base && !asNew && !!order && order.blocks.length > 0 && base.position < rules.length;
  const moveAsked = moveOffered && toBottom;
  const title = givenTitle ?? (rule ? `Edit rule #${rule.position}` : draft ? 'New rule from this line' : 'New matching rule');
  const where = (() => {
    if (!order) return null;
    const parts: string[] = [];
    if (rule) parts.push(`Rule #${order.position} of ${rules.length}. The first rule that fits a line wins.`);
    else if (order.position === 1) parts.push('Goes in at #1, the top, so it is tried before the others.');
    else if (order.above) parts.push(`Goes in at #${order.position}, above the catch-all “${order.above.name}”.`);
    else parts.push(`Goes in at #${order.position}, the bottom. The first rule that fits a line wins.`);
    if (order.shadowedBy)
      parts.push(
        `Rule #${order.shadowedBy.position} “${order.shadowedBy.name}” takes all these lines first, so this rule would never run.${
          rule ? '' : ' Move it up from the rules list after saving.'
        }`,
      );
    else if (order.partShadow)
      parts.push(
        order.partShadow.direction === 'credit'
          ? `Rule #${order.partShadow.rule.position} “${order.partShadow.rule.name}” takes the money-in lines first, so only money-out lines reach this rule.`
          : `Rule #${order.partShadow.rule.position} “${order.partShadow.rule.name}” takes the money-out lines first, so only money-in lines reach this rule.`,
      );
    if (order.blocks.length) parts.push(`This would stop ${order.blocks.map((b) => `#${b.position}`).join(', ')} from ever running.`);
    if (order.duplicate) parts.push(`Rule #${order.duplicate.position} “${order.duplicate.name}” already does exactly this.`);
    if (values.matchAll) parts.push('Rules run top to bottom. Keep All entries rules below more specific ones, so those act first.');
    return parts;
  })();

  return (
    <Drawer
      open={open}
      onClose={requestClose}
      title={title}
      label={title}
      width="min(1040px, 100vw - 20px)"
      busy={saving}
      footer={
        <div className="flex items-center justify-end gap-2">
          {tried && errorCount > 0 && (
            <span className="mr-auto text-body-sm text-red-700">{errorCount === 1 ? '1 thing to fix' : `${errorCount} things to fix`}</span>
          )}
          <Button variant="secondary" onClick={requestClose} disabled={saving}>
            Cancel
          </Button>
          {!readOnly && (
            <Button onClick={() => request()} loading={saving}>
              {rule ? 'Save changes' : 'Save rule'}
            </Button>
          )}
        </div>
      }
    >
      {/* From a form width of 880 px the preview takes its own column, each column scrolling on
          its own; narrower, it stands under the fields. */}
      <div
        ref={formRef}
        className="@container h-full"
        onKeyDown={(e) => {
          if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
            e.preventDefault();
            request();
          }
        }}
      >
        <div className="@min-[880px]:grid @min-[880px]:h-full @min-[880px]:grid-cols-[55fr_45fr] @min-[880px]:grid-rows-[minmax(0,1fr)_auto] @min-[880px]:gap-x-4">
          <div className="@min-[880px]:min-h-0 @min-[880px]:overflow-auto @min-[880px]:pr-1">
            <p className="mb-3 text-body-sm text-ink-muted">
              Applies to open lines only. Lines matched to an invoice or bill are never changed.
            </p>
            {readOnly && (
              <p role="note" className="mb-3 rounded bg-[#F8F9FB] p-2 text-body-sm">
                You can try this rule and see what it would do, but saving it needs permission to update Banking. {ask.askSentence}
              </p>
            )}
            {rule && !rule.enabled && (
              <p role="note" className="mb-3 rounded bg-amber-50 p-2 text-body-sm">
                This rule is paused. Changes are saved, but it won&apos;t run until you turn it on.
              </p>
            )}
            {!rule && !draft && (
              <section aria-label="Start from an example" className="mb-3 text-body-sm">
                <div className="mb-1 font-medium">Start from an example</div>
                <div className="flex flex-wrap gap-1">
                  {RULE_EXAMPLES.map((x) => (
                    <Button
                      key={x.button}
                      size="sm"
                      variant="secondary"
                      aria-pressed={example.applied === x && !typed.trim() && sameValues(values, exampleValues(x, ledgers)) ? true : false}
                      onClick={() => pickExample(x)}
                    >
                      {x.button}
                    </Button>
                  ))}
                </div>
                {example.asking && (
                  <div role="alertdialog" aria-label="Replace what you've filled in?" className="mt-2 rounded border border-border p-2">
                    <p className="font-medium">Replace what you&apos;ve filled in?</p>
                    <p>“{example.asking.button.replace(/^✱\s*/, '')}” fills in every field again.</p>
                    <div className="mt-1 flex gap-2">
                      <Button size="sm" variant="secondary" onClick={() => setExample((e) => ({ ...e, asking: null }))}>
                        Keep mine
                      </Button>
                      <Button ref={replaceRef} size="sm" onClick={() => example.asking && applyExample(example.asking)}>
                        Replace
                      </Button>
                    </div>
                  </div>
                )}
              </section>
            )}
            <label className="mb-3 block text-body-sm font-medium">
              Rule name
              <input
                ref={nameRef}
                className="mt-1 block w-full rounded border border-border px-2 py-1"
                value={values.name}
                maxLength={120}
                placeholder={picksLines ? autoName : 'Named for you if left blank'}
                onChange={(e) => {
                  nameTyped.current = true;
                  setValues((v) => ({ ...v, name: e.target.value }));
                }}
              />
            </label>
            {values.name.length > 100 ? (
              <p className="-mt-2 mb-3 text-body-xs text-ink-muted">{values.name.length}/120</p>
            ) : !values.name.trim() && picksLines ? (
              <p className="-mt-2 mb-3 text-body-xs text-ink-muted">Left blank, it is named as shown.</p>
            ) : null}

            <fieldset className="mb-3">
              <legend className="mb-1 text-body-sm font-semibold">What should it do?</legend>
              <div role="radiogroup" aria-label="Outcome" className="grid grid-cols-2 gap-2">
                {RULE_OUTCOMES.map((o) => (
                  <label
                    key={o.value}
                    className={`cursor-pointer rounded border p-2 text-body-sm ${values.outcome === o.value ? 'border-qx-navy bg-[#F3F6FB]' : 'border-border'} ${o.value === 'auto_post' ? 'text-amber-800' : ''}`}
                  >
                    <input
                      type="radio"
                      name="rule-outcome"
                      className="mr-1"
                      checked={values.outcome === o.value}
                      onChange={() => setValues((v) => switchOutcome(v, o.value, threshold))}
                    />
                    {o.choice}
                    <span className="block text-body-xs text-ink-muted">{o.help}</span>
                  </label>
                ))}
              </div>
            </fieldset>
            <fieldset className="mb-3">
              <legend className="mb-1 text-body-sm font-semibold">Which lines?</legend>
              <KeywordsField
                values={values}
                setValues={setValues}
                typed={typed}
                setTyped={setTyped}
                enter={enter}
                disabled={saving}
                notice={notice}
                error={tried ? (errors.keywords ?? null) : null}
                allLines={allKeywordLines}
                onAllLines={setAllKeywordLines}
              />
              <div className="mt-2 flex flex-wrap gap-3">
                <label className="text-body-sm">
                  Type
                  <select
                    className="ml-1 rounded border border-border px-1"
                    value={values.direction}
                    onChange={(e) => setValues((v) => ({ ...v, direction: e.target.value as RuleFormValues['direction'] }))}
                  >
                    <option value="">Any</option>
                    <option value="debit">Money out (debit)</option>
                    <option value="credit">Money in (credit)</option>
                  </select>
                </label>
                <div className="flex items-center gap-1 text-body-sm">
                  Bank account
                  <span className="min-w-[14rem]">
                    <Select
                      aria-label="Bank account"
                      compact
                      searchable
                      searchPlaceholder="Search bank or account number"
                      placeholder="Any account"
                      value={values.bankDetailId ?? ''}
                      options={[
                        { value: '', label: 'Any account' },
                        ...(goneAccount && values.bankDetailId != null ? [{ value: values.bankDetailId, label: goneAccount }] : []),
                        ...(accounts ?? []).map((a) => ({ value: a.id, label: accountLabel(a), hint: a.account_number ?? undefined })),
                      ]}
                      onChange={(v) => setValues((x) => ({ ...x, bankDetailId: v === '' ? null : Number(v) }))}
                    />
                  </span>
                </div>
              </div>
              {isLedgerOutcome(values.outcome) && !values.direction && values.matchAll && (
                <p className="mt-1 text-body-xs text-amber-800">
                  This rule books both money in and money out to one ledger. Pick Money out or Money in to book each side to its own ledger.
                </p>
              )}
              {isLedgerOutcome(values.outcome) && !values.direction && !values.matchAll && picksLines && ledgerName && (
                <p className="mt-1 text-body-xs text-ink-muted">No type set: money in and money out both go to {ledgerName}.</p>
              )}
              <AmountFields values={values} setValues={setValues} currency={currency} error={tried ? (errors.amounts ?? null) : null} />
            </fieldset>
            {isLedgerOutcome(values.outcome) ? (
              <fieldset className="mb-3 text-body-sm" data-rule-field="ledger">
                <legend className="mb-1 font-semibold">Where does it go?</legend>
                <LedgerPicker
                  ariaLabel="Ledger"
                  label="Ledger"
                  hint={
                    values.outcome === 'suggest'
                      ? 'Proposed on the lines it fits'
                      : values.outcome === 'auto_post'
                        ? 'Where the lines it fits are booked and posted'
                        : 'Where the lines it fits are booked'
                  }
                  value={values.ledgerId}
                  leaveOut={chosenAccount?.account_id ?? null}
                  fallbackLabel={ledgerName}
                  error={tried && errors.ledger ? errors.ledger : null}
                  onChange={(l) => {
                    setLedgerWanted(false);
                    // A ledger made from the picker just now is named like the listed ones.
                    if (l) setLedgers((ls) => (ls.some((x) => x.id === l.id) ? ls : [...ls, l]));
                    setValues((v) => ({
                      ...v,
                      ledgerId: l?.id ?? null,
                      // A name that ends with the old ledger follows the new one, unless the user typed it.
                      name: !nameTyped.current && v.name && ledgerName && l ? followLedgerName(v.name, ledgerName, l.name) : v.name,
                    }));
                  }}
                />
                {ledgerWanted && values.ledgerId == null && <p className="mt-1 text-amber-800">Pick the ledger these lines go to</p>}
              </fieldset>
            ) : (
              <fieldset className="mb-3 text-body-sm">
                <legend className="mb-1 font-semibold">How sure must the AI be?</legend>
                <label className="block font-medium">
                  Min AI confidence <span className="font-normal text-ink-muted">The AI&apos;s pick is accepted at this or more</span>
                  <span className="mt-1 flex items-center gap-1">
                    <input
                      data-rule-field="confidence"
                      className="w-20 rounded border border-border px-1 font-normal"
                      inputMode="decimal"
                      placeholder="e.g. 90"
                      value={values.confidence}
                      onChange={(e) => setValues((v) => ({ ...v, confidence: sanitizeDecimal(e.target.value) }))}
                    />
                    <span aria-hidden>%</span>
                  </span>
                </label>
                {tried && errors.confidence ? (
                  <span className="mt-1 block text-red-700">{errors.confidence}</span>
                ) : threshold != null ? (
                  <span className="mt-1 block text-ink-muted">
                    Your reconciliation setting for Accept AI is {Math.round(threshold * 100)}%.
                  </span>
                ) : null}
              </fieldset>
            )}
          </div>
          <div className="@min-[880px]:min-h-0 @min-[880px]:overflow-auto">
            {open && (
              <RulePreviewPanel
                rule={body as unknown as Record<string, unknown>}
                id={rule?.id ?? null}
                position={rule ? rule.position : (position ?? order?.position ?? null)}
                paused={rule ? !rule.enabled : false}
                confirmAi={values.outcome === 'confirm_ai'}
                accounts={accounts ?? []}
                ruleAccount={rule?.bank_detail ?? null}
              />
            )}
            {where && (
              <section aria-label="Where it goes" className="rounded bg-[#F8F9FB] p-2 text-body-sm">
                {where.map((w) => (
                  <p key={w}>{w}</p>
                ))}
                {moveOffered && !readOnly && (
                  <label className="mt-1 flex items-center gap-2">
                    <input type="checkbox" checked={toBottom} onChange={(e) => setToBottom(e.target.checked)} />
                    Move this rule to the bottom when saved
                  </label>
                )}
              </section>
            )}
          </div>
          <div className="@min-[880px]:col-span-2">
            {conflict && !readOnly && (
              <ConflictNotice
                conflict={conflict}
                saving={saving}
                onLoadTheirs={() => void loadTheirs()}
                onSaveMine={saveMine}
                onSaveAsNew={saveAsNew}
              />
            )}
            {error && !asking && (
              <p role="alert" className="mt-2 text-body-sm text-red-700">
                {error}
              </p>
            )}
          </div>
        </div>
      </div>
      <Dialog
        open={discardAsk}
        onClose={() => setDiscardAsk(false)}
        title="Discard changes?"
        size="sm"
        footer={
          <div className="flex justify-end gap-2">
            <Button variant="secondary" onClick={() => setDiscardAsk(false)}>
              Keep editing
            </Button>
            <Button
              variant="danger"
              onClick={() => {
                setDiscardAsk(false);
                onClose();
              }}
            >
              Discard
            </Button>
          </div>
        }
      >
        <p className="text-body-sm">{rule ? 'Your changes to this rule won’t be saved.' : 'This new rule won’t be saved.'}</p>
      </Dialog>
      <RuleChangeDialog
        change={asking}
        open={asking !== null}
        rules={rules}
        currency={currency}
        busy={saving}
        stale={askStale}
        error={asking ? error : null}
        onConfirm={(consented) => void save(consented)}
        onClose={() => {
          setAsking(null);
          setAskStale(null);
          setError(null);
        }}
        // A dry run that finds the edited rule deleted offers to add it again with the same body.
        reloadLabel="Save as a new rule"
        onReload={() => {
          setAskStale(null);
          saveAsNew();
        }}
      />
    </Drawer>
  );
}
