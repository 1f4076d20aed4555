// Markdown writing aids over plain text and one selection: bold and italic marks and links put
// around a selection or taken off it, and the count of words with the reading time. Pure
// functions of the text, so that the surface applies each result as one edit.
//
// A mark is taken off when the selection sits just inside it (`**word**` with `word` selected)
// or holds it whole (`**word**` selected); otherwise it is put around the selection, leaving its
// outer white space outside (Markdown does not take `** word **` for bold). An empty selection
// inside a word stands for that word; elsewhere it gets an empty pair with the cursor inside.

const STAR = 42;  // '*'

function starsBefore(text, at) {
  let n = 0;
  while (at - n > 0 && text.charCodeAt(at - n - 1) === STAR) n++;
  return n;
}

function starsAfter(text, at) {
  let n = 0;
  while (at + n < text.length && text.charCodeAt(at + n) === STAR) n++;
  return n;
}

// Whether runs of `run` asterisks on both sides make the mark of `width` (1 italic, 2 bold):
// a run of three is both.
function runHolds(run, width) {
  return width === 2 ? run >= 2 : run === 1 || run >= 3;
}

const WORD_CHAR = /[\p{L}\p{N}_'’]/u;

// The word around an empty selection at `at`, or null when `at` touches no word.
function wordAt(text, at) {
  let from = at;
  let to = at;
  while (from > 0 && WORD_CHAR.test(text[from - 1])) from--;
  while (to < text.length && WORD_CHAR.test(text[to])) to++;
  return from === to ? null : { from, to };
}

// The result of every aid: the changes, in offsets of the text before them, in order, and the
// selection after them.
const result = (changes, anchor, head = anchor) => ({ changes, selection: { anchor, head } });

// Bold (`width` 2) or italic (`width` 1) around the selection `from`..`to`, or taken off it.
export function toggleEmphasis(text, from, to, width) {
  const marker = '*'.repeat(width);
  // Just inside the mark: the runs on both sides hold it.
  const outside = Math.min(starsBefore(text, from), starsAfter(text, to));
  if (outside > 0 && runHolds(outside, width) && (from !== to || outside === width || outside >= 3)) {
    return result([{ from: from - width, to: from, insert: '' }, { from: to, to: to + width, insert: '' }], from - width, to - width);
  }
  // The selection holds the mark whole.
  const selected = text.slice(from, to);
  const inside = Math.min(starsAfter(selected, 0), starsBefore(selected, selected.length));
  if (inside > 0 && selected.length >= 2 * inside + 1 && runHolds(inside, width)) {
    return result([{ from, to: from + width, insert: '' }, { from: to - width, to, insert: '' }], from, to - 2 * width);
  }
  let start = from;
  let end = to;
  if (start === end) {
    const word = wordAt(text, start);
    if (word) ({ from: start, to: end } = word);
  } else {
    while (start < end && /\s/.test(text[start])) start++;
    while (end > start && /\s/.test(text[end - 1])) end--;
    if (start === end) {
      start = from;
      end = from;
    }
  }
  if (start === end) return result([{ from: start, to: start, insert: marker + marker }], start + width);
  return result(
    [{ from: start, to: start, insert: marker }, { from: end, to: end, insert: marker }],
    start + width, end + width,
  );
}

const LINK_AFTER = /^\]\(([^()\s]*(?:\([^()\s]*\))?[^()\s]*)(?:\s+"[^"]*")?\)/;
const WHOLE_LINK = /^\[([^\]]*)\]\(([^()\s]*(?:\([^()\s]*\))?[^()\s]*)(?:\s+"[^"]*")?\)$/;
const LINK_IN_LINE = /\[([^\]\n]*)\]\(([^()\s]*(?:\([^()\s]*\))?[^()\s]*)(?:\s+"[^"]*")?\)/g;
const LOOKS_LIKE_ADDRESS = /^(?:[a-z][a-z0-9+.-]*:\/\/|www\.|mailto:)\S+$/i;
const ADDRESS_PLACEHOLDER = 'https://';

// A link made of the selection, or the link around it taken off (its text stays).
export function toggleLink(text, from, to) {
  // Just inside the link's text: [word](address)
  if (from > 0 && text[from - 1] === '[' && !text.slice(from, to).includes(']')) {
    const after = LINK_AFTER.exec(text.slice(to));
    if (after) return result([{ from: from - 1, to: from, insert: '' }, { from: to, to: to + after[0].length, insert: '' }], from - 1, to - 1);
  }
  // The selection is a whole link.
  const whole = WHOLE_LINK.exec(text.slice(from, to));
  if (whole) return result([{ from, to, insert: whole[1] }], from, from + whole[1].length);
  // A cursor anywhere in a link of its line.
  if (from === to) {
    const lineStart = text.lastIndexOf('\n', from - 1) + 1;
    const lineEnd = text.indexOf('\n', from) < 0 ? text.length : text.indexOf('\n', from);
    const line = text.slice(lineStart, lineEnd);
    for (const match of line.matchAll(LINK_IN_LINE)) {
      const start = lineStart + match.index;
      const end = start + match[0].length;
      if (from > start && from < end) {
        return result([{ from: start, to: end, insert: match[1] }], start, start + match[1].length);
      }
    }
  }
  let start = from;
  let end = to;
  while (start < end && /\s/.test(text[start])) start++;
  while (end > start && /\s/.test(text[end - 1])) end--;
  const selected = text.slice(start, end);
  if (LOOKS_LIKE_ADDRESS.test(selected)) {
    // An address becomes the link's target; the cursor waits for its text.
    return result([{ from: start, to: end, insert: `[](${selected})` }], start + 1);
  }
  if (start === end) {
    const word = wordAt(text, from);
    if (word) ({ from: start, to: end } = word);
    else {
      start = from;
      end = from;
    }
  }
  // The address placeholder is selected, to be typed over.
  const addressAt = end + 3;
  if (start === end) return result([{ from: start, to: start, insert: `[](${ADDRESS_PLACEHOLDER})` }], addressAt, addressAt + ADDRESS_PLACEHOLDER.length);
  return result(
    [{ from: start, to: start, insert: '[' }, { from: end, to: end, insert: `](${ADDRESS_PLACEHOLDER})` }],
    addressAt, addressAt + ADDRESS_PLACEHOLDER.length,
  );
}

// Words as a reader counts them: link addresses, image addresses and markup signs are not words;
// "don't", "well-known" and "3.14" are one word each; text written without spaces between words
// (Chinese, Japanese, Thai and others) is split as its language is. The word segmenter is used
// only on such runs, a short piece at a time: over long texts it takes time that grows faster
// than the text.
const LINK_TARGET = /\]\([^)\n]*\)/g;
const WORD = /[\p{L}\p{N}\p{M}]+(?:['’.\-][\p{L}\p{N}\p{M}]+)*/gu;
const UNSPACED_SCRIPT = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Thai}\p{Script=Lao}\p{Script=Khmer}\p{Script=Myanmar}]/u;
const SEGMENT_PIECE = 256;
const segmenter = typeof Intl !== 'undefined' && Intl.Segmenter ? new Intl.Segmenter(undefined, { granularity: 'word' }) : null;

