// The Markdown marks and the word count as pure functions of the text. Plain node.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { countWords, readingMinutes, toggleEmphasis, toggleLink, wordStatus } from '../../pages/editor/markdown-marks.js';

// Texts with their selection marked «like this», or a cursor as ‸.
function parse(marked) {
  const cursor = marked.indexOf('‸');
  if (cursor >= 0) return { text: marked.replace('‸', ''), from: cursor, to: cursor };
  const from = marked.indexOf('«');
  const to = marked.indexOf('»') - 1;
  return { text: marked.replace('«', '').replace('»', ''), from, to };
}

function show(text, result) {
  let out = text;
  for (const c of [...result.changes].sort((a, b) => b.from - a.from)) out = out.slice(0, c.from) + c.insert + out.slice(c.to);
  const { anchor, head } = result.selection;
  const [from, to] = [Math.min(anchor, head), Math.max(anchor, head)];
  return from === to ? `${out.slice(0, from)}‸${out.slice(from)}` : `${out.slice(0, from)}«${out.slice(from, to)}»${out.slice(to)}`;
}

const AIDS = {
  bold: (t, f, to) => toggleEmphasis(t, f, to, 2),
  italic: (t, f, to) => toggleEmphasis(t, f, to, 1),
  link: toggleLink,
};

test('bold, italic and link go around a selection and come off it again', () => {
  const cases = [
    ['bold', 'a «word» b', 'a **«word»** b'],
    ['bold', 'a **«word»** b', 'a «word» b'],
    ['bold', 'a «**word**» b', 'a «word» b'],
    ['bold', 'a wo‸rd b', 'a **«word»** b'],
    ['bold', 'a ‸ b', 'a **‸** b'],
    ['bold', 'a **‸** b', 'a ‸ b'],
    ['bold', 'a« word »b', 'a **«word»** b'],
    ['bold', '«x  y»', '**«x  y»**'],
    ['bold', 'a *«word»* b', 'a ***«word»*** b'],
    ['bold', 'a ***«word»*** b', 'a *«word»* b'],
    ['italic', 'a «word» b', 'a *«word»* b'],
    ['italic', 'a *«word»* b', 'a «word» b'],
    ['italic', 'a **«word»** b', 'a ***«word»*** b'],
    ['italic', 'a ***«word»*** b', 'a **«word»** b'],
    ['italic', '«*word*»', '«word»'],
    ['italic', 'don\'‸t', '*«don\'t»*'],
    ['link', 'see «the docs» now', 'see [the docs](«https://») now'],
    ['link', 'see «https://x.org/a» now', 'see [‸](https://x.org/a) now'],
    ['link', 'see [«the docs»](https://x.org) now', 'see «the docs» now'],
    ['link', 'see «[the docs](https://x.org "T")» now', 'see «the docs» now'],
    ['link', 'see [the d‸ocs](https://x.org) now', 'see «the docs» now'],
    ['link', 'a wo‸rd', 'a [word](«https://»)'],
    ['link', 'a ‸', 'a [](«https://»)'],
  ];
  for (const [aid, before, want] of cases) {
    const { text, from, to } = parse(before);
    assert.equal(show(text, AIDS[aid](text, from, to)), want, `${aid} on ${before}`);
  }
});

test('putting a mark on and taking it off gives the text back', () => {
  for (const [aid, marked] of [['bold', 'x «some words» y'], ['italic', '«a»'], ['link', 'go «there» now']]) {
    const { text, from, to } = parse(marked);
    const once = AIDS[aid](text, from, to);
    let out = text;
    for (const c of [...once.changes].sort((a, b) => b.from - a.from)) out = out.slice(0, c.from) + c.insert + out.slice(c.to);
    // The link's text is selected again to take the link off.
    const sel = aid === 'link' ? { from: from + 1, to: to + 1 } : { from: once.selection.anchor, to: once.selection.head };
    assert.equal(show(out, AIDS[aid](out, sel.from, sel.to)).replace(/[«»‸]/g, ''), text, `${aid} twice`);
  }
});

test('words are counted as a reader counts them', () => {
  const cases = [
    ['', 0],
    ['   \n\n', 0],
    ['One two three.', 3],
    ['# Title\n\n- **bold** and *it*\n- `code`', 5],
    ['See [the docs](https://example.com/a/b?c=d) and ![a chart](img/chart.png).', 6],
    ['don\'t stop — 3.14, well-known', 4],
    ['Kapitel 1: 日本語の文章です。 Ende', 7],  // 日本語 の 文章 です
    ['naïve café Ünïcode', 3],
    ['你好世界', 2],
  ];
  for (const [text, words] of cases) assert.equal(countWords(text), words, JSON.stringify(text));
});

test('the status gives the count, the selection\'s count and the reading time', () => {
  assert.equal(wordStatus(0), '0 words \u00b7 0 min read');
  assert.equal(wordStatus(1), '1 word \u00b7 1 min read');
  assert.equal(wordStatus(1234, 12), '12 of 1,234 words \u00b7 5 min read');
  assert.equal(wordStatus(100, 0), '0 of 100 words \u00b7 1 min read');
  assert.deepEqual([1, 229, 345, 23000].map(readingMinutes), [1, 1, 2, 100]);
});
