// Money as every screen writes it. One helper, told the form its screen uses, so a page never
// shows the same kind of figure two ways. Figures are read as decimal digits (figures.ts), never
// through binary floating point, and a sign always stands before the symbol: "-₹ 1,500.00".
import { groupIndian, groupWestern, readFigure, roundFigure, shiftLeft, writeFigure, type Figure, type FigureInput } from './figures';

export type { FigureInput };

/**
 * `kit`: the desktop's own screens: "₹1,18,000.00", another currency by its code, "USD 1,234.56",
 * with groups of three; nothing is "—".
 * `banking`: the banking screens: the symbol and one blank, "₹ 4,25,000.00" with Indian grouping
 * for inr and any unknown code, "$ 1,234.50" (usd, eur, gbp, aed, sar) with groups of three;
 * nothing is "-".
 */
export type MoneyStyle = 'kit' | 'banking';

export interface MoneyFormat {
  style?: MoneyStyle;
  /** The currency code, any case; none is rupees. */
  currency?: string | null;
  /**
   * `minus` (the default): "-" before the symbol for a negative, never a negative zero;
   * `plusMinus`: "+" or "-" before the symbol, zero without a sign; `none`: the absolute value.
   */
  sign?: 'minus' | 'plusMinus' | 'none';
  /** Written after the absolute value: "₹ 2,44,458.09 Cr". */
  side?: 'Dr' | 'Cr' | null;
  /** False leaves the symbol out ("1,18,000.00", for cells under a currency header). */
  symbol?: boolean;
  /** Decimals, exactly (2 unless told). */
  decimals?: number;
  /** Lakhs and crores: kit "₹45.00 L", "₹1.29 Cr", whole rupees below a lakh; banking "₹ 4.25 Cr",
   *  "₹ 47.33 L", "₹ 1.20 K", else two decimals. */
  compact?: boolean;
  /** The matching rules' amounts: the symbol without its blank and a trailing ".00" dropped,
   *  "₹5,000", "₹5,000.50", "$1,234.50". */
  short?: boolean;
}

const BANKING_SYMBOLS: Record<string, string> = { usd: '$', eur: '€', gbp: '£', aed: 'د.إ', sar: 'SAR' };

/** The symbol a banking screen writes for a currency: "₹" for inr and any code it does not know. */
export const bankingSymbol = (code: string | null | undefined) => BANKING_SYMBOLS[(code ?? '').toLowerCase()] ?? '₹';

interface Face {
  prefix: string; // symbol or code, with its blank when the style has one
  group: (whole: string) => string;
}

function face(f: MoneyFormat): Face {
  const code = (f.currency ?? '').trim();
  if (f.style === 'banking') {
    const symbol = BANKING_SYMBOLS[code.toLowerCase()];
    return symbol ? { prefix: `${symbol} `, group: groupWestern } : { prefix: '₹ ', group: groupIndian };
  }
  const upper = code.toUpperCase();
  return upper === '' || upper === 'INR' ? { prefix: '₹', group: groupIndian } : { prefix: `${upper} `, group: groupWestern };
}

const positive = (fig: Figure): Figure => ({ ...fig, neg: false });

function compactBody(fig: Figure, f: MoneyFormat, prefix: string, group: (w: string) => string): string {
  if (f.style === 'banking') {
    // The banking screens take the symbol only for the exact lower-case codes.
    const symbol = BANKING_SYMBOLS[f.currency ?? ''] ?? '₹';
    const p = f.symbol === false ? '' : `${symbol} `;
    const digits = fig.whole.length;
    const [places, unit] = digits > 7 ? [7, ' Cr'] : digits > 5 ? [5, ' L'] : digits > 3 ? [3, ' K'] : [0, ''];
    return `${writeFigure(shiftLeft(fig, places), { min: 2, max: 2, prefix: p, group })}${unit}`;
  }
  const lakhs = roundFigure(shiftLeft(fig, 5), 2);
  if (BigInt(lakhs.whole) >= 100n) return `${writeFigure(shiftLeft(fig, 7), { min: 2, max: 2, prefix, group })} Cr`;
  if (BigInt(lakhs.whole) >= 1n) return `${writeFigure(lakhs, { min: 2, max: 2, prefix, group })} L`;
  return writeFigure(fig, { min: 0, max: 0, prefix, group });
}

/** One amount in the form its screen uses; "—" (kit) or "-" (banking) for nothing, a non-finite
 *  number or a text that is not a number. */
export function formatMoney(value: FigureInput, f: MoneyFormat = {}): string {
  const fig = readFigure(value);
  if (!fig) return f.style === 'banking' ? '-' : '—';
  const { prefix: withSymbol, group } = face(f);
  const prefix = f.symbol === false ? '' : f.short ? withSymbol.trimEnd() : withSymbol;
  const decimals = f.decimals ?? 2;
  const signMode = f.side ? 'none' : (f.sign ?? 'minus');
  const abs = positive(fig);
  let body = f.compact ? compactBody(abs, f, prefix, group) : writeFigure(abs, { min: decimals, max: decimals, prefix, group });
  if (f.short) body = body.replace(/\.0+$/, '');
  // The sign follows what is written: a figure that rounds to nothing has none.
  const zero = !/[1-9]/.test(body);
  let sign = '';
  if (!zero && signMode === 'minus' && fig.neg) sign = '-';
  if (!zero && signMode === 'plusMinus') sign = fig.neg ? '-' : '+';
  return `${sign}${body}${f.side ? ` ${f.side}` : ''}`;
}

/**
 * A ledger's balance as Tally users read it: the amount and the side it stands on, debits being
 * the positive figures: "₹7,44,083.91 Cr", "1,18,000.00 Dr" without the symbol. A balance that
 * rounds to nothing has no side ("₹0.00"); nothing is "—" (kit) or "-" (banking).
 */
export function formatBalance(value: FigureInput, f: Pick<MoneyFormat, 'style' | 'currency' | 'symbol' | 'decimals'> = {}): string {
  const fig = readFigure(value);
  const written = formatMoney(value, { ...f, sign: 'none' });
  if (!fig || !/[1-9]/.test(written)) return written;
  return `${written} ${fig.neg ? 'Cr' : 'Dr'}`;
}
