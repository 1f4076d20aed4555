// The path of the JSON value under the pointer or at the caret (`.spec.containers[0].image`), in a
// slim status line over the window's foot, and copying that path or the value itself (its text as
// laid out) from the document's context menu or with Ctrl+Shift+C and Ctrl+Shift+V. The program
// reads paths and values off the view's lines, so the page needs only a line's number, in the
// longest documents too.
//
// The module owns the line the status line names, the line the context menu was opened on and
// the answers under way.

import { Commands } from '../shared/protocol.js';
import { lineCountOf } from './line-numbers.js';
import { lineHeightOf } from './line-window.js';
import { showNotice } from './notice.js';

const ASK_DELAY_MS = 60;  // a pointer passing over lines asks for the line it rests on

// `status` shows the path, `menu` holds the Copy path and Copy value items; `content` holds the
// document; `shown()` is { path, kind, theme, canonical } of the document shown, and
// `lines.shown()` its line window when it comes as one.
export function createDataPaths({ bridge, status, menu, content, shown, lines }) {
  let pointerLine = null;
  let caretLine = null;
  let menuLine = null;
  let wholeCount = null;  // the line count of a whole view, counted once
  let asked = 0;
  let timer = null;

  const applies = () => shown().kind === 'json';
  // The caret's and the pointer's lines are followed in YAML too, which folds at them.
  const follows = () => applies() || shown().kind === 'yaml';
  const block = () => (follows() ? content.querySelector('.highlight > pre') : null);

  // The 0-based line at viewport height `y`, or null outside the document's lines.
  function lineAtY(y) {
    const pre = block();
    if (!pre) return null;
    const h = lineHeightOf(pre);
    const lineWindow = lines.shown();
    let line;
    let count;
    if (lineWindow) {
      const row = lineWindow.present().first + Math.floor((y - lineWindow.presentTop()) / h);
      if (row < 0 || row >= lineWindow.rowCount()) return null;
      return lineWindow.lineOfRow(row);
    } else {
      const style = getComputedStyle(pre);
      line = Math.floor((y - (pre.getBoundingClientRect().top + pre.clientTop + parseFloat(style.paddingTop))) / h);
      count = wholeCount ??= lineCountOf((pre.querySelector(':scope > code') || pre).textContent);
    }
    return line >= 0 && line < count ? line : null;
  }

  function caretLineOf(selection) {
    const pre = block();
    if (!pre || selection.rangeCount === 0 || !pre.contains(selection.focusNode)) return null;
    const range = document.createRange();
    range.setStart(selection.focusNode, selection.focusOffset);
    const rect = range.getClientRects()[0] || selection.focusNode.parentElement?.getBoundingClientRect();
    return rect ? lineAtY(rect.top + rect.height / 2) : null;
  }

  const target = () => shown();
  const ask = (command, line) => {
    const { path, theme, canonical } = target();
    return bridge.invoke(command, { path, theme, line, ...(canonical ? { canonical: true } : {}) });
  };

  function showPath(line) {
    clearTimeout(timer);
    if (line === null) return;
    const ticket = ++asked;
    timer = setTimeout(() => {
      ask(Commands.getDataPath, line).then((path) => {
        if (ticket !== asked || !applies()) return;
        setStatus(path ?? '');
      }, (err) => console.error('Failed to find the path:', err));
    }, ASK_DELAY_MS);
  }

  // The status line lies over the foot of the view while it names a path, so that the view's
  // layout (and the line model of a long one) stays as it is without it.
  function setStatus(text) {
    status.querySelector('.path-status-text').textContent = text;
    status.hidden = text === '';
  }

  // The line a shortcut or the menu acts on: the caret's, else the pointer's.
  const actedLine = () => caretLine ?? pointerLine;

  async function copy(what, line) {
    if (line === null || !applies()) return;
    const command = what === 'path' ? Commands.getDataPath : Commands.getDataValue;
    try {
      const text = await ask(command, line);
      if (text === null) return;
      await navigator.clipboard.writeText(String(text));
      showNotice(what === 'path' ? `Copied ${text}` : 'Copied the value');
    } catch (err) {
      console.error(`Failed to copy the ${what}:`, err);
      showNotice(`The ${what} could not be copied.`);
    }
  }

  function closeMenu() {
    menu.classList.remove('show');
    menuLine = null;
  }

  function openMenu(event) {
    const line = lineAtY(event.clientY);
    if (line === null) return;
    event.preventDefault();
    menuLine = line;
    menu.style.left = `${Math.min(event.clientX, window.innerWidth - 180)}px`;
    menu.style.top = `${Math.min(event.clientY, window.innerHeight - 90)}px`;
    menu.classList.add('show');
    menu.querySelector('button')?.focus();
  }

  content.addEventListener('mousemove', (event) => {
    if (!follows()) return;
    const line = lineAtY(event.clientY);
    if (line === null || line === pointerLine) return;
    pointerLine = line;
    if (applies()) showPath(line);
  });
  content.addEventListener('contextmenu', (event) => {
    if (applies()) openMenu(event);
  });
  document.addEventListener('selectionchange', () => {
    if (!follows()) return;
    const line = caretLineOf(window.getSelection());
    if (line === null || line === caretLine) return;
    caretLine = line;
    if (applies()) showPath(line);
  });
  document.addEventListener('click', (event) => {
    if (!menu.contains(event.target)) closeMenu();
  });
  menu.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') closeMenu();
  });
  for (const item of menu.querySelectorAll('[data-copy]')) {
    item.addEventListener('click', () => {
      const line = menuLine;
      closeMenu();
      copy(item.dataset.copy, line);
    });
  }

  return {
    applies,
    // A document is shown: the status line is there for JSON only, and names nothing yet.
    documentShown() {
      pointerLine = caretLine = null;
      wholeCount = null;
      asked++;
      closeMenu();
      setStatus('');
    },
    // The 0-based line at the caret, else under the pointer; null when neither is on a line.
    actedLine,
    copyPath: () => copy('path', actedLine()),
    copyValue: () => copy('value', actedLine()),
  };
}
