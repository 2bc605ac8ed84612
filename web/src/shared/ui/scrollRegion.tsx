// A box that scrolls its content sideways (a wide table): a named region the keyboard reaches,
// so a person without a mouse can focus it and scroll it with the arrow keys.
import type { ReactNode, Ref, UIEventHandler } from 'react';
import { cn } from '../lib/cn';

export function ScrollRegion({
  label,
  className,
  ref,
  onScroll,
  children,
}: {
  label: string;
  className?: string;
  ref?: Ref<HTMLDivElement>;
  onScroll?: UIEventHandler<HTMLDivElement>;
  children: ReactNode;
}) {
  return (
    <div
      ref={ref}
      onScroll={onScroll}
      role="region"
      aria-label={label}
      tabIndex={0}
      className={cn('overflow-x-auto focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-qx-navy', className)}
    >
      {children}
    </div>
  );
}
