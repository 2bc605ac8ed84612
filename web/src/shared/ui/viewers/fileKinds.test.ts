import { expect, test } from 'vitest';
import { fileKindOf, wordParagraphs, zipMember } from './fileKinds';
import { storedZip } from '../../../testing/storedZip';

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
