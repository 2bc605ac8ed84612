// Bank logos: the bank a name or an IFSC names, and its square mark. The marks are drawn here
// as tiles in each bank's colour with its short name; a bank not in the table shows initials.
import type { CSSProperties } from 'react';

// Bank, logo key (its IFSC bank code in lower case), tile colour, short name, names it goes by.
const BANKS: Array<[string, string, string, string, string[]]> = [
  ['HDFC Bank', 'hdfc', '#004C8F', 'HDFC', ['hdfc bank', 'hdfc bank ltd', 'hdfc']],
  ['State Bank of India', 'sbin', '#22409A', 'SBI', ['state bank of india', 'sbi', 'sbin']],
  ['ICICI Bank', 'icic', '#AE282E', 'ICI', ['icici bank', 'icici bank ltd', 'icici']],
  ['Axis Bank', 'utib', '#97144D', 'AXIS', ['axis bank', 'axis bank ltd', 'axis']],
  ['Kotak Mahindra Bank', 'kkbk', '#ED1C24', 'KMB', ['kotak mahindra bank', 'kotak mahindra bank ltd', 'kotak']],
  ['Yes Bank', 'yesb', '#00518F', 'YES', ['yes bank', 'yes bank ltd']],
  ['IndusInd Bank', 'indb', '#8B1D41', 'IIB', ['indusind bank', 'indusind bank ltd', 'indusind']],
  ['Punjab National Bank', 'punb', '#A6192E', 'PNB', ['punjab national bank', 'pnb']],
  ['Bank of Baroda', 'barb', '#F26522', 'BOB', ['bank of baroda', 'bob']],
  ['Canara Bank', 'cnrb', '#0091D5', 'CAN', ['canara bank']],
  ['Union Bank of India', 'ubin', '#E31E24', 'UBI', ['union bank of india', 'union bank']],
  ['Bank of India', 'bkid', '#F58220', 'BOI', ['bank of india', 'boi']],
  ['Indian Overseas Bank', 'ioba', '#1B4F9C', 'IOB', ['indian overseas bank', 'iob']],
  ['Central Bank of India', 'cbin', '#D71920', 'CBI', ['central bank of india', 'central bank']],
  ['UCO Bank', 'ucba', '#0066B3', 'UCO', ['uco bank', 'uco']],
  ['Indian Bank', 'idib', '#1F4E9E', 'IB', ['indian bank']],
  ['IDBI Bank', 'ibkl', '#00836C', 'IDBI', ['idbi bank', 'idbi bank ltd', 'idbi']],
  ['IDFC First Bank', 'idfb', '#9C1D26', 'IDFC', ['idfc first bank', 'idfc first bank ltd', 'idfc first']],
  ['Federal Bank', 'fdrl', '#0F4C81', 'FED', ['federal bank', 'federal bank ltd']],
  ['South Indian Bank', 'sibl', '#C8102E', 'SIB', ['south indian bank', 'south indian bank ltd']],
  ['Bandhan Bank', 'bdbl', '#E1261C', 'BDN', ['bandhan bank', 'bandhan bank ltd']],
  ['Karur Vysya Bank', 'kvbl', '#1D6F42', 'KVB', ['karur vysya bank', 'karur vysya bank ltd']],
  ['Karnataka Bank', 'karb', '#8E2A7E', 'KBL', ['karnataka bank', 'karnataka bank ltd']],
  ['CSB Bank', 'csbk', '#00529B', 'CSB', ['csb bank', 'catholic syrian bank']],
  ['City Union Bank', 'ciub', '#B5121B', 'CUB', ['city union bank', 'city union bank ltd']],
  ['DCB Bank', 'dcbl', '#003F7D', 'DCB', ['dcb bank', 'dcb bank ltd']],
  ['Dhanlaxmi Bank', 'dlxb', '#8A1538', 'DLB', ['dhanlaxmi bank', 'dhanlaxmi bank ltd']],
  ['Jammu & Kashmir Bank', 'jaka', '#006A4E', 'J&K', ['jammu & kashmir bank', 'jammu and kashmir bank', 'j&k bank']],
  ['Tamilnad Mercantile Bank', 'tmbl', '#1B3F8B', 'TMB', ['tamilnad mercantile bank', 'tamilnad mercantile bank ltd']],
  ['RBL Bank', 'ratn', '#21409A', 'RBL', ['rbl bank', 'rbl bank ltd', 'ratnakar bank']],
  ['Nainital Bank', 'ntbl', '#005BAA', 'NTB', ['nainital bank', 'nainital bank ltd']],
  ['Punjab & Sind Bank', 'psib', '#00843D', 'PSB', ['punjab & sind bank', 'punjab and sind bank']],
  ['Bank of Maharashtra', 'mahb', '#0D4DA1', 'BOM', ['bank of maharashtra']],
  ['AU Small Finance Bank', 'aubl', '#6D2077', 'AU', ['au small finance bank', 'au small finance bank ltd', 'au bank']],
  ['Ujjivan Small Finance Bank', 'ujvn', '#00A19A', 'UJV', ['ujjivan small finance bank', 'ujjivan sfb']],
  ['Airtel Payments Bank', 'airp', '#E40000', 'AIR', ['airtel payments bank']],
  ['Jio Payments Bank', 'jiop', '#0F3CC9', 'JIO', ['jio payments bank']],
  ['Paytm Payments Bank', 'pytm', '#00BAF2', 'PTM', ['paytm payments bank']],
  ['Standard Chartered Bank', 'scbl', '#0072AA', 'SC', ['standard chartered bank', 'standard chartered']],
];
// Tiles filled edge to edge; every other mark sits 5 px in.
const EDGE_TO_EDGE = new Set(['hdfc', 'yesb', 'punb', 'ucba']);

