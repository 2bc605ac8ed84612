// The auditor's Markdown, drawn as React elements only: raw HTML stays text, an image is never
// loaded (its alt text shows in brackets), and a link never navigates (its words, then the
// address when it differs). Any prefix of a message draws: an unclosed marker is plain text.
import { Component, type ReactNode } from 'react';
import { ScrollRegion } from '../../../shared/ui/scrollRegion';

type Inline = ReactNode[];

const INLINE_ONLY = /^(\*\*|__|~~|\*|_|`)/;

/** Inline runs: code, bold, italic, strike-through, and (unless `line`) links and images. */
export function inline(text: string, line = false, key = 'i'): Inline {
  const out: Inline = [];
  let plain = '';
  let n = 0;
  const flush = () => {
    if (plain) out.push(plain);
    plain = '';
  };
  let i = 0;
  while (i < text.length) {
    const rest = text.slice(i);
    if (rest[0] === '\\' && rest.length > 1 && /[\\`*_~[\]()!#>-]/.test(rest[1])) {
      plain += rest[1];
      i += 2;
      continue;
    }
    if (!line && rest.startsWith('![')) {
      const m = /^!\[([^\]]*)\]\(([^)\s]*)(?:\s+"[^"]*")?\)/.exec(rest);
      if (m) {
        flush();
        out.push(`[${m[1]}]`);
        i += m[0].length;
        continue;
      }
    }
    if (!line && rest[0] === '[') {
      const m = /^\[([^\]]+)\]\(([^)\s]*)(?:\s+"[^"]*")?\)/.exec(rest);
      if (m) {
        flush();
        const words = m[1];
        const href = m[2];
        const web = /^https?:\/\//i.test(href);
        out.push(
          <span key={`${key}${n++}`} className="font-medium text-qx-navy underline decoration-dotted">
            {inline(words, true, `${key}l${n}`)}
          </span>,
        );
        if (web && href !== words) out.push(` (${href})`);
        i += m[0].length;
        continue;
      }
    }
    const marker = INLINE_ONLY.exec(rest)?.[1];
    if (marker) {
      const close = rest.indexOf(marker, marker.length);
      const body = close > marker.length ? rest.slice(marker.length, close) : '';
      const spaced = body.trim() !== body || body === '';
      if (close > 0 && !(marker !== '`' && spaced)) {
        flush();
        const k = `${key}${n++}`;
        if (marker === '`')
          out.push(
            <code key={k} className="rounded bg-canvas-muted px-1 font-mono text-[0.92em]">
              {body}
            </code>,
          );
        else if (marker === '~~') out.push(<s key={k}>{inline(body, line, k)}</s>);
        else if (marker === '**' || marker === '__') out.push(<strong key={k}>{inline(body, line, k)}</strong>);
        else out.push(<em key={k}>{inline(body, line, k)}</em>);
        i += close + marker.length;
        continue;
      }
    }
    plain += rest[0];
    i += 1;
  }
  flush();
  return out;
}

type Block =
  | { t: 'p'; text: string }
  | { t: 'h'; text: string }
  | { t: 'code'; text: string }
  | { t: 'quote'; text: string }
  | { t: 'hr' }
  | { t: 'list'; ordered: boolean; items: string[] }
  | { t: 'table'; head: string[]; rows: string[][] };

const cells = (row: string) =>
  row
    .trim()
    .replace(/^\|/, '')
    .replace(/\|$/, '')
    .split('|')
    .map((c) => c.trim());

