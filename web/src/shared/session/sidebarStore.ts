// The side rail's open state: the user's own choice is remembered; otherwise the panel opens on
// windows at least 1440 px wide. Full-screen screens hold it collapsed while they are shown.
import { useEffect } from 'react';
import { create } from 'zustand';

const KEY = 'qx.sidebar.open';
export const SIDEBAR_WIDE_PX = 1440;
/** The side rail's width, and the panel's beside it when open: what a wide drawer leaves free. */
export const SIDEBAR_RAIL_PX = 105;
export const SIDEBAR_PANEL_PX = 224;

function remembered(): boolean | null {
  try {
    const v = window.localStorage.getItem(KEY);
    return v === 'open' ? true : v === 'closed' ? false : null;
  } catch {
    return null;
  }
}

const wideWindow = () => window.innerWidth >= SIDEBAR_WIDE_PX;

interface SidebarState {
  open: boolean;
  manual: boolean;
  takeovers: number;
  beforeTakeover: boolean;
  setOpen(open: boolean): void;
  toggle(): void;
  syncToWindow(): void;
}

/** The state a window starts with. */
export function sidebarStart(): Pick<SidebarState, 'open' | 'manual' | 'takeovers' | 'beforeTakeover'> {
  const r = remembered();
  return { open: r ?? wideWindow(), manual: r !== null, takeovers: 0, beforeTakeover: false };
}

export const useSidebar = create<SidebarState>()((set, get) => ({
  ...sidebarStart(),
  setOpen: (open) => set({ open }),
  toggle: () => {
    const open = !get().open;
    try {
      window.localStorage.setItem(KEY, open ? 'open' : 'closed');
    } catch {
      // a storage that refuses keeps the choice for this run only
    }
    set({ open, manual: true });
  },
  syncToWindow: () => {
    const s = get();
    if (s.manual || s.takeovers > 0) return;
    const open = wideWindow();
    if (open !== s.open) set({ open });
  },
}));

/** While the calling screen is shown the panel is collapsed; when the last such screen goes, the
 *  state from before comes back, unless the user expanded the panel meanwhile. */
export function useCollapsedSidebar(active = true): void {
  useEffect(() => {
    if (!active) return;
    const s = useSidebar.getState();
    useSidebar.setState(
      s.takeovers === 0 ? { takeovers: 1, beforeTakeover: s.open, open: false } : { takeovers: s.takeovers + 1, open: false },
    );
    return () => {
      const now = useSidebar.getState();
      const takeovers = Math.max(0, now.takeovers - 1);
      useSidebar.setState(takeovers === 0 && !now.open ? { takeovers, open: now.beforeTakeover } : { takeovers });
    };
  }, [active]);
}

/** How much of the window's width the side rail takes now. */
export function useSidebarWidth(): number {
  const open = useSidebar((s) => s.open);
  return open ? SIDEBAR_RAIL_PX + SIDEBAR_PANEL_PX : SIDEBAR_RAIL_PX;
}
