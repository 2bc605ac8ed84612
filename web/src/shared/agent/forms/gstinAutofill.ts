// The GSTIN lookup of the vendor and client draft forms: once a complete, valid GSTIN is typed,
// the registration's name, PAN and address fill the fields the user has not typed in. A failed
// lookup is only a warning; the details can always be typed by hand.
import { useEffect, useRef, useState } from 'react';
import { ipc, type GstinAutofill } from '../../lib/commands';
import { GSTIN_PATTERN } from '../../lib/gst';
import { describeError } from '../../lib/ipc';
import type { Doc } from '../draftModel';
import { checkCharacterFails, normalGstin } from '../draftChecks';

export const LOOKING_UP = 'Looking up the GSTIN…';
export const LOOKUP_UNAVAILABLE = 'GSTIN lookup is temporarily unavailable. Enter the details manually to continue.';
export const LOOKUP_FAILED = 'We couldn’t auto-verify this GSTIN. You can enter the details manually and continue.';

/** A GSTIN worth looking up: the regular form whose check character is right. */
export function lookupQualifies(value: unknown): boolean {
  const g = normalGstin(value);
  return g.length === 15 && GSTIN_PATTERN.test(g) && !checkCharacterFails(g);
}

/** The registered address as address, city and PIN: a trailing six-digit number is the PIN; the
 *  rest is split at commas; a last part naming the state, with at least three parts, has the city
 *  before it; otherwise a last part naming the state is dropped and there is no city. */
export function splitRegisteredAddress(
  address: string | null | undefined,
  state: string | null | undefined,
): { address_1: string; city: string; postal_code: string } {
  let rest = String(address ?? '').trim();
  let postal_code = '';
  // Six digits and no more: a longer trailing number is not a PIN.
  const pin = /(?:^|\D)(\d{6})\s*$/.exec(rest);
  if (pin) {
    postal_code = pin[1];
    rest = rest.slice(0, pin.index + pin[0].indexOf(pin[1])).replace(/[\s,-]+$/, '');
  }
  const parts = rest
    .split(',')
    .map((p) => p.trim())
    .filter(Boolean);
  const stateName = String(state ?? '')
    .trim()
    .toLowerCase();
  const lastIsState = parts.length > 0 && stateName !== '' && parts[parts.length - 1].toLowerCase() === stateName;
  if (lastIsState && parts.length >= 3) {
    return { address_1: parts.slice(0, -2).join(', '), city: parts[parts.length - 2], postal_code };
  }
  const kept = lastIsState ? parts.slice(0, -1) : parts;
  return { address_1: kept.join(', '), city: '', postal_code };
}

const shown = (v: unknown) => (v === null || v === undefined ? '' : String(v));

/** What the answer fills: a field only when it is empty on screen or still as the server holds
 *  it (the user has not typed in it), and only when the value differs. */
export function autofillChanges(doc: Doc, saved: Doc, answer: GstinAutofill, party: 'vendor' | 'client'): Doc {
  const name = answer.legal_name?.trim() || answer.trade_name?.trim() || '';
  const addr = splitRegisteredAddress(answer.registered_address, answer.state_name);
  const wanted: Doc = {
    [party === 'vendor' ? 'name' : 'client_name']: name,
    ...(party === 'client' ? { legal_name: answer.legal_name?.trim() ?? '', trade_name: answer.trade_name?.trim() ?? '' } : {}),
    pan: (answer.pan ?? '').trim().toUpperCase(),
    address_1: addr.address_1,
    city: addr.city,
    state: answer.state_name?.trim() ?? '',
    postal_code: addr.postal_code,
    country: 'India',
  };
  const out: Doc = {};
  for (const [k, v] of Object.entries(wanted)) {
    if (!v) continue;
    const now = shown(doc[k]);
    const untouched = now.trim() === '' || now === shown(saved[k]);
    if (untouched && now !== v) out[k] = v;
  }
  return out;
}

export function lookupWarning(error: unknown): string {
  const e = error as { detail?: unknown; type?: unknown };
  const t = [describeError(error).message, e?.detail, e?.type]
    .filter((x) => typeof x === 'string')
    .join(' ')
    .toLowerCase();
  return /unavailable|timeout|timed out|network/.test(t) ? LOOKUP_UNAVAILABLE : LOOKUP_FAILED;
}

/** Looks a qualifying GSTIN up once: the GSTIN of the last answered lookup is not asked again, a
 *  newer lookup makes an older answer be ignored, and a GSTIN that stops qualifying drops the
 *  lookup in flight. */
export function useGstinAutofill(gstin: string | null, onAnswer: (answer: GstinAutofill) => void) {
  const [state, setState] = useState<{ looking: boolean; warning: string | null }>({ looking: false, warning: null });
  const answered = useRef<string | null>(null);
  const latest = useRef(onAnswer);
  latest.current = onAnswer;
  useEffect(() => {
    if (!gstin) {
      setState({ looking: false, warning: null });
      return;
    }
    if (answered.current === gstin) return;
    let current = true;
    setState({ looking: true, warning: null });
    ipc
      .onboardingLookupGstin(gstin)
      .then((answer) => {
        if (!current) return;
        answered.current = gstin;
        setState({ looking: false, warning: null });
        latest.current(answer);
      })
      .catch((e: unknown) => current && setState({ looking: false, warning: lookupWarning(e) }));
    return () => {
      current = false;
    };
  }, [gstin]);
  return state;
}
