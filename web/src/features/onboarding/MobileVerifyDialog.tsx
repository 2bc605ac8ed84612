// The mobile verification dialog: the cloud holds some steps back until the owner's number is
// proved with a code sent on WhatsApp. Opens on the number on record; verifies on the sixth digit.
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { ipc } from '../../shared/lib/commands';
import { Button } from '../../shared/ui/controls';
import { InlineAlert } from '../../shared/ui/feedback';
import { Dialog } from '../../shared/ui/overlays';
import { CODE_LENGTH, codeDigits } from '../../shared/session/signIn';
import { RESEND_AFTER_MS, failureText } from './signupSteps';
import { Field, INPUT } from '../../shared/ui/forms/accountFields';

export const SEND_FAILED_TEXT = 'Could not send the code. Please try again.';
export const CHECK_FAILED_TEXT = 'Invalid or expired code.';

export function MobileVerifyDialog({
  open,
  onClose,
  onVerified,
}: {
  open: boolean;
  onClose(): void;
  onVerified(phone: string | null): void;
}) {
  if (!open) return null;
  return <OpenMobileVerify onClose={onClose} onVerified={onVerified} />;
}

function OpenMobileVerify({ onClose, onVerified }: { onClose(): void; onVerified(phone: string | null): void }) {
  const [number, setNumber] = useState('');
  const [sentTo, setSentTo] = useState<string | null>(null);
  const [code, setCode] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [canResend, setCanResend] = useState(false);
  const resendTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const codeInput = useRef<HTMLInputElement | null>(null);

  useEffect(() => {
    let alive = true;
    // The number on record is only a starting point: without it the field stays empty.
    ipc.phoneVerificationShow().then(
      (v) => alive && v.phone_number && setNumber((n) => n || v.phone_number!),
      () => {},
    );
    return () => {
      alive = false;
      if (resendTimer.current) clearTimeout(resendTimer.current);
    };
  }, []);

  const send = async (e?: FormEvent) => {
    e?.preventDefault();
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      const v = await ipc.phoneVerificationSendCode(number);
      setSentTo(v.phone_number ?? number.trim());
      setCode('');
      setCanResend(false);
      if (resendTimer.current) clearTimeout(resendTimer.current);
      resendTimer.current = setTimeout(() => setCanResend(true), RESEND_AFTER_MS);
      setTimeout(() => codeInput.current?.focus(), 0);
    } catch (err) {
      setError(failureText(err, SEND_FAILED_TEXT));
    } finally {
      setBusy(false);
    }
  };

  const verify = async (digits: string) => {
    setBusy(true);
    setError(null);
    try {
      const v = await ipc.phoneVerificationVerify(digits);
      if (!v.verified) {
        setCode('');
        setError(CHECK_FAILED_TEXT);
        return;
      }
      onVerified(v.phone_number);
    } catch (err) {
      setCode('');
      setError(failureText(err, CHECK_FAILED_TEXT));
      setTimeout(() => codeInput.current?.focus(), 0);
    } finally {
      setBusy(false);
    }
  };

  const typed = (text: string) => {
    const digits = codeDigits(text);
    setCode(digits);
    if (digits.length === CODE_LENGTH && !busy) void verify(digits);
  };

  return (
    <Dialog open onClose={onClose} title="Verify your mobile number" size="sm" busy={busy}>
      <div className="flex flex-col gap-3 pb-3">
        {sentTo === null ? (
          <form noValidate onSubmit={send} className="flex flex-col gap-3" aria-label="Mobile number">
            <p className="text-body-sm text-ink-muted">We will send a 6-digit code to this number on WhatsApp.</p>
            <Field id="mobile-number" label="Mobile number (with country code)">
              <input
                id="mobile-number"
                type="tel"
                inputMode="tel"
                autoComplete="tel"
                autoFocus
                value={number}
                placeholder="919800000000"
                onChange={(e) => setNumber(e.target.value)}
                className={INPUT}
              />
            </Field>
            <InlineAlert message={error} compact />
            <Button type="submit" loading={busy}>
              Send code
            </Button>
          </form>
        ) : (
          <form
            noValidate
            className="flex flex-col gap-3"
            aria-label="Mobile code"
            onSubmit={(e) => {
              e.preventDefault();
              if (code.length === CODE_LENGTH && !busy) void verify(code);
            }}
          >
            <p className="text-body-sm text-ink-muted" role="status">
              We sent a code to {sentTo} on WhatsApp.
            </p>
            <Field id="mobile-code" label="Code">
              <input
                id="mobile-code"
                ref={codeInput}
                inputMode="numeric"
                autoComplete="one-time-code"
                value={code}
                disabled={busy}
                onChange={(e) => typed(e.target.value)}
                className={`${INPUT} tracking-[0.4em]`}
                placeholder="6-digit code"
              />
            </Field>
            <InlineAlert message={error} compact />
            <div className="flex justify-between text-body-sm">
              <button
                type="button"
                className="font-semibold text-qx-navy underline disabled:no-underline disabled:opacity-50"
                disabled={!canResend || busy}
                onClick={() => void send()}
              >
                Resend code
              </button>
              <button
                type="button"
                className="text-ink-muted underline"
                disabled={busy}
                onClick={() => {
                  setSentTo(null);
                  setError(null);
                  setCode('');
                }}
              >
                Change number
              </button>
            </div>
          </form>
        )}
      </div>
    </Dialog>
  );
}
