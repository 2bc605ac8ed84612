// The lines of a document under review: for each, the account of the books it posts to (set on
// the cloud at once, by its line role) and the Tally ledger picked for it, which is saved with
// the form and remembered on this computer.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { ipc } from '../../../../shared/lib/commands';
import { describeError } from '../../../../shared/lib/ipc';
import { rupees } from '../../../../shared/lib/format';
import { toast } from '../../../../shared/lib/toast';
import { InlineAlert } from '../../../../shared/ui/feedback';
import { Select } from '../../../../shared/ui/select';
import { LedgerCombo } from '../../../../shared/tally/LedgerCombo';
import { mainLedgerGroup } from '../../../../shared/tally/postingPipeline';
import { useTallyLedgers } from '../../../../shared/tally/tallyLedgers';
import { useTallyState } from '../../../../shared/tally/tallyState';
import { CostCentrePicker } from './CostCentrePicker';
import { obj, setPick, text, type DocLine, type LineMeta, type ReviewDoc } from '../reviewDocument';

export interface ChartAccount {
  id: string;
  name: string;
  group: string;
}

export function chartAccounts(reply: unknown): ChartAccount[] {
  const list = obj(reply).data;
  return (Array.isArray(list) ? list : [])
    .map((a) => ({ id: text(obj(a).id), name: text(obj(a).name), group: text(obj(a).account_group) }))
    .filter((a) => a.id !== '' && a.name !== '');
}

/** The document's lines; one for its whole amount when the reader listed none. */
export function linesOf(doc: ReviewDoc): DocLine[] {
  if (doc.lines.length) return doc.lines;
  const total = Number(doc.fields.total);
  return [{ index: 0, description: 'The whole document', amount: Number.isFinite(total) ? total : null, role: 'expense' }];
}

export function LinesSection({
  companyId,
  doc,
  picks,
  onPicks,
  editable,
}: {
  companyId: number;
  doc: ReviewDoc;
  picks: LineMeta[];
  onPicks: (p: LineMeta[]) => void;
  editable: boolean;
}) {
  const qc = useQueryClient();
  const tally = useTallyState();
  const ledgers = useTallyLedgers(tally.ready && editable);
  const accounts = useQuery({
    queryKey: ['uploads', companyId, 'chart-accounts'],
    queryFn: async () => chartAccounts(await ipc.accountsList(1, 500)),
    enabled: doc.staged && editable,
    retry: false,
    staleTime: 60_000,
  });
  const [overrides, setOverrides] = useState(doc.overrides);
  const [problem, setProblem] = useState<string | null>(null);
  const [saving, setSaving] = useState<string | null>(null);
  const kind = doc.upload.kind;

  const setAccount = async (role: string, accountId: string) => {
    const before = overrides;
    setOverrides({ ...overrides, [role]: accountId });
    setSaving(role);
    setProblem(null);
    try {
      const reply = obj(await ipc.uploadsSetAccountOverride(String(doc.upload.id), role, accountId));
      const now: Record<string, string> = {};
      for (const [r, id] of Object.entries(obj(reply.data))) if (text(id)) now[r] = text(id);
      if (Object.keys(now).length) setOverrides(now);
      toast.success(text(reply.message) || 'Account changed.');
      void qc.invalidateQueries({ queryKey: ['uploads', companyId, 'review', doc.upload.id] });
    } catch (e) {
      setOverrides(before);
      setProblem(describeError(e).message);
    } finally {
      setSaving(null);
    }
  };

  const lines = linesOf(doc);
  return (
    <section aria-label="Lines" className="flex max-w-3xl flex-col gap-2">
      <h2 className="text-title-sm font-bold text-qx-navy">Lines</h2>
      {problem && <InlineAlert message={problem} />}
      <table className="w-full text-body-sm" aria-label="Lines of the document">
        <thead>
          <tr className="border-b border-border text-left text-ink-muted">
            <th className="py-2 pr-3 font-semibold">Line</th>
            <th className="py-2 pr-3 text-right font-semibold">Amount</th>
            {doc.staged && <th className="py-2 pr-3 font-semibold">Account</th>}
            <th className="py-2 pr-3 font-semibold">Ledger in Tally</th>
            {kind === 'purchase' && <th className="py-2 font-semibold">Cost centre</th>}
          </tr>
        </thead>
        <tbody>
          {lines.map((l) => (
            <tr key={l.index} className="border-b border-border align-top">
              <td className="py-2 pr-3">{l.description}</td>
              <td className="py-2 pr-3 text-right tabular-nums">{l.amount != null ? rupees(l.amount) : ''}</td>
              {doc.staged && (
                <td className="w-56 py-2 pr-3">
                  <Select
                    aria-label={`Account of ${l.description}`}
                    compact
                    options={(accounts.data ?? []).map((a) => ({ value: a.id, label: a.name, hint: a.group || undefined }))}
                    value={overrides[l.role] ?? null}
                    placeholder={accounts.isPending ? 'Loading…' : 'As the reader chose'}
                    disabled={!editable || saving != null}
                    onChange={(v) => void setAccount(l.role, String(v))}
                  />
                </td>
              )}
              <td className="w-64 py-2 pr-3">
                <LedgerCombo
                  aria-label={`Ledger in Tally of ${l.description}`}
                  compact
                  options={ledgers.data ?? []}
                  loading={ledgers.isPending && tally.ready && editable}
                  disabled={!editable}
                  value={picks.find((p) => p.line === l.index)?.ledger ?? null}
                  defaultGroup={kind ? mainLedgerGroup(kind) : undefined}
                  onChange={(name) => onPicks(setPick(picks, l.index, { ledger: name }))}
                />
              </td>
              {kind === 'purchase' && (
                <td className="w-48 py-2">
                  <CostCentrePicker
                    companyId={companyId}
                    label={`Cost centre of ${l.description}`}
                    value={picks.find((p) => p.line === l.index)?.cost_centre ?? null}
                    disabled={!editable}
                    onChange={(name) => onPicks(setPick(picks, l.index, { cost_centre: name }))}
                  />
                </td>
              )}
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}