export function blocks(source: string): Block[] {
  const lines = source.replace(/\r\n?/g, '\n').split('\n');
  const out: Block[] = [];
  let para: string[] = [];
  const endPara = () => {
    if (para.length) out.push({ t: 'p', text: para.join('\n') });
    para = [];
  };
  for (let i = 0; i < lines.length; i += 1) {
    const l = lines[i];
    if (/^\s*```/.test(l)) {
      endPara();
      const body: string[] = [];
      for (i += 1; i < lines.length && !/^\s*```/.test(lines[i]); i += 1) body.push(lines[i]);
      out.push({ t: 'code', text: body.join('\n') });
      continue;
    }
    if (l.trim() === '') {
      endPara();
      continue;
    }
    const h = /^\s{0,3}#{1,6}\s+(.*)$/.exec(l);
    if (h) {
      endPara();
      out.push({ t: 'h', text: h[1].replace(/\s+#+\s*$/, '') });
      continue;
    }
    if (/^\s{0,3}([-*_])(\s*\1){2,}\s*$/.test(l)) {
      endPara();
      out.push({ t: 'hr' });
      continue;
    }
    if (l.includes('|') && i + 1 < lines.length && /^\s*\|?\s*:?-{2,}:?\s*(\|\s*:?-{2,}:?\s*)*\|?\s*$/.test(lines[i + 1])) {
      endPara();
      const head = cells(l);
      const rows: string[][] = [];
      for (i += 2; i < lines.length && lines[i].includes('|') && lines[i].trim() !== ''; i += 1) rows.push(cells(lines[i]));
      i -= 1;
      out.push({ t: 'table', head, rows });
      continue;
    }
    const item = /^\s*([-*+]|\d+[.)])\s+(.*)$/.exec(l);
    if (item) {
      endPara();
      const ordered = /\d/.test(item[1]);
      const items = [item[2]];
      for (; i + 1 < lines.length; i += 1) {
        const next = /^\s*([-*+]|\d+[.)])\s+(.*)$/.exec(lines[i + 1]);
        if (next && /\d/.test(next[1]) === ordered) items.push(next[2]);
        else if (lines[i + 1].trim() !== '' && /^\s{2,}/.test(lines[i + 1])) items[items.length - 1] += `\n${lines[i + 1].trim()}`;
        else break;
      }
      out.push({ t: 'list', ordered, items });
      continue;
    }
    const q = /^\s*>\s?(.*)$/.exec(l);
    if (q) {
      endPara();
      const body = [q[1]];
      for (; i + 1 < lines.length && /^\s*>/.test(lines[i + 1]); i += 1) body.push(lines[i + 1].replace(/^\s*>\s?/, ''));
      out.push({ t: 'quote', text: body.join('\n') });
      continue;
    }
    para.push(l);
  }
  endPara();
  return out;
}

const withBreaks = (text: string, key: string): ReactNode[] =>
  text
    .split('\n')
    .flatMap((line, i) =>
      i === 0 ? inline(line, false, `${key}-${i}`) : [<br key={`${key}-br${i}`} />, ...inline(line, false, `${key}-${i}`)],
    );

function draw(source: string): ReactNode {
  return blocks(source).map((b, i) => {
    const k = `b${i}`;
    switch (b.t) {
      case 'p':
        return <p key={k}>{withBreaks(b.text, k)}</p>;
      case 'h':
        return (
          <p key={k} className="font-semibold">
            {inline(b.text, false, k)}
          </p>
        );
      case 'code':
        return (
          <ScrollRegion key={k} label="Code in the reply" className="rounded bg-canvas-muted">
            <pre className="p-2 font-mono text-[12px]">{b.text}</pre>
          </ScrollRegion>
        );
      case 'quote':
        return (
          <blockquote key={k} className="border-l-2 border-border pl-3 text-ink-muted">
            {withBreaks(b.text, k)}
          </blockquote>
        );
      case 'hr':
        return <hr key={k} className="border-border" />;
      case 'list': {
        const List = b.ordered ? 'ol' : 'ul';
        return (
          <List key={k} className={b.ordered ? 'list-decimal pl-5' : 'list-disc pl-5'}>
            {b.items.map((it, j) => (
              <li key={j}>{withBreaks(it, `${k}-${j}`)}</li>
            ))}
          </List>
        );
      }
      case 'table':
        return (
          <ScrollRegion key={k} label="Table in the reply" className="max-w-full rounded border border-border">
            <table className="text-[12px]">
              <thead>
                <tr>
                  {b.head.map((h, j) => (
                    <th key={j} className="border-b border-border px-2 py-1 text-left font-semibold">
                      {inline(h, false, `${k}h${j}`)}
                    </th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {b.rows.map((r, j) => (
                  <tr key={j}>
                    {r.map((c, m) => (
                      <td key={m} className="border-b border-border px-2 py-1">
                        {inline(c, false, `${k}r${j}c${m}`)}
                      </td>
                    ))}
                  </tr>
                ))}
              </tbody>
            </table>
          </ScrollRegion>
        );
    }
  });
}

class PlainOnFailure extends Component<{ text: string; children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  render() {
    return this.state.failed ? <p className="whitespace-pre-wrap">{this.props.text}</p> : this.props.children;
  }
}

export function Markdown({ text }: { text: string }) {
  let drawn: ReactNode;
  try {
    drawn = draw(text);
  } catch {
    drawn = <p className="whitespace-pre-wrap">{text}</p>;
  }
  return (
    <PlainOnFailure text={text}>
      <div className="flex flex-col gap-2 break-words text-body-sm leading-relaxed">{drawn}</div>
    </PlainOnFailure>
  );
}

/** One line inside a row (an option's label): bold, italic, strike-through and code only. */
export function InlineMarkdown({ text }: { text: string }) {
  return <>{inline(text, true)}</>;
}
