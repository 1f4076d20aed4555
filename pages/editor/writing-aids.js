// The editor's writing aids: bold, italic and link marks for Markdown, the word count with the
// reading time in the toolbar, and the display toggles (line numbers and soft wrap, remembered in
// the preferences; spell checking, for this window only). It owns the count's timer and the
// toggles' state as the preferences last gave it.
import { countWords, toggleEmphasis, toggleLink, wordStatus } from './markdown-marks.js';
import { Commands } from '../shared/protocol.js';

// Counting waits for a pause this long, so that typing stays smooth. The whole text is counted
// again only when it changed, and moving the selection counts only the selection; in a long text
// (counting ten megabytes takes about a second) both wait for a longer pause.
const COUNT_DELAY_MS = 250;
const LONG_TEXT = 1_000_000;
const LONG_COUNT_DELAY_MS = 2000;

// `surface` is the editing surface; `counts` the element that shows the count; `countable()`
// whether the document's words are worth counting (not JSON or YAML); `onError(text)` shows a
// failure to the user; `spellingLanguages` are the languages spell checking can use (none when the
// program found no dictionary). The marks are for Markdown: the shortcut rows offer them only
// there.
export function createWritingAids({ bridge, surface, counts, countable, onError, spellingLanguages = [] }) {
  let countTimer = null;
  let totalWords = null;  // null when the text changed since it was counted

  function showCount() {
    countTimer = null;
    if (!countable()) {
      counts.hidden = true;
      return;
    }
    if (totalWords === null) totalWords = countWords(surface.text());
    const selected = surface.selections();
    const spelling = surface.option('spellcheck') ? ` \u00b7 spelling: ${spellingLanguages.join(', ')}` : '';
    counts.textContent = wordStatus(totalWords, selected ? countWords(selected) : null) + spelling;
    counts.hidden = false;
  }

  function recount(textChanged = true) {
    if (textChanged) totalWords = null;
    if (countTimer !== null) clearTimeout(countTimer);
    const long = surface.length() > LONG_TEXT;
    countTimer = setTimeout(showCount, long ? LONG_COUNT_DELAY_MS : COUNT_DELAY_MS);
  }

  const mark = (edit) => () => { surface.format(edit); };

  // The preference is read again before it is written, so that the other fields stay as another
  // window may have just stored them.
  async function remember(field, value) {
    try {
      const prefs = await bridge.invoke(Commands.getPreferences);
      await bridge.invoke(Commands.savePreferences, { preferences: { ...prefs, [field]: value } });
    } catch (err) {
      console.error('Failed to save preferences:', err);
      onError(`The setting applies to this window only: it could not be saved (${err && err.message !== undefined ? err.message : err}).`);
    }
  }

  const toggle = (option, field) => () => {
    const on = !surface.option(option);
    surface.setOption(option, on);
    if (field) remember(field, on);
  };

  return {
    bold: mark((text, from, to) => toggleEmphasis(text, from, to, 2)),
    italic: mark((text, from, to) => toggleEmphasis(text, from, to, 1)),
    link: mark(toggleLink),
    toggleLineNumbers: toggle('lineNumbers', 'show_line_numbers'),
    toggleWrap: toggle('wrap', 'word_wrap'),
    toggleSpellcheck() {
      if (!surface.option('spellcheck') && spellingLanguages.length === 0) {
        onError('Spell checking needs a dictionary, and none was found. Quillora takes the system\'s Hunspell '
          + 'dictionaries (such as the hunspell-en-us package) when it is built.');
        return;
      }
      surface.setOption('spellcheck', !surface.option('spellcheck'));
      showCount();
    },
    // Takes the remembered toggles; an absent preference keeps the surface's default (no line
    // numbers, long lines wrapped).
    adopt(prefs) {
      if (!prefs) return;
      if (typeof prefs.show_line_numbers === 'boolean') surface.setOption('lineNumbers', prefs.show_line_numbers);
      if (typeof prefs.word_wrap === 'boolean') surface.setOption('wrap', prefs.word_wrap);
    },
    recount,
    // The count now, without waiting for a pause (after a document is loaded).
    countNow() {
      if (countTimer !== null) clearTimeout(countTimer);
      totalWords = null;
      showCount();
    },
  };
}
