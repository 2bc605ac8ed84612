// The split between the review's panes: the original file's share of the width, in per cent.
export const SPLIT = { start: 38, min: 20, max: 75, step: 2 } as const;

const clamp = (v: number) => Math.min(SPLIT.max, Math.max(SPLIT.min, v));

/** The share after a key on the focused divider; null for a key that does not move it. */
export function nextShare(share: number, key: string): number | null {
  switch (key) {
    case 'ArrowLeft':
    case 'ArrowDown':
      return clamp(share - SPLIT.step);
    case 'ArrowRight':
    case 'ArrowUp':
      return clamp(share + SPLIT.step);
    case 'Home':
      return SPLIT.min;
    case 'End':
      return SPLIT.max;
    default:
      return null;
  }
}

/** The share for a pointer at x within a container from left to left + width. */
export const shareAt = (x: number, left: number, width: number) => (width > 0 ? clamp(((x - left) / width) * 100) : SPLIT.start);
