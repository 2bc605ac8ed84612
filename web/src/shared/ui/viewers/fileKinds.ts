// What a stored file is, for drawing it: by its name (or its link) and its content type, and the
// text inside a Word file (the paragraphs of its document part, read from the zip it is stored as).

export type FileKind = 'pdf' | 'image' | 'text' | 'sheet' | 'word' | 'other';

export function fileKindOf(nameOrLink: string, contentType = ''): FileKind {
  const name = nameOrLink.split(/[?#]/)[0].toLowerCase();
  const type = contentType.toLowerCase();
  if (type.includes('pdf') || name.endsWith('.pdf')) return 'pdf';
  if (type.startsWith('image/') || /\.(png|jpe?g|webp|gif|bmp|heic|heif)$/.test(name)) return 'image';
  if (/\.(xlsx|xlsm|xls|ods|csv|tsv)$/.test(name) || type.includes('spreadsheet') || type.includes('csv')) return 'sheet';
  if (name.endsWith('.docx') || type.includes('wordprocessingml')) return 'word';
  if (type.startsWith('text/') || /\.(txt|text|md|xml|json)$/.test(name)) return 'text';
  return 'other';
}

export function bytesOf(dataUrl: string): Uint8Array {
  const comma = dataUrl.indexOf(',');
  const head = dataUrl.slice(0, comma);
  const body = dataUrl.slice(comma + 1);
  if (!/;base64$/i.test(head)) return new TextEncoder().encode(decodeURIComponent(body));
  const raw = atob(body);
  const out = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
  return out;
}

const u16 = (b: Uint8Array, at: number) => b[at] | (b[at + 1] << 8);
const u32 = (b: Uint8Array, at: number) => (b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24)) >>> 0;

async function inflate(data: Uint8Array): Promise<Uint8Array> {
  const stream = new Blob([data.slice()]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

/** One member of a zip archive, by its path; none when the archive does not hold it. */
export async function zipMember(zip: Uint8Array, path: string): Promise<Uint8Array | null> {
  // The end-of-central-directory record, searched from the end (a comment may follow it).
  let end = -1;
  for (let i = zip.length - 22; i >= Math.max(0, zip.length - 65_557); i--)
    if (u32(zip, i) === 0x06054b50) {
      end = i;
      break;
    }
  if (end < 0) return null;
  const count = u16(zip, end + 10);
  let at = u32(zip, end + 16);
  const decoder = new TextDecoder();
  for (let n = 0; n < count && at + 46 <= zip.length && u32(zip, at) === 0x02014b50; n++) {
    const method = u16(zip, at + 10);
    const size = u32(zip, at + 20);
    const nameLen = u16(zip, at + 28);
    const extraLen = u16(zip, at + 30);
    const commentLen = u16(zip, at + 32);
    const local = u32(zip, at + 42);
    const name = decoder.decode(zip.subarray(at + 46, at + 46 + nameLen));
    if (name === path) {
      if (u32(zip, local) !== 0x04034b50) return null;
      const start = local + 30 + u16(zip, local + 26) + u16(zip, local + 28);
      const data = zip.subarray(start, start + size);
      if (method === 0) return data;
      if (method === 8) return inflate(data);
      return null;
    }
    at += 46 + nameLen + extraLen + commentLen;
  }
  return null;
}

/** The paragraphs of a Word (.docx) file, as plain text; none when it is not one. */
export async function wordParagraphs(bytes: Uint8Array): Promise<string[] | null> {
  const xml = await zipMember(bytes, 'word/document.xml');
  if (!xml) return null;
  const text = new TextDecoder().decode(xml);
  const unescape = (s: string) =>
    s
      .replace(/&lt;/g, '<')
      .replace(/&gt;/g, '>')
      .replace(/&quot;/g, '"')
      .replace(/&apos;/g, "'")
      .replace(/&amp;/g, '&');
  return [...text.matchAll(/<w:p(?:\s[^>]*?)?\/>|<w:p(?:\s[^>]*)?>[\s\S]*?<\/w:p>/g)].map((p) =>
    unescape(
      [...p[0].matchAll(/<w:t(?:\s[^>]*)?>([\s\S]*?)<\/w:t>|<w:tab\/>|<w:br\/>/g)]
        .map((m) => (m[1] !== undefined ? m[1] : m[0] === '<w:tab/>' ? '\t' : '\n'))
        .join(''),
    ),
  );
}
