// The validate step's look-alike parties: the company's remembered spellings are read on entry
// and applied, and each new look-alike is asked once; the answer is remembered for the next
// import.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { ipc } from '../../../shared/lib/commands';
import { useActiveCompany } from '../../../shared/session/companies';
import { Button } from '../../../shared/ui/controls';
import { InlineAlert } from '../../../shared/ui/feedback';
import type { PreviewInvoice, SheetEdits } from './importRules';
import {
  keepGroup,
  lookAlikes,
  mergeGroup,
  withRememberedMerges,
  type AliasDecision,
  type LookAlikeGroup,
  type PartyAlias,
} from './partyAliases';

export function PartyAliasesPanel({
  invoices,
  edits,
  ready,
  onEdits,
}: {
  invoices: PreviewInvoice[];
  edits: Record<string, SheetEdits>;
  /** The whole projection is in: remembered spellings may be applied. */
  ready: boolean;
  onEdits: (next: Record<string, SheetEdits>) => Promise<void>;
}) {
  const companyId = useActiveCompany().data?.id ?? null;
  const queryClient = useQueryClient();
  const key = ['party-aliases', companyId];
  const aliases = useQuery({
    queryKey: key,
    queryFn: () => ipc.partyAliasesList<{ data?: PartyAlias[] }>().then((r) => r?.data ?? []),
    retry: false,
  });
  const [kept, setKept] = useState<Set<string>>(new Set());
  const [note, setNote] = useState<string | null>(null);
  const [applied, setApplied] = useState<number>(0);
  const [busy, setBusy] = useState<string | null>(null);
  const [canonical, setCanonical] = useState<Record<string, string>>({});
  const appliedOnce = useRef(false);

  const list = aliases.data ?? [];
  useEffect(() => {
    // Once per visit: the spellings the company merged before are booked under their names.
    if (!ready || appliedOnce.current || !aliases.isSuccess) return;
    appliedOnce.current = true;
    const merged = withRememberedMerges(invoices, list, edits);
    if (merged) {
      setApplied(merged.changed);
      void onEdits(merged.edits);
    }
  }, [ready, aliases.isSuccess, invoices, list, edits, onEdits]);

  const remember = async (decisions: AliasDecision[]) => {
    try {
      const reply = await ipc.partyAliasesUpsert(decisions);
      const after = (reply as { data?: PartyAlias[] } | null)?.data;
      if (Array.isArray(after)) queryClient.setQueryData(key, after);
      setNote(null);
    } catch {
      setNote('The decision could not be saved, so it will be asked again at the next import.');
    }
  };
  const merge = async (g: LookAlikeGroup) => {
    const name = canonical[g.key] ?? g.spellings[0].name;
    setBusy(g.key);
    try {
      const m = mergeGroup(g, name, invoices, edits);
      await onEdits(m.edits);
      await remember(m.decisions);
    } finally {
      setBusy(null);
    }
  };
  const keep = async (g: LookAlikeGroup) => {
    setBusy(g.key);
    setKept((all) => new Set([...all, ...g.spellings.map((s) => `${g.partyType}:${s.name}`)]));
    try {
      await remember(keepGroup(g));
    } finally {
      setBusy(null);
    }
  };

  const groups = aliases.isPending ? [] : lookAlikes(invoices, list, kept);
  if (groups.length === 0 && !note && !applied) return null;
  return (
    <section aria-label="Look-alike parties" className="flex flex-col gap-2 rounded-panel border border-border bg-white p-3 text-body-sm">
      <h2 className="text-title-sm font-semibold text-qx-navy">Look-alike parties</h2>
      {applied > 0 && (
        <p role="status">
          {applied === 1 ? '1 invoice is' : `${applied} invoices are`} booked under a party name the company chose before.
        </p>
      )}
      {note && <InlineAlert tone="warning" message={note} onDismiss={() => setNote(null)} />}
      {groups.map((g) => (
        <div key={g.key} role="group" aria-label={`Spellings of ${g.spellings[0].name}`} className="flex flex-wrap items-center gap-2">
          <span>
            {g.spellings.map((s) => `“${s.name}” (${s.invoices})`).join(', ')} look like one{' '}
            {g.partyType === 'vendor' ? 'vendor' : 'client'}.
          </span>
          <label className="flex items-center gap-1.5">
            Book as
            <select
              className="h-8 rounded-control border border-border bg-white px-2"
              value={canonical[g.key] ?? g.spellings[0].name}
              onChange={(e) => setCanonical((all) => ({ ...all, [g.key]: e.target.value }))}
            >
              {g.spellings.map((s) => (
                <option key={s.name} value={s.name}>
                  {s.name}
                </option>
              ))}
            </select>
          </label>
          <Button variant="secondary" size="sm" loading={busy === g.key} onClick={() => void merge(g)}>
            Same party
          </Button>
          <Button variant="ghost" size="sm" disabled={busy === g.key} onClick={() => void keep(g)}>
            Different parties
          </Button>
        </div>
      ))}
    </section>
  );
}
