// Bank logos: the bank a name or an IFSC names, and its square mark. The marks are drawn here
// as tiles in each bank's colour with its short name; a bank not in the table shows initials.
import type { CSSProperties } from 'react';
import { bankKey, bankSlugOf, getBankInitials, getBankSymbol } from '../../../shared/lib/domain';

// A bank's tile: its colour and short name, by the bank code the kit's lookup gives.
const TILES: Record<string, [string, string]> = {
  hdfc: ['#004C8F', 'HDFC'], // HDFC Bank
  sbin: ['#22409A', 'SBI'], // State Bank of India
  icic: ['#AE282E', 'ICI'], // ICICI Bank
  utib: ['#97144D', 'AXIS'], // Axis Bank
  kkbk: ['#ED1C24', 'KMB'], // Kotak Mahindra Bank
  yesb: ['#00518F', 'YES'], // Yes Bank
  indb: ['#8B1D41', 'IIB'], // IndusInd Bank
  punb: ['#A6192E', 'PNB'], // Punjab National Bank
  barb: ['#F26522', 'BOB'], // Bank of Baroda
  cnrb: ['#0091D5', 'CAN'], // Canara Bank
  ubin: ['#E31E24', 'UBI'], // Union Bank of India
  bkid: ['#F58220', 'BOI'], // Bank of India
  ioba: ['#1B4F9C', 'IOB'], // Indian Overseas Bank
  cbin: ['#D71920', 'CBI'], // Central Bank of India
  ucba: ['#0066B3', 'UCO'], // UCO Bank
  idib: ['#1F4E9E', 'IB'], // Indian Bank
  ibkl: ['#00836C', 'IDBI'], // IDBI Bank
  idfb: ['#9C1D26', 'IDFC'], // IDFC First Bank
  fdrl: ['#0F4C81', 'FED'], // Federal Bank
  sibl: ['#C8102E', 'SIB'], // South Indian Bank
  bdbl: ['#E1261C', 'BDN'], // Bandhan Bank
  kvbl: ['#1D6F42', 'KVB'], // Karur Vysya Bank
  karb: ['#8E2A7E', 'KBL'], // Karnataka Bank
  csbk: ['#00529B', 'CSB'], // CSB Bank
  ciub: ['#B5121B', 'CUB'], // City Union Bank
  dcbl: ['#003F7D', 'DCB'], // DCB Bank
  dlxb: ['#8A1538', 'DLB'], // Dhanlaxmi Bank
  jaka: ['#006A4E', 'J&K'], // Jammu & Kashmir Bank
  tmbl: ['#1B3F8B', 'TMB'], // Tamilnad Mercantile Bank
  ratn: ['#21409A', 'RBL'], // RBL Bank
  ntbl: ['#005BAA', 'NTB'], // Nainital Bank
  psib: ['#00843D', 'PSB'], // Punjab & Sind Bank
  mahb: ['#0D4DA1', 'BOM'], // Bank of Maharashtra
  aubl: ['#6D2077', 'AU'], // AU Small Finance Bank
  ujvn: ['#00A19A', 'UJV'], // Ujjivan Small Finance Bank
  airp: ['#E40000', 'AIR'], // Airtel Payments Bank
  jiop: ['#0F3CC9', 'JIO'], // Jio Payments Bank
  pytm: ['#00BAF2', 'PTM'], // Paytm Payments Bank
  scbl: ['#0072AA', 'SC'], // Standard Chartered Bank
};

/** A bank name as the kit keys it: "HDFC BANK LIMITED." and "hdfc bank" are one. */
export const bankNameKey = bankKey;

/** The logo key: by the name first (so the logo agrees with the name beside it), else by the IFSC. */
export function bankLogoKey(name: string | null | undefined, ifsc: string | null | undefined): string | null {
  const key = bankSlugOf(name, ifsc);
  return key && TILES[key] ? key : null;
}

/** Two letters for a bank without a mark: "CI" for Citibank, "NB" for New Bank, "?" for nothing. */
export function bankInitials(name: string | null | undefined, fallback?: string | null): string {
  return getBankInitials(name?.trim() || fallback?.trim() || '') || '?';
}

export function BankLogo({
  name,
  ifsc,
  fallback,
  size = 28,
}: {
  name?: string | null;
  ifsc?: string | null;
  fallback?: string | null;
  size?: number;
}) {
  const key = bankLogoKey(name, ifsc);
  const tile = key ? TILES[key] : undefined;
  const box: CSSProperties = { width: size, height: size, flex: 'none' };
  if (!key || !tile)
    return (
      <span
        aria-hidden="true"
        style={box}
        className="inline-flex items-center justify-center rounded bg-[#EEF1F6] text-[11px] font-bold text-qx-navy"
      >
        {bankInitials(name, fallback)}
      </span>
    );
  const inset = getBankSymbol(name, ifsc)?.fullBleed ? 0 : Math.min(5, size / 6);
  return (
    <span
      aria-hidden="true"
      style={box}
      className="inline-flex items-center justify-center rounded border border-[#EEEEEE] bg-white"
      data-bank-logo={key}
    >
      <span
        style={{
          width: size - 2 * inset,
          height: size - 2 * inset,
          background: tile[0],
          fontSize: Math.max(7, Math.round(size / (tile[1].length > 3 ? 4.2 : 3.2))),
        }}
        className="inline-flex items-center justify-center rounded-sm font-bold tracking-tight text-white"
      >
        {tile[1]}
      </span>
    </span>
  );
}
