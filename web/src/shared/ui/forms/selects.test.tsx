import { expect, test, vi } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { formatPhoneWithCode, isPhoneComplete, MultiSelectFiltersField, TableSearchField } from './selects';

test.each([
  ['98765 43210', '91', true],
  ['987654321', '91', false],
  ['501234567', '971', true],
  ['12345', '999', false],
  ['123456', '999', true],
])('isPhoneComplete(%s, +%s) = %s', (n, c, out) => expect(isPhoneComplete(n, c)).toBe(out));

test.each([
  ['919876543210', '91', '+91 9876543210'],
  ['9876543210', '91', '+91 9876543210'],
  ['', '91', ''],
  ['12345', null, '12345'],
])('formatPhoneWithCode(%s, %s) = %s', (s, c, out) => expect(formatPhoneWithCode(s, c)).toBe(out));

test('table search clear replays an empty change and keeps the caret in the box', () => {
  const change = vi.fn();
  function T() {
    const [v, setV] = useState('acme');
    return (
      <TableSearchField
        value={v}
        onChange={(x) => {
          change(x);
          setV(x);
        }}
      />
    );
  }
  render(<T />);
  fireEvent.click(screen.getByRole('button', { name: 'Clear search' }));
  expect(change).toHaveBeenCalledWith('');
  expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'Search' }));
});

test('multi-select filter: search, Select All over the shown options, empty list words', () => {
  function T() {
    const [v, setV] = useState<string[]>([]);
    return (
      <>
        <MultiSelectFiltersField
          label="Party"
          value={v}
          onChange={setV}
          options={[
            { value: 'a', label: 'Acme', count: 4 },
            { value: 'b', label: 'Beta' },
            { value: 'c', label: 'Acorn' },
          ]}
        />
        <output data-testid="v">{v.join(',')}</output>
      </>
    );
  }
  render(<T />);
  fireEvent.click(screen.getByRole('button', { name: /Party/ }));
  fireEvent.change(screen.getByRole('textbox', { name: 'Search options' }), { target: { value: 'ac' } });
  fireEvent.click(within(screen.getByRole('group', { name: 'Party' })).getByRole('checkbox', { name: 'Select All' }));
  expect(screen.getByTestId('v').textContent).toBe('a,c');
  fireEvent.change(screen.getByRole('textbox', { name: 'Search options' }), { target: { value: 'zz' } });
  expect(screen.getByText('No filters options')).toBeTruthy();
});
