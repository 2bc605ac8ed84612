import { expect, test } from 'vitest';
import { renameTitle } from './chatActions';

test('the title a rename sends', () => {
  const long = 'é'.repeat(499) + '😀x';
  const cases: Array<[string, string, string | null]> = [
    ['spaces around go', '  Sales review \n', 'Sales review'],
    ['only white space sends nothing', ' \t\u00a0 ', null],
    ['empty sends nothing', '', null],
    ['cut to 500 characters, a character beyond the basic plane counted once', long, 'é'.repeat(499) + '😀'],
    ['a cut that ends in a space leaves no trailing space', 'a'.repeat(499) + ' b', 'a'.repeat(499)],
  ];
  for (const [name, text, want] of cases) expect(renameTitle(text), name).toBe(want);
});
