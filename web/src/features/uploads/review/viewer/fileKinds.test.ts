import { expect, test } from 'vitest';
import { fileKindOf, wordParagraphs, zipMember } from './fileKinds';

/** A zip of stored (uncompressed) members, as a tool writes one with compression off. */
function storedZip(members: Record<string, string>): Uint8Array {
  const enc = new TextEncoder();
  const parts: number[] = [];
  const central: number[] = [];
  const le = (n: number, bytes: number) => Array.from({ length: bytes }, (_, i) => (n >>> (8 * i)) & 0xff);
  let count = 0;
  for (const [name, body] of Object.entries(members)) {
    const n = enc.encode(name);
    const b = enc.encode(body);
    const offset = parts.length;
    parts.push(
      ...le(0x04034b50, 4),
      ...le(20, 2),
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      ...le(0, 4),
      ...le(b.length, 4),
      ...le(b.length, 4),
      ...le(n.length, 2),
      0,
      0,
      ...n,
      ...b,
    );
    central.push(
      ...le(0x02014b50, 4),
      ...le(20, 2),
      ...le(20, 2),
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      ...le(0, 4),
      ...le(b.length, 4),
      ...le(b.length, 4),
    );
    central.push(...le(n.length, 2), 0, 0, 0, 0, 0, 0, 0, 0, ...le(0, 4), ...le(offset, 4), ...n);
    count += 1;
  }
  const at = parts.length;
  return new Uint8Array([
    ...parts,
    ...central,
    ...le(0x06054b50, 4),
    0,
    0,
    0,
    0,
    ...le(count, 2),
    ...le(count, 2),
    ...le(central.length, 4),
    ...le(at, 4),
    0,
    0,
  ]);
}

test.each([
  ['bill.PDF', '', 'pdf'],
  ['https://files.example/a/scan.jpeg?X-Amz-Expires=300', '', 'image'],
  ['notes.txt', '', 'text'],
  ['letter.docx', '', 'word'],
  ['march.xlsx', '', 'sheet'],
  ['upload', 'application/pdf', 'pdf'],
  ['upload', 'application/octet-stream', 'other'],
])('%s (%s) is drawn as %s', (name, type, kind) => {
  expect(fileKindOf(name, type)).toBe(kind);
});

test('a Word file’s paragraphs are read from its document part, tabs and escapes kept; a zip without one is not a Word file', async () => {
  const xml =
    '<?xml version="1.0"?><w:document><w:body><w:p><w:r><w:t>Invoice</w:t></w:r><w:r><w:tab/><w:t xml:space="preserve">No 7 &amp; 8</w:t></w:r></w:p><w:p w:rsidR="00A1"/><w:p w:rsidR="00A2"><w:pPr/><w:r><w:t>Total &lt;1,180&gt;</w:t></w:r></w:p></w:body></w:document>';
  const docx = storedZip({ '[Content_Types].xml': '<Types/>', 'word/document.xml': xml });
  expect(await wordParagraphs(docx)).toEqual(['Invoice\tNo 7 & 8', '', 'Total <1,180>']);
  expect(await zipMember(docx, 'word/missing.xml')).toBeNull();
  expect(await wordParagraphs(storedZip({ 'other.xml': '<x/>' }))).toBeNull();
  expect(await wordParagraphs(new TextEncoder().encode('not a zip at all'))).toBeNull();
});
