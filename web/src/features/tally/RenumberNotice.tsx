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

// Where storage cannot be written, a dismissal lasts for the rest of this run of the app: kept
// here rather than in the notice, which is drawn anew each time its page opens.
const dismissedThisRun = new Map<number | null, string>();

export function RenumberNotice({ types, companyId }: { types: readonly string[] | null; companyId: number | null }) {
  const [, redraw] = useState(0);
  const sentence = renumberNotice(types);
  if (!sentence) return null;
  const key = renumberKey(types);
  if (dismissedThisRun.get(companyId) === key || key === stored(companyId)) return null;
  const dismiss = () => {
    dismissedThisRun.set(companyId, key);
    redraw((n) => n + 1);
    if (companyId == null) return;
    try {
      localStorage.setItem(renumberDismissedKey(companyId), key);
    } catch {
      // kept for this run above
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
