// The switch "Post to Tally automatically", per cloud company on this computer: the web view's
// local storage holds "off" under the company's key, no entry meaning on. A storage that cannot
// be read reads as off, so a setting nobody can see never posts by itself. A choice made while
// the app runs is also kept in memory, and that one wins, so it holds for the run even when the
// storage cannot be written.
import { useSyncExternalStore } from 'react';
import { resetsWithUser } from '../../../shared/lib/userChange';
import { create } from 'zustand';

export const autoPostKey = (company: number) => `qx.autoPostTally.v1.${company}`;

/** The stored switch: true on (no entry), false off ("off"), none when the storage fails. */
export function readAutoPost(company: number): boolean | null {
  try {
    return window.localStorage.getItem(autoPostKey(company)) !== 'off';
  } catch {
    return null;
  }
}

/** Stores the switch; false when the storage could not be written. */
export function writeAutoPost(company: number, on: boolean): boolean {
  try {
    if (on) window.localStorage.removeItem(autoPostKey(company));
    else window.localStorage.setItem(autoPostKey(company), 'off');
    return true;
  } catch {
    return false;
  }
}

const chosen = resetsWithUser(create<{ byCompany: Record<number, boolean> }>()(() => ({ byCompany: {} })));

/** Whether the company's switch is on; with no company it is off. */
export function autoPostOn(company: number | null): boolean {
  if (company == null) return false;
  const mine = chosen.getState().byCompany[company];
  if (mine !== undefined) return mine;
  return readAutoPost(company) === true;
}

export function setAutoPostOn(company: number, on: boolean): void {
  writeAutoPost(company, on);
  chosen.setState((s) => ({ byCompany: { ...s.byCompany, [company]: on } }));
}

/** The switch of a company for a screen, and its setter. */
export function useAutoPostSwitch(company: number | null): [boolean, (on: boolean) => void] {
  const on = useSyncExternalStore(chosen.subscribe, () => autoPostOn(company));
  return [on, (v: boolean) => company != null && setAutoPostOn(company, v)];
}
