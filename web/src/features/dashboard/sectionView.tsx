// Draws one dashboard section as the cloud computed it. The desktop passes the section's JSON on
// unread, so the drawing follows its shape: figures as cards, lists of records as tables, nested
// groups under their own heading.
import type { ReactNode } from 'react';
import { count, rupees, trimmed } from '../../shared/lib/format';
import { StatCard } from '../../shared/ui/feedback';
import { ScrollRegion } from '../../shared/ui/scrollRegion';

type J = unknown;
const isObject = (v: J): v is Record<string, J> => typeof v === 'object' && v !== null && !Array.isArray(v);
const isScalar = (v: J) => v === null || ['string', 'number', 'boolean'].includes(typeof v);

// Members that only echo the request.
const ECHO = new Set(['section', 'company_id']);

/** "amount_paise" as "Amount", "gross_margin_pct" as "Gross margin pct". */
export function labelOf(key: string): string {
  const words = key
    .replace(/_paise$/, '')
    .replace(/[_-]+/g, ' ')
    .trim();
  return words ? words[0].toUpperCase() + words.slice(1) : key;
}

/** A figure as the key names it: paise as rupees, percentages with a sign, counts grouped. */
export function figure(key: string, v: J): string {
  if (v === null || v === undefined || v === '') return '—';
  if (typeof v === 'boolean') return v ? 'Yes' : 'No';
  if (typeof v !== 'number') return String(v);
  if (key.endsWith('_paise')) return rupees(v / 100);
  if (/(percent|_pct|ratio|margin|rate)$/.test(key)) return `${trimmed(v)}${/ratio$/.test(key) ? '' : '%'}`;
  return Number.isInteger(v) ? count(v) : trimmed(v);
}

const LABEL_KEYS = ['label', 'name', 'title', 'key'];
const VALUE_KEYS = ['amount_paise', 'value_paise', 'amount', 'value', 'count', 'total', 'percent'];

/** A list whose items each carry a label and one figure: drawn as cards. */
function asCards(list: J[]): Array<{ label: string; value: string; caption?: string }> | null {
  if (list.length === 0 || list.length > 12) return null;
  const out = [];
  for (const item of list) {
    if (!isObject(item)) return null;
    const lk = LABEL_KEYS.find((k) => typeof item[k] === 'string');
    const vk = VALUE_KEYS.find((k) => k in item && isScalar(item[k]));
    if (!lk || !vk) return null;
    const caption =
      typeof item.caption === 'string' ? item.caption : typeof item.change === 'number' ? `${trimmed(item.change)}% change` : undefined;
    out.push({ label: String(item[lk]), value: figure(vk, item[vk]), caption });
  }
  return out;
}

function Table({ rows, label }: { rows: Record<string, J>[]; label: string }) {
  const keys = [...new Set(rows.flatMap((r) => Object.keys(r)))].filter((k) => isScalar(rows.find((r) => k in r)?.[k]));
  return (
    <ScrollRegion label={`${label} table`} className="overflow-auto rounded-panel border border-border bg-white">
      <table aria-label={label} className="w-full text-body-sm">
        <thead className="bg-canvas-muted text-left text-ink-muted">
          <tr>
            {keys.map((k) => (
              <th key={k} scope="col" className="px-3 py-2 font-semibold">
                {labelOf(k)}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.map((r, i) => (
            <tr key={i} className="border-t border-border">
              {keys.map((k) => (
                <td key={k} className={typeof r[k] === 'number' ? 'px-3 py-2 text-right tabular-nums' : 'px-3 py-2'}>
                  {figure(k, r[k])}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </ScrollRegion>
  );
}

function Value({ name, value, depth }: { name: string; value: J; depth: number }): ReactNode {
  const title = labelOf(name);
  if (Array.isArray(value)) {
    if (value.length === 0) return <p className="text-body-sm text-ink-muted">Nothing to show.</p>;
    const cards = asCards(value);
    if (cards) {
      return (
        <div className="grid grid-cols-2 gap-3 lg:grid-cols-4" role="group" aria-label={title}>
          {cards.map((c, i) => (
            <StatCard key={i} label={c.label} value={c.value} caption={c.caption} />
          ))}
        </div>
      );
    }
    if (value.every(isObject)) return <Table rows={value as Record<string, J>[]} label={title} />;
    return <p className="text-body">{value.map((v) => figure(name, v)).join(', ')}</p>;
  }
  if (isObject(value)) return <Group value={value} depth={depth + 1} />;
  return <p className="text-body">{figure(name, value)}</p>;
}

/** An object: its plain figures as cards first, then each list or group under its label. */
export function Group({ value, depth = 0 }: { value: Record<string, J>; depth?: number }) {
  const entries = Object.entries(value).filter(([k]) => depth > 0 || !ECHO.has(k));
  const facts = entries.filter(([, v]) => isScalar(v));
  const rest = entries.filter(([, v]) => !isScalar(v));
  return (
    <div className="flex flex-col gap-3">
      {facts.length > 0 && (
        <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
          {facts.map(([k, v]) => (
            <StatCard key={k} label={labelOf(k)} value={figure(k, v)} />
          ))}
        </div>
      )}
      {rest.map(([k, v]) => (
        <div key={k} className="flex flex-col gap-2">
          {depth === 0 ? (
            <h3 className="text-body font-bold text-qx-navy">{labelOf(k)}</h3>
          ) : (
            <h4 className="text-body font-bold text-qx-navy">{labelOf(k)}</h4>
          )}
          <Value name={k} value={v} depth={depth} />
        </div>
      ))}
    </div>
  );
}

export function SectionView({ data }: { data: J }) {
  if (data === null || data === undefined) return <p className="text-body-sm text-ink-muted">No figures yet.</p>;
  if (isObject(data)) {
    return Object.keys(data).every((k) => ECHO.has(k)) ? (
      <p className="text-body-sm text-ink-muted">No figures yet.</p>
    ) : (
      <Group value={data} />
    );
  }
  return <Value name="" value={data} depth={0} />;
}
