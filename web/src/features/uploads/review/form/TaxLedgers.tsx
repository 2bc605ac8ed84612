// The GST heads of a purchase bill need their accounts in the cloud's chart for the booking: the
// ones the chart does not hold yet are named, and added to it (at its top level) on request.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { ipc } from '../../../../shared/lib/commands';
import { describeError } from '../../../../shared/lib/ipc';
import { toast } from '../../../../shared/lib/toast';
import { Button } from '../../../../shared/ui/controls';
import { InlineAlert } from '../../../../shared/ui/feedback';
import { TALLY_GROUP_TO_ACCOUNT } from '../../../../shared/tally/tallyGroups';
import type { ReviewDoc } from '../reviewDocument';
import { chartAccounts } from './LinesSection';

export const TAX_LEDGERS = { cgst: 'Input CGST', sgst: 'Input SGST', igst: 'Input IGST' } as const;

/** The tax ledgers the bill's GST heads post to that the chart does not hold (by name, any case). */
export function missingTaxLedgers(doc: ReviewDoc, chart: Array<{ name: string }>): string[] {
  const held = new Set(chart.map((a) => a.name.trim().toLowerCase()));
  return (Object.keys(TAX_LEDGERS) as Array<keyof typeof TAX_LEDGERS>)
    .filter((head) => (doc.taxes[head] ?? 0) > 0)
    .map((head) => TAX_LEDGERS[head])
    .filter((name) => !held.has(name.toLowerCase()));
}

export function TaxLedgers({ companyId, doc }: { companyId: number; doc: ReviewDoc }) {
  const qc = useQueryClient();
  const chart = useQuery({
    queryKey: ['uploads', companyId, 'chart-accounts'],
    queryFn: async () => chartAccounts(await ipc.accountsList(1, 500)),
    retry: false,
    staleTime: 60_000,
  });
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  if (!chart.data) return null;
  const missing = missingTaxLedgers(doc, chart.data);
  if (missing.length === 0) return null;
  const add = async () => {
    setBusy(true);
    setProblem(null);
    const made: string[] = [];
    try {
      // Under Duties & Taxes in Tally, so of that class in the chart, at its top level.
      const cls = TALLY_GROUP_TO_ACCOUNT['duties & taxes'];
      for (const name of missing) {
        await ipc.accountsCreate({ name, account_group: cls.account_group, account_type: cls.account_type, parent_id: null });
        made.push(name);
      }
      toast.success(`${made.join(', ')} added to the chart of accounts.`);
    } catch (e) {
      const words = describeError(e).message;
      setProblem(made.length ? `${made.join(', ')} added; the rest were not: ${words}` : words);
    } finally {
      setBusy(false);
      await qc.invalidateQueries({ queryKey: ['uploads', companyId, 'chart-accounts'] });
    }
  };
  return (
    <section
      aria-label="Tax ledgers"
      className="flex max-w-3xl flex-wrap items-center gap-3 rounded-panel border border-border px-4 py-3 text-body-sm"
    >
      <p className="flex-1">The chart of accounts has no {missing.join(', ')} for this bill&apos;s GST.</p>
      <Button size="sm" variant="secondary" loading={busy} disabled={busy} onClick={() => void add()}>
        Add to the chart
      </Button>
      {problem && (
        <div className="w-full">
          <InlineAlert message={problem} />
        </div>
      )}
    </section>
  );
}
