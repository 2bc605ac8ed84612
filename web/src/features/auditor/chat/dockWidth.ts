// The file auditor dock's width: remembered per computer, never so wide that less than 520
// pixels remain for the file beside it.
export const DOCK_MIN = 320;
export const DOCK_MAX = 760;
export const DOCK_FILE_ROOM = 520;
export const DOCK_STEP = 24;
/** Below this window width the panel opens in a drawer instead of the dock. */
export const DOCK_FROM_WIDTH = 900;
export const DOCK_DRAWER_WIDTH = 480;
export const DOCK_WIDTH_KEY = 'qx.auditor.dock-width';

/** The widest dock a room of width `room` (the window less rightInset) allows. */
export const widestDock = (room: number): number => Math.max(DOCK_MIN, Math.min(DOCK_MAX, room - DOCK_FILE_ROOM));

export const clampDock = (width: number, room: number): number => Math.round(Math.min(widestDock(room), Math.max(DOCK_MIN, width)));

export const defaultDock = (windowWidth: number): number => (windowWidth >= 1200 ? 440 : 360);

/** The divider's keys: the arrow pointing away from the dock widens it. */
export function dockKey(key: string, width: number, room: number, side: 'left' | 'right'): number | 'reset' | null {
  const away = side === 'right' ? 'ArrowLeft' : 'ArrowRight';
  const toward = side === 'right' ? 'ArrowRight' : 'ArrowLeft';
  if (key === away) return clampDock(width + DOCK_STEP, room);
  if (key === toward) return clampDock(width - DOCK_STEP, room);
  if (key === 'Home') return widestDock(room);
  if (key === 'End') return DOCK_MIN;
  if (key === 'Enter') return 'reset';
  return null;
}

export function savedDockWidth(): number | null {
  try {
    const v = Number(localStorage.getItem(DOCK_WIDTH_KEY));
    return Number.isFinite(v) && v > 0 ? Math.round(v) : null;
  } catch {
    return null; // a blocked storage only means the width is not remembered
  }
}

export function saveDockWidth(width: number | null): void {
  try {
    if (width == null) localStorage.removeItem(DOCK_WIDTH_KEY);
    else localStorage.setItem(DOCK_WIDTH_KEY, String(Math.round(width)));
  } catch {
    // not remembered
  }
}
