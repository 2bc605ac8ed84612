// The review's Stock and assets tab: whether the goods lines of the company's bills are put
// forward as stock (the company's setting), and for each line the item of the company's
// register it is, with the quantity and the Tally godown it goes into, saved with the
// document's line picks. The register is read whole, a hundred items a page, without the items
// set inactive. Picks not saved yet outlive a look at another tab.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { create } from 'zustand';
import { resetsWithUser } from '../../../../shared/lib/userChange';
import { ipc } from '../../../../shared/lib/commands';
import { describeError } from '../../../../shared/lib/ipc';
import { rupees } from '../../../../shared/lib/format';
import { toast } from '../../../../shared/lib/toast';
import { Button } from '../../../../shared/ui/controls';
import { InlineAlert } from '../../../../shared/ui/feedback';
import { INPUT } from '../../../../shared/ui/forms/accountFields';
import { useTallyState } from '../../../../shared/tally/tallyState';
import { Select } from '../../../../shared/ui/select';
import { saveDocument } from '../reviewActions';
import { obj, setPick, text, type DocFields, type LineMeta, type ReviewDoc } from '../reviewDocument';
import { linesOf } from '../form/LinesSection';

export interface StockItem {
  id: string;
  name: string;
  type: string;
  unit: string;
}

export const ITEMS_PER_PAGE = 100;
const MOST_PAGES = 1000;

/** Every active item of the register: page after page until an empty page or the total is in. */
export async function readAllItems(): Promise<StockItem[]> {
  const items: StockItem[] = [];
  for (let page = 1; page <= MOST_PAGES; page++) {
    const reply = obj(await ipc.inventoriesList(page, ITEMS_PER_PAGE));
    const rows = Array.isArray(reply.data) ? reply.data : [];
    for (const r of rows) {
      const item = obj(r);
      if (item.is_active === false) continue;
      const name = text(item.item_name) || text(item.name);
      if (name) items.push({ id: text(item.id), name, type: text(item.inventory_type), unit: text(item.unit_measure) });
    }
    const total = Number(reply.total_count);
    if (rows.length === 0 || (Number.isFinite(total) && page * ITEMS_PER_PAGE >= total)) break;
  }
  return items;
}

export type StockMode = 'suggest' | 'always' | 'never';
export const STOCK_MODES: Array<{ value: StockMode; label: string }> = [
  { value: 'suggest', label: 'Suggest it line by line' },
  { value: 'always', label: 'Always as stock' },
  { value: 'never', label: 'Never as stock' },
];

/** The tab's unsaved picks, and the remembered picks they were made over. */
export interface StockDraft {
  base: LineMeta[];
  picks: LineMeta[];
}

// The unsaved picks of the open document, by "{company}:{upload id}", kept outside the review's
// screens so that neither a look at another tab nor the review drawn again loses them; a draft
// of another document goes when one is kept.
const useStockDrafts = resetsWithUser(create<{ drafts: Record<string, StockDraft> }>()(() => ({ drafts: {} })));
const keepDraft = (key: string, d: StockDraft | null) => useStockDrafts.setState({ drafts: d ? { [key]: d } : {} });

const same = (a: LineMeta[], b: LineMeta[]) => JSON.stringify(a) === JSON.stringify(b);

/** The quantity as typed, or none when it is not a number above 0. */
const quantity = (typed: string): number | null => {
  const n = Number(typed.replace(/,/g, '').trim());
  return typed.trim() !== '' && Number.isFinite(n) && n > 0 ? n : null;
};

