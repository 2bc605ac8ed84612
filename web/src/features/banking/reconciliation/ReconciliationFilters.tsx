// The reconciliation list's filters: the search, the bank accounts, money in or out, the amount
// range, the matching rules, the statements and the ledger, and clearing them.
import type { Dispatch, SetStateAction } from 'react';
import { Button } from '../../../shared/ui/controls';
import type { BankDetailItem, LedgerOption } from '../core/bankingApi';
import { bankAccountDisplay } from '../core/bankAccountDisplay';
import {
  keepStatementsOf,
  pickStatements,
  statementPickName,
  ruleOptions,
  rulePickLabel,
  statementOptions,
  toggleRulePick,
  type StatementOption,
  type StatementPick,
} from './linesFilters';
import { PickFilter } from '../core/PickFilter';
import { currencySymbol } from './reconciliationPageState';
import type { RulesAnswer } from '../core/reconciliationStore';
import type { MatchingRule } from '../core/ruleRecord';
type Set<T> = Dispatch<SetStateAction<T>>;

interface LineFiltersProps {
  typed: string;
  setTyped: Set<string>;
  accounts: BankDetailItem[] | null;
  active: BankDetailItem[];
  bank: string;
  setBank: (bank: string) => void;
  setStatementPicks: Set<StatementPick[]>;
  setPage: Set<number>;
  types: { credit: boolean; debit: boolean };
  setTypes: Set<{ credit: boolean; debit: boolean }>;
  minAmount: string;
  setMinAmount: Set<string>;
  maxAmount: string;
  setMaxAmount: Set<string>;
  currency: string;
  rules: RulesAnswer | null;
  ruleList: MatchingRule[];
  rulesFailed: boolean;
  rulePicks: string[];
  setRulePicks: Set<string[]>;
  statementPicks: StatementPick[];
  moreFilters: boolean;
  setMoreFilters: Set<boolean>;
  statementOptionsList: StatementOption[];
  ledger: { id: number; name: string } | null;
  setLedger: Set<{ id: number; name: string } | null>;
  ledgerOptions: LedgerOption[];
  groups: string[];
  term: string;
  clearFilters: () => void;
}

