// The numbering notice: voucher types whose numbers change after a deletion. A dismissal holds
// for that company on this computer until the set of types changes.
import { useState } from 'react';
import { Button } from '../../shared/ui/controls';
import { renumberKey, renumberNotice } from './syncWords';

export const renumberDismissedKey = (companyId: number) => `qx.tally.renumberDismissed.v1.${companyId}`;

function stored(companyId: number | null): string | null {
  if (companyId == null) return null;
  try {
    return localStorage.getItem(renumberDismissedKey(companyId));
  } catch {
    return null;
  }
}

export function RenumberNotice({ types, companyId }: { types: readonly string[] | null; companyId: number | null }) {
  // Where storage cannot be written, the dismissal lasts for this session only.
  const [dismissed, setDismissed] = useState<{ companyId: number | null; key: string } | null>(null);
  const sentence = renumberNotice(types);
  if (!sentence) return null;
  const key = renumberKey(types);
  if ((dismissed?.companyId === companyId && dismissed.key === key) || key === stored(companyId)) return null;
  const dismiss = () => {
    setDismissed({ companyId, key });
    if (companyId == null) return;
    try {
      localStorage.setItem(renumberDismissedKey(companyId), key);
    } catch {
      // kept in memory above
    }
  };
  return (
    <p role="status" className="mt-2 flex items-center gap-2 text-body-sm text-qx-ink-warning">
      <span aria-hidden="true">⚠</span>
      <span className="min-w-0 flex-1 truncate" title={sentence}>
        {sentence}
      </span>
      <Button size="sm" variant="ghost" onClick={dismiss}>
        Dismiss
      </Button>
    </p>
  );
}
