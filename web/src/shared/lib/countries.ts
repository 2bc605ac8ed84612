// Countries: the country and state lists of the public countries service (the forms work with
// empty lists when it cannot be reached), and the fixed country list the party forms ship with.
import { useEffect, useState } from 'react';
import { countries as isoCountries } from 'countries-list';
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

// The party forms' country list is fixed and ships with the program: the countries of the
// countries-list package (ISO 3166-1 names and alpha-2 codes, with calling codes), less the
// territories of another state, which the package lists beside them, and its user-assigned
// codes. What is left is the sovereign states: the UN's members, its two observer states and
// Taiwan.
const TERRITORIES = new Set(
  (
    'AI AQ AS AW AX BL BM BQ BV CC CK CW CX FK FO GF GG GI GL GP GS GU HK HM IM IO JE KY MF MO MP MQ ' +
    'MS NC NF NU PF PM PN PR RE SH SJ SX TC TF TK UM VG VI WF YT EH'
  ).split(' '),
);

export interface PartyCountry {
  name: string;
  iso: string;
  /** The international calling code, digits only ("91"). */
  dialCode: string;
}

export const PARTY_COUNTRIES: readonly PartyCountry[] = Object.entries(isoCountries)
  .filter(([iso, c]) => !c.partOf && !c.userAssigned && !TERRITORIES.has(iso))
  .map(([iso, c]) => ({ name: c.name, iso, dialCode: String(c.phone[0] ?? '') }))
  .sort((a, b) => a.name.localeCompare(b.name));

const partyByName = new Map(PARTY_COUNTRIES.map((c) => [c.name.toLowerCase(), c]));

/** The listed country of a name (trimmed, any case), or none. */
export const partyCountry = (name: unknown): PartyCountry | null =>
  partyByName.get(
    String(name ?? '')
      .trim()
      .toLowerCase(),
  ) ?? null;

/** The calling code of a listed country; India's ("91") for a blank or unknown one. */
export const partyDialCode = (country: unknown): string => partyCountry(country)?.dialCode || '91';

/** The longest calling code of the list that the digits start with. */
export function partyDialCodeOf(digits: string): string | null {
  let best: string | null = null;
  for (const c of PARTY_COUNTRIES)
    if (c.dialCode && digits.startsWith(c.dialCode) && (!best || c.dialCode.length > best.length)) best = c.dialCode;
  return best;
}
