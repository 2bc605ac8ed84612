import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { act, render, screen, renderHook } from '@testing-library/react';
import { useLoadingPhase, BrandLoader, LoadingScope, Datum, LoadErrorState } from './loading';
import { ChecklistStarter } from './starters';
import {
  InlineToastHost,
  runToastCallback,
  setToastCallbackCompanySource,
  showStat,
  toastCallback,
  forgetToastCallbacks,
} from './inlineFeedback';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function phases(replyAt: number, until: number) {
  const { result, rerender } = renderHook(({ loading }) => useLoadingPhase(loading), { initialProps: { loading: true } });
  const seen: Array<[number, string]> = [];
  for (let t = 0; t <= until; t += 10) {
    if (t === replyAt) rerender({ loading: false });
    if (seen.length === 0 || seen[seen.length - 1][1] !== result.current) seen.push([t, result.current]);
    act(() => vi.advanceTimersByTime(10));
  }
  return seen;
}

describe('loading-time policy', () => {
  test.each([
    [
      'a reply after 100 ms draws no placeholder',
      100,
      800,
      [
        [0, 'waiting'],
        [100, 'idle'],
      ],
    ],
    [
      'a reply after 200 ms shows the placeholder from 160 to 520 ms',
      200,
      800,
      [
        [0, 'waiting'],
        [160, 'shown'],
        [520, 'idle'],
      ],
    ],
    [
      'a reply after 700 ms hides at once',
      700,
      900,
      [
        [0, 'waiting'],
        [160, 'shown'],
        [700, 'idle'],
      ],
    ],
  ])('%s', (_n, replyAt, until, want) => expect(phases(replyAt, until)).toEqual(want));

  test('a long wait turns slow at 6 s and stalled at 20 s', () => {
    const { result } = renderHook(() => useLoadingPhase(true));
    act(() => vi.advanceTimersByTime(5999));
    expect(result.current).toBe('shown');
    act(() => vi.advanceTimersByTime(1));
    expect(result.current).toBe('slow');
    act(() => vi.advanceTimersByTime(14_000));
    expect(result.current).toBe('stalled');
  });

  test('BrandLoader words the slow and stalled waits and offers Reload', () => {
    render(<BrandLoader label="Loading invoices" />);
    expect(screen.queryByRole('status')).toBeNull();
    act(() => vi.advanceTimersByTime(160));
    expect(screen.getByText('Loading invoices')).toBeTruthy();
    act(() => vi.advanceTimersByTime(7000 - 160));
    expect(screen.getByText('Still working on it…')).toBeTruthy();
    act(() => vi.advanceTimersByTime(14_000));
    expect(screen.getByText('This is taking longer than it should.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Reload' })).toBeTruthy();
  });
});

test('a failed load names what failed with its error and a retry; offline it says so instead', () => {
  const retry = vi.fn();
  const { unmount } = render(
    <LoadErrorState what="statements" error={new Error('The server said no.')} onRetry={retry} retryLabel="Retry statements" />,
  );
  expect(screen.getByText("Couldn't load statements")).toBeTruthy();
  expect(screen.getByText('The server said no.')).toBeTruthy();
  screen.getByRole('button', { name: 'Retry statements' }).click();
  expect(retry).toHaveBeenCalledTimes(1);
  unmount();

  const online = vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
  render(<LoadErrorState what="statements" error={new Error('The server said no.')} compact />);
  expect(screen.getByRole('alert').textContent).toContain("You're offline");
  expect(screen.getByRole('alert').textContent).toContain('Check your connection. This will load as soon as you’re back online.');
  expect(screen.queryByText('The server said no.')).toBeNull();
  online.mockRestore();
});

test('an inline error toast with a 2000 ms auto-hide stays 6000 ms; info honours its time', () => {
  const { rerender } = render(<InlineToastHost message="Bad IFSC" severity="error" autoHideMs={2000} />);
  act(() => vi.advanceTimersByTime(5999));
  expect(screen.getByRole('alert')).toBeTruthy();
  act(() => vi.advanceTimersByTime(1));
  expect(screen.queryByRole('alert')).toBeNull();
  rerender(<InlineToastHost message="Saved" severity="info" autoHideMs={2000} />);
  act(() => vi.advanceTimersByTime(2000));
  expect(screen.queryByRole('status')).toBeNull();
});

