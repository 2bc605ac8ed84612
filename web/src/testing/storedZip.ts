// A zip archive built in memory for tests, as a tool writes one with compression off.

/** A zip of stored (uncompressed) members, as a tool writes one with compression off. */
export function storedZip(members: Record<string, string>): Uint8Array {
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
