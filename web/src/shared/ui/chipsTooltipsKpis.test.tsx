import { expect, test } from 'vitest';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { PaidStatusChip, splitKpiFigure, KpiStrip, QxaiBasicTooltip } from './chipsTooltipsKpis';

test.each([
  ['−₹12.45 L', { sign: '−', prefix: '₹', number: '12.45', unit: 'L' }],
  ['₹45,000', { sign: '', prefix: '₹', number: '45,000', unit: '' }],
  ['12%', { sign: '', prefix: '', number: '12', unit: '%' }],
  ['3.5×', { sign: '', prefix: '', number: '3.5', unit: '×' }],
  ['$2.5 M', { sign: '', prefix: '$', number: '2.5', unit: 'M' }],
  ['n/a', null],
])('splitKpiFigure(%s)', (t, out) => expect(splitKpiFigure(t)).toEqual(out));

test.each([
  [{ status: 'draft', overdue_days: 3 }, 'Draft', 'gray'],
  [{ status: 'paid' }, 'PAID', 'green'],
  [{ status: 'sent', overdue_days: 4 }, 'OVERDUE BY 4 DAYS', 'red'],
  [{ status: 'sent', e_invoice_status: 'cancelled' }, 'CANCELLED', 'red'],
  [{ status: 'unpaid' }, 'UNPAID', 'red'],
])('PaidStatusChip %#', (s, label, tone) => {
  const { container } = render(<PaidStatusChip {...s} />);
  expect(screen.getByText(label)).toBeTruthy();
  expect(container.querySelector('[data-tone]')?.getAttribute('data-tone')).toBe(tone);
});

test('KPI strip compacts money and keeps the exact figure for hover', async () => {
  const { container } = render(<KpiStrip items={[{ key: 'receivable', label: 'Receivable', amount: 1_245_000, tone: 'danger' }]} />);
  expect(container.textContent).toContain('₹12.45L');
  fireEvent.mouseOver(screen.getByText('L').parentElement!);
  expect((await screen.findByRole('tooltip')).textContent).toBe('₹12,45,000.00');
});

test.each([
  ['closeOnClick', { closeOnClick: true }, (b: HTMLElement) => fireEvent.click(b)],
  ['closeOnScroll', { closeOnScroll: true }, () => fireEvent.scroll(window)],
])('QxaiBasicTooltip %s closes it until the pointer leaves', async (_name, options, close) => {
  let clicks = 0;
  render(
    <QxaiBasicTooltip title="Ledger help" {...options}>
      <button onClick={() => clicks++}>Ledger</button>
    </QxaiBasicTooltip>,
  );
  const button = screen.getByRole('button', { name: 'Ledger' });
  fireEvent.mouseOver(button);
  await screen.findByRole('tooltip');
  act(() => close(button));
  await waitFor(() => expect(screen.queryByRole('tooltip')).toBeNull());
  fireEvent.mouseOver(button); // still under the pointer: stays closed
  await act(() => new Promise((r) => setTimeout(r, 150)));
  expect(screen.queryByRole('tooltip')).toBeNull();
  fireEvent.mouseLeave(button);
  fireEvent.mouseOver(button);
  await screen.findByRole('tooltip');
  if ('closeOnClick' in options) expect(clicks).toBe(1); // the trigger's own click still runs
});

test('QxaiBasicTooltip without the options stays open on a click and a scroll', async () => {
  render(
    <QxaiBasicTooltip title="Ledger help">
      <button>Ledger</button>
    </QxaiBasicTooltip>,
  );
  const button = screen.getByRole('button', { name: 'Ledger' });
  fireEvent.mouseOver(button);
  await screen.findByRole('tooltip');
  fireEvent.click(button);
  fireEvent.scroll(window);
  await act(() => new Promise((r) => setTimeout(r, 150)));
  expect(screen.queryByRole('tooltip')).not.toBeNull();
});
