import { expect, test } from 'vitest';
import { committedSearch, pageAfterEmpty, searchHint, searchSettled } from './statementsList';

test.each<[string, string, boolean, string | null]>([
  ['', '', true, null],
  ['ax', '', false, '1 more character to search'],
  ['a', '', false, '2 more characters to search'],
  [' axis ', 'axis', true, null],
  ['axis', 'axi', false, null],
])('typed %j, committed %j', (typed, committed, settled, hint) => {
  expect(searchSettled(typed, committed)).toBe(settled);
  expect(searchHint(typed)).toBe(hint);
});

test('two characters commit nothing; three or none commit', () => {
  expect([committedSearch('ax'), committedSearch(' axi '), committedSearch('  ')]).toEqual(['', 'axi', '']);
});

test('deleting the only row of page 3 moves the list to page 2', () => {
  expect(pageAfterEmpty(3, 0, 50, 25)).toBe(2);
  expect(pageAfterEmpty(1, 0, 0, 25)).toBeNull();
  expect(pageAfterEmpty(2, 5, 30, 25)).toBeNull();
});