function unspacedWords(run) {
  if (!segmenter) return 1;
  let n = 0;
  for (let at = 0; at < run.length; at += SEGMENT_PIECE) {
    for (const part of segmenter.segment(run.slice(at, at + SEGMENT_PIECE))) if (part.isWordLike) n++;
  }
  return n;
}

export function countWords(text) {
  let n = 0;
  for (const [word] of String(text).replace(LINK_TARGET, ']').matchAll(WORD)) {
    n += UNSPACED_SCRIPT.test(word) ? unspacedWords(word) : 1;
  }
  return n;
}

// Minutes at 230 words a minute, at least one for any text.
export const WORDS_PER_MINUTE = 230;
export function readingMinutes(words) {
  return words === 0 ? 0 : Math.max(1, Math.round(words / WORDS_PER_MINUTE));
}

// "1,234 words · 6 min read", or "12 of 1,234 words · 6 min read" with a selection.
export function wordStatus(total, selected = null) {
  const format = (n) => n.toLocaleString('en-US');
  const words = (n) => (n === 1 ? 'word' : 'words');
  const count = selected === null ? `${format(total)} ${words(total)}` : `${format(selected)} of ${format(total)} ${words(total)}`;
  return `${count} \u00b7 ${readingMinutes(total)} min read`;
}
