let installed = false;

/** Writes uncaught errors and unhandled rejections to the console; the page keeps running. */
export function installErrorReporting(): void {
  if (installed) return;
  installed = true;
  window.addEventListener('error', (e) => console.error('[uncaught]', e.error ?? e.message));
  window.addEventListener('unhandledrejection', (e) => console.error('[unhandled rejection]', e.reason));
}

export function breadcrumb(message: string, data?: Record<string, unknown>): void {
  console.debug('[breadcrumb]', message, data ?? {});
}
