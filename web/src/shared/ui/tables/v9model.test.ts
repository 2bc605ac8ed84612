import { describe, expect, it } from 'vitest';
import { isInteractive, withSeenOptions, type V9Filter } from './v9model';

type Row = { id: number; city: string | null; tags?: string[] };

describe('list table model', () => {
  it('offers a multi filter without options the values its rows hold, sorted and once each', () => {
    const rows: Row[] = [
      { id: 1, city: 'Pune', tags: ['b', 'a'] },
      { id: 2, city: 'Agra', tags: [] },
      { id: 3, city: null, tags: ['a'] },
      { id: 4, city: 'Pune' },
    ];
    const filters: V9Filter<Row>[] = [
      { key: 'city', label: 'City', kind: 'multi' },
      { key: 'tag', label: 'Tag', kind: 'multi', value: (r) => r.tags },
      { key: 'kept', label: 'Kept', kind: 'multi', options: [{ value: 'x', label: 'X' }] },
    ];
    const [city, tag, kept] = withSeenOptions(filters, rows);
    expect(city.options).toEqual([
      { value: 'Agra', label: 'Agra' },
      { value: 'Pune', label: 'Pune' },
    ]);
    expect(tag.options?.map((o) => o.value)).toEqual(['a', 'b']);
    expect(kept).toBe(filters[2]);
    expect(withSeenOptions(undefined, rows)).toEqual([]);
  });

  it('tells a click on a control of the row from a click on the row itself', () => {
    document.body.innerHTML =
      '<table><tbody><tr id="row"><td id="cell"><span id="text">A</span><button id="btn"><b id="inner">x</b></button>' +
      '<div role="combobox" id="combo"></div></td></tr></tbody></table><button id="outside"></button>';
    const row = document.getElementById('row')!;
    const cases: Array<[string, boolean]> = [
      ['cell', false],
      ['text', false],
      ['btn', true],
      ['inner', true],
      ['combo', true],
      ['outside', false],
    ];
    for (const [id, hit] of cases) expect([id, isInteractive(document.getElementById(id), row)]).toEqual([id, hit]);
    expect(isInteractive(null, row)).toBe(false);
  });
});
