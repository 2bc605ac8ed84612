// The short soft-coloured label of a rule's outcome, as the rules table and the rule's sheet show it.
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
