// The reconciliation list's footer: how many lines, the pages, and the rows a page shows.
import type { Dispatch, SetStateAction } from 'react';
import { Button } from '../../../shared/ui/controls';
import { plural } from '../core/bankingFormat';
import { PER_PAGE_KEY, PER_PAGE_CHOICES } from './reconciliationPageState';

export function LinesPager(p: {
  total: number;
  page: number;
  perPage: number;
  onPage: Dispatch<SetStateAction<number>>;
  onPerPage: (perPage: number) => void;
}) {
  const { total, page, perPage, onPage, onPerPage } = p;
  return (
    <div className="mt-2 flex items-center gap-2 text-body-sm">
      <span>{plural(total, 'line')}</span>
      <Button size="sm" variant="secondary" disabled={page <= 1} onClick={() => onPage((n) => n - 1)}>
        Previous
      </Button>
      <Button size="sm" variant="secondary" disabled={page * perPage >= total} onClick={() => onPage((n) => n + 1)}>
        Next
      </Button>
      <label className="ml-auto flex items-center gap-1">
        Rows per page
        <select
          className="rounded border border-border px-1"
          value={perPage}
          onChange={(e) => {
            const n = Number(e.target.value);
            onPerPage(n);
            onPage(1);
            try {
              localStorage.setItem(PER_PAGE_KEY, String(n));
            } catch {
              // The choice holds for this visit.
            }
          }}
        >
          {PER_PAGE_CHOICES.map((n) => (
            <option key={n} value={n}>
              {n}
            </option>
          ))}
        </select>
      </label>
    </div>
  );
}
