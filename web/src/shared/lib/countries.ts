// Country and state lists from the public countries service; the forms work with empty lists
// when it cannot be reached.
import { useEffect, useState } from 'react';
import { COUNTRIES_API_URL } from '../config/settings';

export interface CountryOption {
  name: string;
  dialCode: string; // digits only
}
export interface StateOption {
  name: string;
  code: string;
}

let base = COUNTRIES_API_URL;
let countries: Promise<CountryOption[]> | null = null;
let dialCodes = new Map<string, string>();
const states = new Map<string, Promise<StateOption[]>>();
let statesAbort: AbortController | null = null;

/** Points the lists at another service address (a setting) and forgets what was cached. */
export function setCountriesApiUrl(url: string): void {
  base = url.replace(/\/+$/, '');
  countries = null;
  dialCodes = new Map();
  states.clear();
}

export function loadCountries(): Promise<CountryOption[]> {
  if (!countries) {
    countries = fetch(`${base}/countries/codes`)
      .then((r) => {
        if (!r.ok) throw new Error(`countries service: ${r.status}`);
        return r.json();
      })
      .then((j: { data?: Array<{ name?: string; dial_code?: string }> }) => {
        const list = (Array.isArray(j?.data) ? j.data : [])
          .filter((c) => typeof c.name === 'string')
          .map((c) => ({ name: c.name as string, dialCode: String(c.dial_code ?? '').replace(/\D/g, '') }))
          .sort((a, b) => a.name.localeCompare(b.name));
        dialCodes = new Map(list.map((c) => [c.name.toLowerCase(), c.dialCode]));
        return list;
      })
      .catch(() => {
        countries = null; // a later caller may try again
        return [];
      });
  }
  return countries;
}

/** The states of a country, cached per country; a newer request cancels the older one. */
export function loadStates(country: string): Promise<StateOption[]> {
  const key = country.trim().toLowerCase();
  if (!key) return Promise.resolve([]);
  const hit = states.get(key);
  if (hit) return hit;
  statesAbort?.abort();
  const ctl = new AbortController();
  statesAbort = ctl;
  const p = fetch(`${base}/countries/states`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ country }),
    signal: ctl.signal,
  })
    .then((r) => {
      if (!r.ok) throw new Error(`countries service: ${r.status}`);
      return r.json();
    })
    .then((j: { data?: { states?: Array<{ name?: string; state_code?: string }> } }) =>
      (j?.data?.states ?? [])
        .filter((s) => typeof s.name === 'string')
        .map((s) => ({ name: s.name as string, code: String(s.state_code ?? '') })),
    )
    .catch(() => {
      // A failure (or a cancelled request) gives an empty list now and is not remembered.
      if (states.get(key) === p) states.delete(key);
      return [] as StateOption[];
    });
  states.set(key, p);
  return p;
}

export function getCountryDialCode(country?: string | null): string {
  const c = (country ?? '').trim().toLowerCase();
  return (c && dialCodes.get(c)) || '91';
}

/** The longest known dial code that a number starts with. */
export function findDialCode(digits: string): string | null {
  const d = digits.replace(/\D/g, '');
  let best: string | null = null;
  for (const code of dialCodes.values()) if (code && d.startsWith(code) && (!best || code.length > best.length)) best = code;
  return best;
}

export function useCountries() {
  const [list, setList] = useState<CountryOption[]>([]);
  const [loading, setLoading] = useState(true);
  useEffect(() => {
    let alive = true;
    void loadCountries().then((l) => {
      if (!alive) return;
      setList(l);
      setLoading(false);
    });
    return () => {
      alive = false;
    };
  }, []);
  return { options: list.map((c) => ({ value: c.name, label: c.name })), loading };
}

export function useStates(country?: string | null) {
  const [list, setList] = useState<StateOption[]>([]);
  const [loading, setLoading] = useState(false);
  useEffect(() => {
    let alive = true;
    setLoading(true);
    void loadStates(country ?? '').then((l) => {
      if (!alive) return;
      setList(l);
      setLoading(false);
    });
    return () => {
      alive = false;
    };
  }, [country]);
  return { options: list.map((s) => ({ value: s.name, label: s.name })), loading };
}
