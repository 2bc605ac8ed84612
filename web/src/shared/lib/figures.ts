// Decimal figures held as digit strings, so money never passes through binary floating point.

export interface Figure {
  neg: boolean;
  whole: string; // digits, no leading zeros except a lone "0"
  frac: string; // digits after the point, may be ""
}

export type FigureInput = number | string | null | undefined;

const PLAIN = /^[+-]?(\d+\.?\d*|\.\d+)$/;
const EXPONENT = /^([+-]?)(\d+\.?\d*|\.\d+)[eE]([+-]?\d+)$/;

function fromPlain(text: string): Figure | null {
  let s = text;
  let neg = false;
  if (s.startsWith('-')) {
    neg = true;
    s = s.slice(1);
  } else if (s.startsWith('+')) s = s.slice(1);
  const [w = '', f = ''] = s.split('.');
  if (w === '' && f === '') return null;
  const whole = w.replace(/^0+(?=\d)/, '') || '0';
  return { neg, whole, frac: f };
}

function expand(sign: string, mantissa: string, exp: number): Figure | null {
  const [w = '', f = ''] = mantissa.split('.');
  const digits = w + f;
  const point = w.length + exp; // position of the point within `digits`
  let whole: string;
  let frac: string;
  if (point <= 0) {
    whole = '0';
    frac = '0'.repeat(-point) + digits;
  } else if (point >= digits.length) {
    whole = digits + '0'.repeat(point - digits.length);
    frac = '';
  } else {
    whole = digits.slice(0, point);
    frac = digits.slice(point);
  }
  return fromPlain(`${sign}${whole}.${frac}`);
}

function fromText(text: string): Figure | null {
  if (PLAIN.test(text)) return fromPlain(text);
  const m = EXPONENT.exec(text);
  if (m) return expand(m[1], m[2], Number(m[3]));
  return null;
}

/** Reads a figure; null for nothing, a non-finite number or text that is not a number. */
export function readFigure(v: FigureInput): Figure | null {
  if (v === null || v === undefined) return null;
  if (typeof v === 'number') {
    if (!Number.isFinite(v)) return null;
    return fromText(String(v));
  }
  if (typeof v !== 'string') return null;
  const t = v.trim().replace(/,/g, '');
  if (t === '') return null;
  if (PLAIN.test(t) || EXPONENT.test(t)) return fromText(t);
  const n = Number(t);
  if (!Number.isFinite(n)) return null;
  return fromText(String(n));
}

function addOne(digits: string): string {
  const a = digits.split('');
  let i = a.length - 1;
  while (i >= 0) {
    if (a[i] === '9') {
      a[i] = '0';
      i -= 1;
    } else {
      a[i] = String(Number(a[i]) + 1);
      return a.join('');
    }
  }
  return '1' + a.join('');
}

/** Rounds half away from zero to `decimals`, deciding on the decimal digits. */
export function roundFigure(f: Figure, decimals: number): Figure {
  if (f.frac.length <= decimals) return f;
  const kept = f.whole + f.frac.slice(0, decimals);
  const up = f.frac.charCodeAt(decimals) >= 53; // '5'
  let digits = up ? addOne(kept) : kept;
  const wholeLen = digits.length - decimals;
  const whole = digits.slice(0, wholeLen).replace(/^0+(?=\d)/, '') || '0';
  digits = digits.slice(wholeLen);
  return { neg: f.neg, whole, frac: digits };
}

/** Moves the point `places` to the left (divides by 10^places). */
export function shiftLeft(f: Figure, places: number): Figure {
  const w = f.whole.padStart(places + 1, '0');
  const cut = w.length - places;
  return {
    neg: f.neg,
    whole: w.slice(0, cut).replace(/^0+(?=\d)/, '') || '0',
    frac: w.slice(cut) + f.frac,
  };
}

export function isZero(f: Figure): boolean {
  return /^0*$/.test(f.whole) && /^0*$/.test(f.frac);
}

export function groupIndian(whole: string): string {
  if (whole.length <= 3) return whole;
  const last = whole.slice(-3);
  let rest = whole.slice(0, -3);
  const parts: string[] = [];
  while (rest.length > 2) {
    parts.unshift(rest.slice(-2));
    rest = rest.slice(0, -2);
  }
  if (rest) parts.unshift(rest);
  return `${parts.join(',')},${last}`;
}

export function groupWestern(whole: string): string {
  return whole.replace(/\B(?=(\d{3})+(?!\d))/g, ',');
}

export interface WriteOptions {
  min: number;
  max: number;
  group?: (whole: string) => string;
  prefix?: string; // symbol or code, after the sign
}

/** Writes a figure: round, trim/pad the fraction, group, then sign and prefix. */
export function writeFigure(f: Figure, o: WriteOptions): string {
  const r = roundFigure(f, o.max);
  let frac = r.frac.replace(/0+$/, '');
  if (frac.length < o.min) frac = frac.padEnd(o.min, '0');
  const whole = (o.group ?? groupIndian)(r.whole);
  const sign = r.neg && !isZero(r) ? '-' : '';
  return `${sign}${o.prefix ?? ''}${whole}${frac ? `.${frac}` : ''}`;
}
