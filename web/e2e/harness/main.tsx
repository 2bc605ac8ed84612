import { StrictMode, useLayoutEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import '@fontsource/inter/latin-400.css';
import '@fontsource/inter/latin-700.css';
import '../../src/index.css';
import { WebUiProvider, WebUiScope } from '../../src/shared/ui/WebUiProvider';
import { LocalDateRangePicker } from '../../src/shared/ui/dates/LocalDateRangePicker';
import type { DateRangeValue } from '../../src/shared/ui/dates/ranges';
import { VaspDateInput } from '../../src/shared/ui/calendar';
import { DataTableV9, QxaiStatusPill, type V9Column } from '../../src/shared/ui/tables/DataTableV9';
import { rupees } from '../../src/shared/lib/format';
import { pageTotal } from '../../src/shared/ui/tables/v9rules';

interface Invoice {
  id: number;
  no: string;
  party: string;
  amount: number;
  status: string;
}
const PARTIES = ['Acme Traders', 'Bharat Steel', 'Chola Textiles', 'Deccan Foods', 'Everest Pharma', 'Fortune Agro'];
const STATUS = ['paid', 'sent', 'draft', 'overdue'];
const ROWS: Invoice[] = Array.from({ length: 1000 }, (_, i) => ({
  id: i + 1,
  no: `INV-${String(i + 1).padStart(4, '0')}`,
  party: PARTIES[(i * 7) % PARTIES.length],
  amount: ((i * 7919) % 100000) + 0.5,
  status: STATUS[i % STATUS.length],
}));
const COLUMNS: V9Column<Invoice>[] = [
  { key: 'no', header: 'Number', locked: true },
  { key: 'party', header: 'Party' },
  { key: 'amount', header: 'Amount', align: 'right', render: (r) => rupees(r.amount) },
  {
    key: 'status',
    header: 'Status',
    render: (r) => (
      <QxaiStatusPill tone={{ paid: 'green', sent: 'blue', draft: 'gray', overdue: 'red' }[r.status]}>{r.status}</QxaiStatusPill>
    ),
  },
];

declare global {
  interface Window {
    __tableRendered?: number;
    __renderStart?: number;
  }
}

function Table() {
  useLayoutEffect(() => {
    requestAnimationFrame(() => (window.__tableRendered = performance.now() - (window.__renderStart ?? 0)));
  }, []);
  return (
    <DataTableV9
      rows={ROWS}
      columns={COLUMNS}
      tableKey="harness-invoices"
      noun={{ singular: 'invoice', plural: 'invoices' }}
      getRowId={(r) => r.id}
      searchKeys={['no', 'party']}
      defaultSort="no"
    />
  );
}

// A wide ledger: number frozen left, amount frozen right, grouped by party, with a page total.
const LEDGER_COLUMNS: V9Column<Invoice>[] = [
  { key: 'no', header: 'Number', locked: true, pin: 'left', width: 120 },
  { key: 'party', header: 'Party', width: 220 },
  { key: 'status', header: 'Status', width: 160 },
  { key: 'narration', header: 'Narration', width: 420, render: (r) => `Sales to ${r.party}` },
  {
    key: 'amount',
    header: 'Amount',
    align: 'right',
    pin: 'right',
    width: 160,
    render: (r) => rupees(r.amount),
    total: (rs) => rupees(pageTotal(rs, (r) => r.amount) ?? 0),
  },
];

function Ledger() {
  const [width, setWidth] = useState(1100);
  return (
    <section aria-label="Ledger">
      <label>
        Ledger width <input aria-label="Ledger width" type="number" value={width} onChange={(e) => setWidth(Number(e.target.value))} />
      </label>
      <div style={{ width }}>
        <DataTableV9
          rows={ROWS.slice(0, 40)}
          columns={LEDGER_COLUMNS}
          tableKey="harness-ledger"
          noun={{ singular: 'entry', plural: 'entries' }}
          getRowId={(r) => r.id}
          searchKeys={['no', 'party']}
          selectable
          groupBy={{ of: (r) => r.party }}
          renderExpanded={(r) => `Lines of ${r.no}`}
        />
      </div>
    </section>
  );
}

function Harness() {
  const [range, setRange] = useState<DateRangeValue | null>(null);
  const [label, setLabel] = useState('This Financial Year');
  const [day, setDay] = useState('');
  const [show, setShow] = useState(false);
  const [ledger, setLedger] = useState(false);
  return (
    <WebUiScope>
      <div style={{ padding: 16, display: 'flex', flexDirection: 'column', gap: 16 }}>
        <div style={{ display: 'flex', gap: 16, alignItems: 'center' }}>
          <LocalDateRangePicker value={range} onChange={setRange} label={label} onLabelChange={setLabel} variant="filter" />
          <output data-testid="range">{range ? `${range.startDate.toDateString()} – ${range.endDate.toDateString()}` : 'All time'}</output>
          <div style={{ width: 220 }}>
            <VaspDateInput label="Voucher date" value={day} onChange={setDay} />
          </div>
          <output data-testid="day">{day}</output>
          <button
            onClick={() => {
              window.__renderStart = performance.now();
              setShow(true);
            }}
          >
            Show table
          </button>
          <button onClick={() => setLedger(true)}>Show ledger</button>
        </div>
        {ledger && <Ledger />}
        {show && <Table />}
      </div>
    </WebUiScope>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <WebUiProvider>
      <Harness />
    </WebUiProvider>
  </StrictMode>,
);
