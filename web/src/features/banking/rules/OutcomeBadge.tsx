// The short soft-coloured label of a rule's outcome, and a keyword's chip, as every rule surface draws them.
import { outcomeInfo } from './matchingRules';

const TONES = {
  green: 'bg-green-50 text-green-800',
  amber: 'bg-amber-100 text-amber-900',
  navy: 'bg-[#EEF1F6] text-qx-navy',
  orange: 'bg-orange-50 text-orange-800',
} as const;

export function OutcomeBadge({ outcome }: { outcome: string }) {
  const o = outcomeInfo(outcome);
  return (
    <span data-tone={o.tone} className={`rounded px-1 text-body-xs ${TONES[o.tone]}`}>
      {o.badge}
    </span>
  );
}

/** A keyword as typed, as a small code chip with each * drawn in the accent colour. */
export function KeywordChip({ keyword }: { keyword: string }) {
  return (
    <code className="rounded bg-[#EEF1F6] px-1">
      {keyword
        .split(/(\*)/)
        .filter((p) => p !== '')
        .map((p, i) =>
          p === '*' ? (
            <span key={i} data-star="true" className="font-bold text-[#2b4c9b]">
              *
            </span>
          ) : (
            <span key={i}>{p}</span>
          ),
        )}
    </code>
  );
}
