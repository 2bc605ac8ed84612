// The reconciliation page's filter choices read from the cloud: the approved statements and the
// ledgers a line may be assigned to.
import { useEffect, useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { assignableLedgersQuery, fetchStatements, type LedgerOption } from '../core/bankingApi';
import { bankingCompanyId } from '../core/bankingClient';
import { useBankingStore } from '../core/bankingStore';
import { statusInfo, type BankStatementItem } from '../core/statementStatus';
import { type StatementOption } from './linesFilters';

/**
 * The approved statements for the Statement filter: pages of 100, at most 10, one after another,
 * read again whenever the page refreshes; the last list stays until the new one is in.
 */
export function useStatementOptions(refreshCount: number): StatementOption[] {
  const [list, setList] = useState<StatementOption[]>([]);
  useEffect(() => {
    let live = true;
    void (async () => {
      const all: BankStatementItem[] = [];
      try {
        for (let page = 1; page <= 10; page++) {
          const answer = await fetchStatements({ page, per_page: 100 });
          if (!live) return;
          const rows = answer.data ?? [];
          all.push(...rows);
          if (rows.length < 100 || all.length >= (answer.total_count ?? all.length)) break;
        }
      } catch {
        // A failed read keeps the last list.
        return;
      }
      if (live)
        setList(
          all
            .filter((st) => statusInfo(st.status).approved)
            .map((st) => ({ id: st.id, fileName: st.file_name ?? null, accountId: st.account?.bank_detail_id ?? null })),
        );
    })();
    return () => {
      live = false;
    };
  }, [refreshCount]);
  return list;
}

/** The ledgers for the Ledger filter: the page's one shared list of assignable ledgers, so a
 *  ledger made from a row's picker or the create drawer is offered here too. */
export function useLedgerOptions(): LedgerOption[] {
  const company = useBankingStore((s) => s.user?.company_id ?? null) ?? bankingCompanyId();
  const read = useQuery({ ...assignableLedgersQuery(company), enabled: company != null, staleTime: Infinity });
  return read.data ?? NO_LEDGERS;
}

const NO_LEDGERS: LedgerOption[] = [];