/** A bank name as the table keys it: "HDFC BANK LIMITED." and "hdfc bank" are one. */
export function bankNameKey(name: string): string {
  let k = name
    .toLowerCase()
    .replace(/\band\b/g, '&')
    .replace(/[.,]/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
  if (k.endsWith(' limited')) k = k.slice(0, -' limited'.length);
  if (k.endsWith(' ltd')) k = k.slice(0, -' ltd'.length);
  return k;
}

const BY_NAME = new Map<string, (typeof BANKS)[number]>();
const BY_KEY = new Map<string, (typeof BANKS)[number]>();
for (const b of BANKS) {
  BY_KEY.set(b[1], b);
  for (const n of b[4]) BY_NAME.set(bankNameKey(n), b);
}

/** The logo key: by the name first (so the logo agrees with the name beside it), else by the IFSC. */
export function bankLogoKey(name: string | null | undefined, ifsc: string | null | undefined): string | null {
  const byName = name ? BY_NAME.get(bankNameKey(name)) : undefined;
  if (byName) return byName[1];
  const code = (ifsc ?? '').trim().toUpperCase();
  if (/^[A-Z]{4}0[A-Z0-9]{6}$/.test(code)) {
    const key = code.slice(0, 4).toLowerCase();
    if (BY_KEY.has(key)) return key;
  }
  return null;
}

/** Two letters for a bank without a mark: "CI" for Citibank, "NB" for New Bank, "?" for nothing. */
export function bankInitials(name: string | null | undefined, fallback?: string | null): string {
  const words = (name?.trim() || fallback?.trim() || '').split(/\s+/).filter(Boolean);
  if (!words.length) return '?';
  if (words.length === 1) return words[0].slice(0, 2).toUpperCase();
  return (words[0][0] + words[1][0]).toUpperCase();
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
  const bank = key ? BY_KEY.get(key) : undefined;
  const box: CSSProperties = { width: size, height: size, flex: 'none' };
  if (!bank)
    return (
      <span
        aria-hidden="true"
        style={box}
        className="inline-flex items-center justify-center rounded bg-[#EEF1F6] text-[11px] font-bold text-qx-navy"
      >
        {bankInitials(name, fallback)}
      </span>
    );
  const inset = EDGE_TO_EDGE.has(bank[1]) ? 0 : Math.min(5, size / 6);
  return (
    <span
      aria-hidden="true"
      style={box}
      className="inline-flex items-center justify-center rounded border border-[#EEEEEE] bg-white"
      data-bank-logo={bank[1]}
    >
      <span
        style={{
          width: size - 2 * inset,
          height: size - 2 * inset,
          background: bank[2],
          fontSize: Math.max(7, Math.round(size / (bank[3].length > 3 ? 4.2 : 3.2))),
        }}
        className="inline-flex items-center justify-center rounded-sm font-bold tracking-tight text-white"
      >
        {bank[3]}
      </span>
    </span>
  );
}
