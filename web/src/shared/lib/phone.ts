// Phone numbers of the party forms: how a stored number splits into its calling code and the
// national number, judged by the numbering plans of libphonenumber-js. Its "max" metadata is the
// one that carries each country's number ranges per type (mobile, fixed line, toll free, ...),
// which is what tells a national number from a code and a number: India's possible lengths alone
// (8 to 13 digits) fit nearly anything.
import { PhoneNumber, parsePhoneNumberFromString } from 'libphonenumber-js/max';
import { partyDialCodeOf } from './countries';

const VALID = 2;
const POSSIBLE = 1;

/** How well international digits (calling code first, no '+') fit their country's plan: VALID
 *  when the national number is in a range the country assigns, POSSIBLE when only its length
 *  fits, else 0 (also for a calling code the metadata does not know). The national number is
 *  judged exactly as given: a trunk prefix ("0") is not taken off first. */
function fit(digits: string): number {
  let exact: PhoneNumber;
  try {
    exact = new PhoneNumber(`+${digits}`);
  } catch {
    return 0;
  }
  // Parsing finds which country of a shared calling code the number belongs to (+1: the United
  // States, Canada, Jamaica, ...); it is believed only when it kept the national number whole.
  const parsed = parsePhoneNumberFromString(`+${digits}`);
  const whole = parsed && parsed.countryCallingCode === exact.countryCallingCode && parsed.nationalNumber === exact.nationalNumber;
  if (whole && parsed.isValid()) return VALID;
  return (whole ? parsed : exact).isPossible() ? POSSIBLE : 0;
}

/** International digits (calling code first, no '+') with the national number's trunk prefix
 *  taken off, as the country's plan has it: the "0" dialled before a number inside India, the
 *  UAE or the United Kingdom ("9109845010002" is "919845010002"), the "8" in Russia, the "1" in
 *  the United States. The prefix is dialled inside the country only and is no part of the
 *  international number. Digits the plans cannot read (an unknown code, too few digits yet)
 *  come back as they are, and a national number that only looks like one with its prefix (an
 *  Italian number keeps its 0) is left whole. */
export function dropTrunkPrefix(digits: string): string {
  const parsed = digits ? parsePhoneNumberFromString(`+${digits}`) : undefined;
  if (!parsed || !digits.startsWith(parsed.countryCallingCode)) return digits;
  return parsed.countryCallingCode + parsed.nationalNumber;
}

/** A stored phone number (digits) as its calling code and the national number, given the code in
 *  force (the one picked, else the party's country's). The form writes the code in front of what
 *  was typed; the cloud and drafted parties may hold a number without it, or with the trunk
 *  prefix it is dialled with inside the country ("09845010002"), and a national number can
 *  begin with the code's own digits (India's 91234 56789, Oman's 9681 2345). The national
 *  number is always given without its trunk prefix.
 *
 *  A number that starts with the code is read both ways: as code and rest, and as a national
 *  number whole. The reading whose number fits the country's plan better wins: a valid number
 *  (in an assigned range) beats a merely possible one (a fitting length), which beats neither.
 *  On a tie, both valid or neither, it is the code and the rest, as the form writes it.
 *  A number that does not start with the code is national when it is valid there; else one
 *  with a calling code of the list in front when it is valid so (the longest code it starts
 *  with); failing both, as before the plans were consulted: longer than a national number
 *  (10 digits) it carries a code of the list, otherwise it is national. */
export function splitPhone(digits: string, dialCode: string): { dial: string; local: string } {
  const read = (dial: string, rest: string) => ({ dial, local: dropTrunkPrefix(dial + rest).slice(dial.length) });
  if (dialCode && digits.startsWith(dialCode)) {
    const whole = read(dialCode, digits);
    const rest = read(dialCode, digits.slice(dialCode.length));
    return fit(dialCode + whole.local) > fit(dialCode + rest.local) ? whole : rest;
  }
  if (dialCode) {
    const national = read(dialCode, digits);
    if (fit(dialCode + national.local) === VALID) return national;
  }
  const dial = partyDialCodeOf(digits);
  if (dial) {
    const rest = read(dial, digits.slice(dial.length));
    if (fit(dial + rest.local) === VALID) return rest;
  }
  if (digits.length <= 10 || !dial) return { dial: dialCode, local: digits };
  return { dial, local: digits.slice(dial.length) };
}
