import { expect, test, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
import { Dialog, Drawer } from './overlays';

function Root({ children }: { children: React.ReactNode }) {
  return (
    <div id="root">
      <header data-shell="topbar" />
      <p>page text</p>
      <div data-drawer-keep="">kept area</div>
      {children}
      <footer data-shell="statusbar" />
    </div>
  );
}

test('a page-interactive drawer keeps the page usable, closes on a press in the page but not in kept areas', () => {
  const onClose = vi.fn();
  render(
    <Drawer open onClose={onClose} title="Voucher" pageInteractive dismissOnOutside>
      body
    </Drawer>,
    { wrapper: Root },
  );
  expect(document.getElementById('root')!.hasAttribute('inert')).toBe(false);
  expect(document.body.style.overflow).not.toBe('hidden');
  fireEvent.mouseDown(screen.getByText('kept area'));
  fireEvent.mouseDown(screen.getByText('body'));
  expect(onClose).not.toHaveBeenCalled();
  fireEvent.mouseDown(screen.getByText('page text'));
  expect(onClose).toHaveBeenCalledTimes(1);
});

test('a dialog opened from a page-interactive drawer comes on top of it', () => {
  render(
    <>
      <Drawer open onClose={() => {}} title="Panel" pageInteractive>
        panel
      </Drawer>
      <Dialog open onClose={() => {}} title="Confirm">
        sure?
      </Dialog>
    </>,
    { wrapper: Root },
  );
  const z = (name: string) => Number(screen.getByRole('dialog', { name }).closest<HTMLElement>('[data-overlay-layer]')!.style.zIndex);
  expect(z('Panel')).toBe(1300);
  expect(z('Confirm')).toBeGreaterThan(z('Panel'));
});

test('a page-interactive drawer under a dialog is inert until the dialog closes', () => {
  const layer = () => document.querySelector<HTMLElement>('[aria-label="Panel"]')!.closest<HTMLElement>('[data-overlay-layer]')!;
  const both = (asking: boolean) => (
    <>
      <Drawer open onClose={() => {}} title="Panel" pageInteractive>
        <button type="button">Edit</button>
      </Drawer>
      <Dialog open={asking} onClose={() => {}} title="Confirm">
        sure?
      </Dialog>
    </>
  );
  const { rerender } = render(both(false), { wrapper: Root });
  expect(layer().hasAttribute('inert')).toBe(false);
  rerender(both(true));
  expect(layer().hasAttribute('inert')).toBe(true);
  expect(document.querySelector('[aria-label="Confirm"]')!.closest('[inert]')).toBeNull();
  rerender(both(false));
  expect(layer().hasAttribute('inert')).toBe(false);
});

test('keepShellVisible stops short of the top bar and the status bar', () => {
  const rect = (top: number, bottom: number) =>
    ({ top, bottom, left: 0, right: 0, width: 0, height: bottom - top, x: 0, y: top, toJSON() {} }) as DOMRect;
  render(
    <Drawer open onClose={() => {}} title="Kept" keepShellVisible>
      x
    </Drawer>,
    { wrapper: Root },
  );
  const top = document.querySelector<HTMLElement>('[data-shell="topbar"]')!;
  const bar = document.querySelector<HTMLElement>('[data-shell="statusbar"]')!;
  top.getBoundingClientRect = () => rect(0, 52.4);
  bar.getBoundingClientRect = () => rect(window.innerHeight - 28, window.innerHeight);
  fireEvent(window, new Event('resize'));
  const layer = screen.getByRole('dialog', { name: 'Kept' }).closest<HTMLElement>('[data-overlay-layer]')!;
  expect([layer.style.top, layer.style.bottom]).toEqual(['52px', '28px']);
});
