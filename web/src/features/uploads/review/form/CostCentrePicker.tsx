// The cost centre of a line: the company's cost centres as the cloud holds them (read a hundred a
// page, ten pages at most, until a page comes back empty or every one is in hand), and a new one
// made in Tally first when Tally is ready, then in the cloud.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { ipc } from '../../../../shared/lib/commands';
import { describeError } from '../../../../shared/lib/ipc';
import { toast } from '../../../../shared/lib/toast';
import { Select } from '../../../../shared/ui/select';
import { useTallyState } from '../../../../shared/tally/tallyState';
import { obj, text } from '../reviewDocument';

export const MOST_COST_CENTRE_PAGES = 10;
const CREATE = '__create__';

export async function readCostCentres(companyId: number): Promise<string[]> {
  const names: string[] = [];
  for (let page = 1; page <= MOST_COST_CENTRE_PAGES; page++) {
    const reply = obj(await ipc.vouchersCostCentres(companyId, page));
    const rows = Array.isArray(reply.data) ? reply.data : [];
    if (rows.length === 0) break;
    for (const r of rows) {
      const name = text(obj(r).name) || text(obj(obj(r).attributes).name);
      if (name && !names.includes(name)) names.push(name);
    }
    const total = Number(reply.total_count);
    if (Number.isFinite(total) && names.length >= total) break;
  }
  return names;
}

export function useCostCentres(companyId: number, enabled: boolean) {
  return useQuery({
    queryKey: ['uploads', companyId, 'cost-centres'],
    queryFn: () => readCostCentres(companyId),
    enabled,
    retry: false,
    staleTime: 60_000,
  });
}

export function CostCentrePicker({
  companyId,
  label,
  value,
  disabled,
  onChange,
}: {
  companyId: number;
  label: string;
  value: string | null;
  disabled?: boolean;
  onChange: (name: string) => void;
}) {
  const qc = useQueryClient();
  const tally = useTallyState();
  const centres = useCostCentres(companyId, !disabled);
  const [typed, setTyped] = useState('');
  const [busy, setBusy] = useState(false);
  const names = centres.data ?? [];
  const wanted = typed.trim();
  const offerCreate = wanted !== '' && !names.some((n) => n.toLowerCase() === wanted.toLowerCase());

  const create = async (name: string) => {
    setBusy(true);
    try {
      // Made in Tally first when Tally is ready, so the voucher's cost centre is there to post to.
      if (tally.ready) await ipc.tallyCreateCostCentre(name);
      await ipc.costCentresCreate({ name, made_in_tally: tally.ready });
      await qc.invalidateQueries({ queryKey: ['uploads', companyId, 'cost-centres'] });
      onChange(name);
      toast.success(tally.ready ? `${name} was created in Tally and in Quorvane.` : `${name} was created in Quorvane.`);
    } catch (e) {
      toast.error(`The cost centre was not created: ${describeError(e).message}`);
    } finally {
      setBusy(false);
    }
  };
  const options = [
    { value: '', label: 'None' },
    ...names.map((n) => ({ value: n, label: n })),
    // A line's remembered cost centre shows even when the list read does not hold it (yet).
    ...(value && !names.includes(value) ? [{ value, label: value }] : []),
    ...(offerCreate ? [{ value: CREATE, label: `Create ${wanted}`, hint: tally.ready ? 'In Tally and Quorvane' : 'In Quorvane' }] : []),
  ];
  return (
    <Select
      aria-label={label}
      compact
      searchable
      options={options}
      value={value ?? ''}
      placeholder={centres.isPending && !disabled ? 'Loading…' : 'None'}
      disabled={disabled || busy}
      onQueryChange={setTyped}
      onChange={(v) => {
        if (v === CREATE) void create(wanted);
        else onChange(String(v));
      }}
    />
  );
}