test('toast callbacks run once, only under their company, newest 20 kept, forgotten by owner', () => {
  let company: number | null = 1;
  setToastCallbackCompanySource(() => company);
  const fn = vi.fn();
  const a = toastCallback(fn);
  expect(runToastCallback(a)).toBe(true);
  expect(runToastCallback(a)).toBe(false);
  const b = toastCallback(fn);
  company = 2;
  expect(runToastCallback(b)).toBe(false);
  const first = toastCallback(fn, { key: 'undo' });
  const second = toastCallback(fn, { key: 'undo', owner: 'page' });
  expect(runToastCallback(first)).toBe(false);
  const many = Array.from({ length: 20 }, () => toastCallback(fn));
  expect(runToastCallback(second)).toBe(false); // pushed out by the newest 20
  forgetToastCallbacks('nobody');
  const owned = toastCallback(fn, { owner: 'page' });
  forgetToastCallbacks('page');
  expect(runToastCallback(owned)).toBe(false);
  expect(runToastCallback(many[19])).toBe(true);
  expect(fn).toHaveBeenCalledTimes(2);
});

test.each([
  [0, '0'],
  [12, '12'],
  ['', '—'],
  ['  ', '—'],
  [{}, '—'],
  [Number.NaN, '—'],
  [null, '—'],
  ['5 items', '5 items'],
])('showStat(%o) = %s', (v, out) => expect(showStat(v)).toBe(out));

describe('loading scope', () => {
  function Page({ loading }: { loading: boolean }) {
    return (
      <LoadingScope loading={loading}>
        <h2>Bank accounts</h2>
        <p data-testid="value">
          <Datum shape="money">₹ 4,25,000.00</Datum>
        </p>
        <button>Add bank account</button>
      </LoadingScope>
    );
  }

  test('the layout stays; values are bones, hidden until 160 ms, shown at least 360 ms', () => {
    const { container, rerender } = render(<Page loading />);
    const bone = () => container.querySelector('.qx-bone');
    expect(screen.getByRole('heading', { name: 'Bank accounts' })).toBeTruthy();
    expect(screen.getByTestId('value').textContent).toBe('');
    expect((bone()!.parentElement as HTMLElement).style.visibility).toBe('hidden');
    expect(container.querySelector('[data-loading-scope]')?.getAttribute('data-loading-scope')).toBe('waiting');
    act(() => vi.advanceTimersByTime(160));
    expect((bone()!.parentElement as HTMLElement).style.visibility).toBe('visible');
    rerender(<Page loading={false} />);
    expect(bone()).not.toBeNull();
    act(() => vi.advanceTimersByTime(360));
    expect(screen.getByTestId('value').textContent).toBe('₹ 4,25,000.00');
    expect(container.querySelector('[data-loading-scope]')).toBeNull();
  });

  test('a checklist inside a loading scope keeps its frame and draws its steps as bones', () => {
    const steps = [
      { key: 'a', title: 'Add a bank account', state: 'current' as const, action: { label: 'Add account', onClick: () => {} } },
      { key: 'b', title: 'Upload a statement', state: 'locked' as const },
    ];
    render(
      <LoadingScope loading immediate>
        <ChecklistStarter scene="bank-reconciliation" headline="Set up reconciliation" steps={steps} />
      </LoadingScope>,
    );
    expect(screen.getByText('Set up reconciliation')).toBeTruthy();
    expect(screen.queryByText('Add a bank account')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Add account' })).toBeNull();
    // Marker, words and (where the step has one) its action, each a bone.
    const rows = [...screen.getByRole('list', { name: 'Setup steps' }).querySelectorAll('li')];
    expect(rows.map((li) => li.querySelectorAll('.qx-bone').length)).toEqual([3, 2]);
  });

  test("a checklist's step bones stay hidden for the scope's first 160 ms", () => {
    const steps = [{ key: 'a', title: 'Add a bank account', state: 'current' as const }];
    const { container } = render(
      <LoadingScope loading>
        <ChecklistStarter scene="bank-reconciliation" headline="Set up reconciliation" steps={steps} />
      </LoadingScope>,
    );
    const shown = () => [...container.querySelectorAll('.qx-bone')].map((b) => !b.closest('[style*="visibility: hidden"]'));
    expect(shown().length).toBeGreaterThan(0);
    expect(shown().every((v) => !v)).toBe(true);
    act(() => vi.advanceTimersByTime(160));
    expect(shown().every((v) => v)).toBe(true);
  });
});
