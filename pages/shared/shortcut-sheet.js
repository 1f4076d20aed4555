// The shortcuts sheet: an overlay listing every row of the shortcut table by section. It is
// built on first opening; Escape, its close button or a click beside it closes it and gives the
// focus back to where it was. Opening an open sheet changes nothing, so a key and a menu event
// arriving for the same press cannot close it again.
import { element } from './elements.js';

// `table` is the shortcut table; `firstSections` are shown first, the rest in the table's order.
export function createShortcutSheet({ table, firstSections = [] }) {
  let sheet = null;
  let returnFocus = null;

  function sections() {
    const order = [...firstSections];
    for (const row of table) if (!order.includes(row.section)) order.push(row.section);
    return order
      .map((name) => ({ name, rows: table.filter((row) => row.section === name) }))
      .filter((section) => section.rows.length > 0);
  }

  // "Ctrl+Shift+O" as one key cap per key.
  function keyCaps(keys) {
    const parts = keys.endsWith('++') ? [...keys.slice(0, -2).split('+'), '+'] : keys.split('+');
    const caps = [];
    parts.forEach((part, i) => {
      if (i > 0) caps.push('+');
      caps.push(element('kbd', { textContent: part }));
    });
    return caps;
  }

  function build() {
    const close = element('button', {
      type: 'button', className: 'shortcut-sheet-close', textContent: '\u2715', title: 'Close (Escape)', onClick: () => hide(),
    });
    close.setAttribute('aria-label', 'Close');
    const title = element('h2', { id: 'shortcut-sheet-title', textContent: 'Keyboard Shortcuts' });
    const body = element('div', { className: 'shortcut-sheet-sections' }, sections().map((section) => (
      element('section', { className: 'shortcut-sheet-section' }, [
        element('h3', { textContent: section.name }),
        element('table', {}, [element('tbody', {}, section.rows.map((row) => (
          element('tr', {}, [
            element('td', { className: 'shortcut-keys' }, keyCaps(row.keys)),
            element('td', { className: 'shortcut-action', textContent: row.action }),
          ])
        )))]),
      ])
    )));
    const panel = element('div', { className: 'shortcut-sheet-panel', tabIndex: -1 }, [
      element('div', { className: 'shortcut-sheet-head' }, [title, close]),
      body,
    ]);
    panel.setAttribute('role', 'dialog');
    panel.setAttribute('aria-modal', 'true');
    panel.setAttribute('aria-labelledby', 'shortcut-sheet-title');
    const backdrop = element('div', { id: 'shortcut-sheet', className: 'shortcut-sheet', hidden: true }, [panel]);
    backdrop.addEventListener('click', (event) => { if (event.target === backdrop) hide(); });
    // The sheet's keys stay in the sheet: Escape closes it, and nothing typed reaches the page
    // underneath while it is open.
    backdrop.addEventListener('keydown', (event) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        hide();
      }
      event.stopPropagation();
    });
    document.body.appendChild(backdrop);
    return backdrop;
  }

  function show() {
    if (!sheet) sheet = build();
    if (!sheet.hidden) return;
    returnFocus = document.activeElement;
    sheet.hidden = false;
    sheet.querySelector('.shortcut-sheet-panel').focus();
  }

  function hide() {
    if (!sheet || sheet.hidden) return;
    sheet.hidden = true;
    const back = returnFocus;
    returnFocus = null;
    if (back && back.isConnected && typeof back.focus === 'function') back.focus();
  }

  return {
    open: show,
    close: hide,
    isOpen: () => Boolean(sheet && !sheet.hidden),
  };
}
