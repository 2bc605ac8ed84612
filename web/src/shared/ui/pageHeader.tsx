// The header of a workspace page: its title, an optional line under it, and the page's actions on
// the right.
import type { ReactNode } from 'react';

export function PageHeader({ title, sub, children }: { title: string; sub?: ReactNode; children?: ReactNode }) {
  return (
    <header className="mb-4 flex flex-wrap items-start justify-between gap-3">
      <div>
        <h1 className="text-title-lg font-bold text-qx-navy">{title}</h1>
        {sub && (
          <div className="text-body-sm text-ink-muted" data-testid="page-sub">
            {sub}
          </div>
        )}
      </div>
      <div className="flex items-center gap-2">{children}</div>
    </header>
  );
}
