// Calls into a start-up loader the page's HTML may install. This page installs none, so every
// call does nothing; `brandPhase` keeps brand animations in step with each other.
export const bootMark = (_name: string): void => {};
export const bootHold =
  (_reason?: string): (() => void) =>
  () => {};
export const bootSettle = (): void => {};
export const isBootActive = (): boolean => false;
export const bootFatal = (_message: string): void => {};

/** The current position in a loop of `loopMs`, as a negative animation delay. */
export function brandPhase(loopMs: number): string {
  return `-${Math.round(performance.now() % loopMs)}ms`;
}
