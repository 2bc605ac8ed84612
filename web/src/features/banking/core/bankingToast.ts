// The banking screens' messages: one at a time. A new one takes down the one on screen, so a
// progress line ("Adding 2 statements to your books.") never stays up beside the refusal that
// follows it. A message with nothing to say (a cancelled request's) shows nothing and leaves the
// one on screen up.
import { useToast, type ToastOptions, type ToastType } from '../../../shared/lib/toast';

let shown: number | null = null;

function show(type: ToastType, message: string, timing?: number | ToastOptions): number | null {
  if (!message) return null;
  const toasts = useToast.getState();
  if (shown != null) toasts.dismiss(shown);
  shown = toasts.push(type, message, timing);
  return shown;
}

export const bankingToast = {
  push: show,
  success: (message: string) => show('success', message),
  error: (message: string) => show('error', message),
  info: (message: string, ms?: number) => show('info', message, ms),
};