export function StockTab({
  companyId,
  doc,
  fields,
  lineMeta,
  editable,
  onChanged,
}: {
  companyId: number;
  doc: ReviewDoc;
  fields: DocFields;
  lineMeta: LineMeta[];
  editable: boolean;
  onChanged: () => Promise<unknown>;
}) {
  const key = `${companyId}:${doc.upload.id}`;
  const tally = useTallyState();
  const items = useQuery({ queryKey: ['uploads', companyId, 'stock-items'], queryFn: readAllItems, retry: false, staleTime: 60_000 });
  const places = useQuery({
    queryKey: ['uploads', companyId, 'stock-places'],
    queryFn: () => ipc.tallyStockPlaces(),
    enabled: tally.ready && editable,
    retry: false,
    staleTime: 60_000,
  });
  const [mode, setMode] = useState<StockMode>(doc.stockMode);
  // Unsaved picks come back as they were left, unless what is remembered changed meanwhile.
  const [picks, setPicks] = useState(() => {
    const draft = useStockDrafts.getState().drafts[key];
    return draft && same(draft.base, lineMeta) ? draft.picks : lineMeta;
  });
  // The quantities as typed, by line, while one does not read as a number yet.
  const [typed, setTyped] = useState<Record<number, string>>({});
  const [base, setBase] = useState(lineMeta);
  if (!same(base, lineMeta)) {
    // What is remembered changed (a save read back): it is what the tab shows.
    setBase(lineMeta);
    setPicks(lineMeta);
    setTyped({});
  }
  useEffect(() => {
    keepDraft(key, same(picks, lineMeta) ? null : { base: lineMeta, picks });
  }, [key, picks, lineMeta]);
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);

  const changeMode = async (next: StockMode) => {
    const before = mode;
    setMode(next);
    setProblem(null);
    try {
      await ipc.uploadsSetStockFromBills(next);
      toast.success('The stock setting is saved.');
    } catch (e) {
      // The earlier choice stands again.
      setMode(before);
      setProblem(`The stock setting was not changed: ${describeError(e).message}`);
    }
  };
  const save = async () => {
    setBusy(true);
    setProblem(null);
    try {
      await saveDocument(doc, fields, picks);
      toast.success('Saved.');
      await onChanged();
    } catch (e) {
      setProblem(describeError(e).message);
    } finally {
      setBusy(false);
    }
  };
  const options = (items.data ?? []).map((i) => ({
    value: i.name,
    label: i.name,
    hint: [i.type, i.unit].filter(Boolean).join(' · ') || undefined,
  }));
  const changed = !same(picks, lineMeta);
  const unitOf = (item: string) => (items.data ?? []).find((i) => i.name === item)?.unit ?? '';
  // A line put forward as stock needs its quantity before it can be saved.
  const missingQty = picks.some((p) => p.item && p.qty == null);
  return (
    <div className="flex max-w-3xl flex-col gap-4 text-body-sm">
      <div className="flex max-w-sm flex-col gap-1">
        <span className="font-semibold text-ink">Goods on the company&apos;s bills</span>
        <Select
          aria-label="Goods on the company's bills"
          options={STOCK_MODES}
          value={mode}
          onChange={(v) => void changeMode(v as StockMode)}
        />
      </div>
      {problem && <InlineAlert message={problem} />}
      {items.isError && <InlineAlert message={`The items could not be read: ${describeError(items.error).message}`} />}
      <table className="w-full" aria-label="Items of the lines">
        <thead>
          <tr className="border-b border-border text-left text-ink-muted">
            <th className="py-2 pr-3 font-semibold">Line</th>
            <th className="py-2 pr-3 text-right font-semibold">Amount</th>
            <th className="py-2 pr-3 font-semibold">Item</th>
            <th className="py-2 pr-3 font-semibold">Quantity</th>
            <th className="py-2 font-semibold">Godown</th>
          </tr>
        </thead>
        <tbody>
          {linesOf(doc).map((l) => {
            const pick = picks.find((p) => p.line === l.index);
            const qtyId = `stock-qty-${l.index}`;
            const qtyText = typed[l.index] ?? (pick?.qty != null ? String(pick.qty) : '');
            return (
              <tr key={l.index} className="border-b border-border">
                <td className="py-2 pr-3">{l.description}</td>
                <td className="py-2 pr-3 text-right tabular-nums">{l.amount != null ? rupees(l.amount) : ''}</td>
                <td className="w-64 py-2 pr-3">
                  <Select
                    aria-label={`Item of ${l.description}`}
                    compact
                    searchable
                    options={[{ value: '', label: 'Not stock' }, ...options]}
                    value={pick?.item ?? ''}
                    placeholder={items.isPending ? 'Loading…' : 'Not stock'}
                    disabled={!editable || mode === 'never'}
                    onChange={(v) => {
                      const item = String(v);
                      // The quantity the reader found stands until another is entered.
                      const qty = pick?.qty ?? (l.qty != null && l.qty > 0 ? l.qty : undefined);
                      setPicks(setPick(picks, l.index, { item, unit: item ? unitOf(item) : '', qty }));
                      if (!item) setTyped((was) => Object.fromEntries(Object.entries(was).filter(([k]) => Number(k) !== l.index)));
                    }}
                  />
                </td>
                <td className="w-28 py-2 pr-3">
                  {pick?.item && (
                    <input
                      id={qtyId}
                      aria-label={`Quantity of ${l.description}`}
                      className={INPUT}
                      inputMode="decimal"
                      value={qtyText}
                      readOnly={!editable}
                      aria-invalid={pick.qty == null || undefined}
                      onChange={(e) => {
                        const t = e.target.value;
                        setTyped((was) => ({ ...was, [l.index]: t }));
                        setPicks(setPick(picks, l.index, { qty: quantity(t) ?? undefined }));
                      }}
                    />
                  )}
                </td>
                <td className="w-48 py-2">
                  {pick?.item && (
                    <Select
                      aria-label={`Godown of ${l.description}`}
                      compact
                      options={[
                        { value: '', label: 'Main Location' },
                        ...(places.data?.godowns ?? []).filter((g) => g !== 'Main Location').map((g) => ({ value: g, label: g })),
                      ]}
                      value={pick.godown ?? ''}
                      placeholder="Main Location"
                      disabled={!editable}
                      onChange={(v) => setPicks(setPick(picks, l.index, { godown: String(v) }))}
                    />
                  )}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      {editable && missingQty && <p className="text-ink-muted">Enter the quantity of each line put forward as stock.</p>}
      {editable && (
        <div>
          <Button variant="primary" loading={busy} disabled={busy || !changed || missingQty} onClick={() => void save()}>
            Save items
          </Button>
        </div>
      )}
    </div>
  );
}