export function LineFilters(p: LineFiltersProps) {
  const {
    typed,
    setTyped,
    accounts,
    active,
    bank,
    setBank,
    setStatementPicks,
    setPage,
    types,
    setTypes,
    minAmount,
    setMinAmount,
    maxAmount,
    setMaxAmount,
    currency,
    rules,
    ruleList,
    rulesFailed,
    rulePicks,
    setRulePicks,
    statementPicks,
    moreFilters,
    setMoreFilters,
    statementOptionsList,
    ledger,
    setLedger,
    ledgerOptions,
    groups,
    term,
    clearFilters,
  } = p;
  return (
    <>
      <input
        className="rounded border border-border px-2 py-1 text-body-sm"
        placeholder="Search description, ref, amount…"
        aria-label="Search bank lines"
        value={typed}
        onChange={(e) => setTyped(e.target.value)}
      />
      <PickFilter
        label="Bank account"
        options={[...active, ...(accounts ?? []).filter((a) => a.archived_at && bank.split(',').includes(String(a.id)))].map((a) => ({
          value: String(a.id),
          label: bankAccountDisplay(a).label,
          count: a.bank_transactions_count ?? null,
        }))}
        empty="No bank accounts yet."
        picked={bank ? bank.split(',') : []}
        summary={(bank ? bank.split(',') : [])
          .map((id) => {
            const a = (accounts ?? []).find((x) => String(x.id) === id);
            return a ? bankAccountDisplay(a).label : `Account #${id}`;
          })
          .join(', ')}
        onToggle={(v) => {
          const ids = bank ? bank.split(',') : [];
          const next = ids.includes(v) ? ids.filter((x) => x !== v) : [...ids, v];
          setBank(next.join(','));
          // Unticking accounts drops the picked statements of the accounts no longer picked.
          setStatementPicks((picks) => keepStatementsOf(picks, next.map(Number)));
          setPage(1);
        }}
      />
      <PickFilter
        label="Matching rule"
        options={rules === null ? null : ruleOptions(ruleList)}
        empty={rulesFailed ? 'The matching rules could not be loaded.' : 'No matching rules yet.'}
        picked={rulePicks}
        summary={rulePicks.map((v) => rulePickLabel(v, ruleList)).join(', ')}
        onToggle={(v) => {
          setRulePicks((p) => toggleRulePick(p, v));
          setPage(1);
        }}
      />
      <fieldset className="flex items-center gap-2 text-body-sm">
        <legend className="sr-only">Type</legend>
        {(
          [
            ['debit', 'Money out (debit)'],
            ['credit', 'Money in (credit)'],
          ] as const
        ).map(([key, label]) => (
          <label key={key} className="flex items-center gap-1">
            <input
              type="checkbox"
              checked={types[key]}
              onChange={(e) => {
                setTypes((t) => ({ ...t, [key]: e.target.checked }));
                setPage(1);
              }}
            />
            {label}
          </label>
        ))}
      </fieldset>
      <input
        aria-label="Amount from"
        inputMode="decimal"
        className="w-24 rounded border border-border px-2 py-1 text-body-sm"
        placeholder={`${currencySymbol(currency)} from`}
        value={minAmount}
        onChange={(e) => {
          setMinAmount(e.target.value);
          setPage(1);
        }}
      />
      <input
        aria-label="Amount to"
        inputMode="decimal"
        className="w-24 rounded border border-border px-2 py-1 text-body-sm"
        placeholder={`${currencySymbol(currency)} to`}
        value={maxAmount}
        onChange={(e) => {
          setMaxAmount(e.target.value);
          setPage(1);
        }}
      />
      {(statementPicks.length > 0 || moreFilters) && (
        <PickFilter
          label="Statement"
          options={statementOptions(statementOptionsList, bank ? bank.split(',').map(Number) : [], statementPicks, (id) => {
            const a = active.find((x) => x.id === id);
            return a ? bankAccountDisplay(a).label : null;
          })}
          empty="No approved statements yet."
          picked={statementPicks.map((p) => String(p.id))}
          summary={statementPicks.map((p) => statementPickName(p, statementOptionsList)).join(', ')}
          onToggle={(v) => {
            const id = Number(v);
            setStatementPicks((picks) => {
              const ids = picks.some((p) => p.id === id)
                ? picks.filter((p) => p.id !== id).map((p) => p.id)
                : [...picks.map((p) => p.id), id];
              return pickStatements(ids, statementOptionsList, picks);
            });
            setPage(1);
          }}
        />
      )}
      {(ledger || moreFilters) && (
        <select
          aria-label="Ledger"
          className="rounded border border-border px-2 py-1 text-body-sm"
          value={ledger?.id ?? ''}
          onChange={(e) => {
            const id = Number(e.target.value);
            const l = ledgerOptions.find((x) => x.id === id);
            setLedger(e.target.value && l ? { id, name: l.name } : e.target.value && ledger?.id === id ? ledger : null);
            setPage(1);
          }}
        >
          <option value="">Any ledger</option>
          {ledger && !ledgerOptions.some((l) => l.id === ledger.id) && <option value={ledger.id}>{ledger.name}</option>}
          {ledgerOptions.map((l) => (
            <option key={l.id} value={l.id}>
              {l.name}
            </option>
          ))}
        </select>
      )}
      {!moreFilters && (statementPicks.length === 0 || !ledger) && (
        <Button size="sm" variant="ghost" onClick={() => setMoreFilters(true)}>
          More filters
        </Button>
      )}
      {(bank ||
        groups.length > 0 ||
        types.credit ||
        types.debit ||
        minAmount ||
        maxAmount ||
        term ||
        ledger ||
        rulePicks.length > 0 ||
        statementPicks.length > 0) && (
        <Button size="sm" variant="ghost" onClick={clearFilters}>
          Clear filters
        </Button>
      )}
    </>
  );
}
