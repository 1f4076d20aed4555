// Viewer page: shows one document in its window, with its toolbar, themes, shortcuts, find and
// the scroll exchange with editors of the same file. This module starts the page and puts the
// viewer's modules together; each of them owns its state.
import { filterDebugLines } from './shared/console.js';
import { isTextField, performEditAction } from './shared/edit-actions.js';
import { Commands, Events } from './shared/protocol.js';
import { announceScrolling, followScrollMessage, scrollGuard, scrollMessageFor } from './shared/scroll-link.js';
import { createShortcutSheet } from './shared/shortcut-sheet.js';
import { shortcutTable } from './shared/shortcut-table.js';
import { shortcutHandler } from './shared/shortcuts.js';
import { createDataForm } from './viewer/data-form.js';
import { createDataPaths } from './viewer/data-paths.js';
import { createDocumentFind } from './viewer/document-find.js';
import { createEditButton } from './viewer/edit-button.js';
import { createExport, readImageAsDataUrl } from './viewer/export.js';
import { createFollowing } from './viewer/following.js';
import { createHeadingMarks } from './viewer/heading-marks.js';
import { createLineDocument } from './viewer/line-document.js';
import { createFolding } from './viewer/folding.js';
import { createLineNumbers } from './viewer/line-numbers.js';
import { createLocalImages } from './viewer/local-images.js';
import { createLongMarkdown } from './viewer/long-markdown.js';
import { createNavigation } from './viewer/navigation.js';
import { dismissNotice } from './viewer/notice.js';
import { createOutline } from './viewer/outline.js';
import { createPopupMenu } from './viewer/popup-menu.js';
import { baseName, createShownDocument } from './viewer/shown-document.js';
import { createThemes } from './viewer/themes.js';
import { createPictures } from './viewer/pictures.js';
import { createTypesetting } from './viewer/typesetting.js';
import { viewerShortcuts } from './viewer/viewer-shortcuts.js';

const bridge = window.quillora;
const byId = (id) => document.getElementById(id);
const windowLabel = () => bridge.currentWindow.label;
const errorText = (err) => (typeof err === 'string' ? err : err && err.message !== undefined ? String(err.message) : String(err));

filterDebugLines();

const content = byId('markdown-content');
const scroller = document.querySelector('.content-wrapper');
const moves = scrollGuard(scroller);  // the guard of the scroller's programmatic moves
let scrollLinkEnabled = true;

// The document's scroller holds the keyboard whenever nothing else asks for it, so that the
// scrolling keys move the document.
const focusDocument = () => scroller.focus({ preventScroll: true });

const typesetting = createTypesetting({ content, scroller });
const themes = createThemes({
  bridge, menu: byId('theme-menu'), shown: () => pictures.themeShown(), changed: () => typesetting.themeChanged(),
});
const themeMenu = createPopupMenu({
  menu: byId('theme-menu'), button: byId('theme-btn'), items: '.theme-option', fallbackFocus: focusDocument,
});
const refreshMenu = createPopupMenu({
  menu: byId('refresh-menu'), button: byId('refresh-btn'), items: '.menu-option', fallbackFocus: focusDocument,
});
const localImages = createLocalImages(bridge, () => themes.current());
const pictures = createPictures({ content, theme: () => themes.current() });
const longMarkdown = createLongMarkdown({ content, scroller });
const whole = () => longMarkdown.finish();
const findOpen = () => Boolean(document.querySelector('.find-overlay.show'));
const lines = createLineDocument({
  bridge,
  scroller,
  findOpen,
  textForFind: () => find.searchAgain(),
  moved: () => {
    lineNumbers.linesChanged();
    folding.linesChanged();
  },
});
const navigation = createNavigation({
  bridge, content, scroller, whole, afterWhole: (run) => longMarkdown.afterWhole(run), document: () => ({ path: shown.path(), kind: shown.kind() }),
});
const outline = createOutline({
  panel: byId('outline-panel'),
  list: byId('outline-list'),
  rows: byId('outline-rows'),
  button: byId('outline-btn'),
  scroller,
  headings: navigation.headings,
  jump: navigation.jumpToElement,
});
const headingMarks = createHeadingMarks({
  content, scroller, isMarkdown: () => shown.kind() === 'markdown', jump: navigation.jumpToElement,
});
const find = createDocumentFind({ content, lines, whole, returnFocus: focusDocument });
// A PDF is searched by the window's own find bar: the page's find cannot see into the PDF viewer.
const isPdf = () => shown.kind() === 'pdf';
const pdfFind = () => bridge.invoke(Commands.openFindBar).catch((err) => console.error('Failed to open find:', err));
const openFind = () => (isPdf() ? pdfFind() : find.open());
// The window's find bar is not part of the page: its outcome is announced here.
function announceFindResult({ matches, active } = {}) {
  const status = byId('find-bar-status');
  if (status) status.textContent = matches > 0 ? `Match ${active} of ${matches}` : 'No matches';
}
const editButton = createEditButton({
  bridge, button: byId('edit-btn'), path: () => shown.path(), windowLabel, opened: () => shown.prepareUpdates(),
});
const lineNumbers = createLineNumbers({
  bridge,
  button: byId('numbers-btn'),
  content,
  kind: () => (shown.path() === null ? null : shown.kind()),
  lines,
});
const dataForm = createDataForm({
  bridge,
  button: byId('form-btn'),
  bar: byId('parse-problem'),
  kind: () => (shown.path() === null ? null : shown.kind()),
  reshow: () => refreshFile(),
});
const dataPaths = createDataPaths({
  bridge,
  status: byId('path-status'),
  menu: byId('data-menu'),
  content,
  shown: () => ({ path: shown.path(), kind: shown.kind(), theme: themes.current(), canonical: dataForm.canonical(shown.kind()) }),
  lines,
});
const folding = createFolding({
  bridge,
  content,
  shown: () => ({ path: shown.path(), kind: shown.kind(), theme: themes.current(), canonical: dataForm.canonical(shown.kind()) }),
  lines,
  actedLine: () => dataPaths.actedLine(),
});
const shown = createShownDocument({
  bridge,
  content,
  scroller,
  moves,
  theme: () => themes.current(),
  canonical: (kind) => dataForm.canonical(kind),
  longMarkdown,
  lines,
  navigation,
  outline,
  shown(path, kind) {
    outline.setAvailable(kind === 'markdown');
    headingMarks.documentChanged();
    dataForm.documentShown(content);
    lineNumbers.documentShown();
    dataPaths.documentShown();
    folding.documentShown().catch((err) => console.error('Failed to fold the document:', err));
    longMarkdown.afterWhole(() => {
      pictures.documentShown();
      localImages.documentShown(path, kind, content);
    });
    editButton.update();
  },
  showWindow,
});
window.__quilloraExport = createExport({
  content,
  path: () => (shown.failed() ? null : shown.path()),
  kind: () => shown.kind(),
  theme: () => themes.current(),
  whole,
  lines,
  readImage: readImageAsDataUrl,
});
const following = createFollowing({
  bridge,
  button: byId('refresh-btn'),
  option: byId('follow-option'),
  marker: byId('refresh-indicator'),
  refresh: refreshFile,
  path: () => shown.path(),
});

// ---------------------------------------------------------------------------------------------
// Opening and refreshing documents

async function showWindow() {
  try {
    const visible = await bridge.currentWindow.isVisible();
    if (!visible) await bridge.invoke(Commands.showWindow, { windowLabel: windowLabel() });
  } catch (err) {
    console.error('Failed to show window:', err);
  }
}

// Opens `path` in this window, or the file the reader picks when there is none.
export async function openFile(path, options) {
  if (!path) {
    try {
      path = await bridge.invoke(Commands.openFileDialog);
    } finally {
      focusDocument();
    }
    if (!path) return;
  }
  try {
    const before = shown.path();
    if (!(await shown.open(path, options))) return;
    if (path !== before && !shown.failed()) {
      bridge.invoke(Commands.noteRecentFile, { path })
        .catch((err) => console.error('Failed to note the recent file:', err));
    }
    const name = baseName(path);
    if (name) {
      try {
        await bridge.currentWindow.setTitle(`Quillora - ${name}`);
      } catch (err) {
        console.error('Failed to set window title:', err);
      }
    }
    await showWindow();
    try {
      await bridge.invoke(Commands.startFileWatcher, { filePath: path, windowLabel: windowLabel() });
    } catch (err) {
      console.error('Failed to start file watcher:', err);
    }
  } catch (err) {
    console.log('[DEBUG] Failed to open file:', err);
    alert(`Failed to open file: ${errorText(err)}`);
  }
}

async function refreshFile(options) {
  const path = shown.path();
  if (!path) return;
  const version = await following.versionNow();
  await openFile(path, options);
  following.refreshed(version);
}
window.refreshFile = refreshFile;

export const getTopLineForPreview = () => shown.anchor();
export const scrollPreviewToLine = (line) => shown.scrollToLine(line);
export const jumpToFragment = (fragment) => navigation.jumpToFragment(fragment);

// ---------------------------------------------------------------------------------------------
// Edit actions, printing and copying: a long Markdown rendering is put in whole first, and a line
// document's whole text stands in for the lines present. Select All takes the document only,
// never the toolbar or an overlay; a focused text field (find) keeps every action to itself.

function editAction(action) {
  if (isTextField(document.activeElement)) return performEditAction(action);
  if (action !== 'select-all') return performEditAction(action);
  whole();
  const selection = window.getSelection();
  const range = document.createRange();
  range.selectNodeContents(content);
  selection.removeAllRanges();
  selection.addRange(range);
  lines.selectedAll(selection);
  return undefined;
}

// Formulas and diagrams not typeset yet (in chunks the reader has not come near) are typeset first.
async function printPage() {
  if (lines.shown()) return lines.print();
  whole();
  await typesetting.everything();
  window.print();
}

function attachWholeDocumentActions() {
  document.addEventListener('copy', (event) => {
    whole();
    lines.copy(event);
    if (!event.defaultPrevented) typesetting.copy(event);
  });
  window.addEventListener('beforeprint', () => {
    whole();
    lines.beforePrint();
  });
  window.addEventListener('afterprint', () => lines.afterPrint());
}

// ---------------------------------------------------------------------------------------------
// Keyboard shortcuts and controls

const notPdf = () => shown.kind() !== 'pdf';
const isMarkdown = () => shown.path() !== null && shown.kind() === 'markdown';

const sheet = createShortcutSheet({ table: shortcutTable, firstSections: ['All windows', 'Viewer', 'Editing'] });

const SHORTCUTS = viewerShortcuts({
  notPdf,
  isMarkdown,
  find: openFind,
  print: () => printPage(),
  outline: () => outline.toggle(),
  openFile: () => openFile().catch((err) => console.error('Failed to open file:', err)),
  following: () => following.toggle(),
  refresh: () => refreshFile(),
  themes: () => themeMenu.toggle(),
  edit: () => editButton.open(),
  lineNumbers: () => lineNumbers.toggle(),
  dataForm: () => dataForm.toggle(),
  // In JSON the path and the value at the caret or pointer; elsewhere the clipboard's keys.
  copyPath: () => (dataPaths.applies() ? dataPaths.copyPath() : notPdf() && editAction('copy')),
  copyValue: () => (dataPaths.applies() ? dataPaths.copyValue() : notPdf() && editAction('paste')),
  fold: () => folding.applies() && folding.foldAtCaret(),
  unfold: () => folding.applies() && folding.unfoldAtCaret(),
  foldAll: () => folding.applies() && folding.foldAll(),
  unfoldAll: () => folding.applies() && folding.unfoldAll(),
  foldToLevel: (level) => folding.applies() && folding.foldToLevel(level),
  editAction,
  newWindow: () => bridge.invoke(Commands.createNewWindow, {}).catch((err) => console.error('Failed to create new window:', err)),
  closeWindow: () => bridge.currentWindow.close().catch((err) => console.error('Failed to close window:', err)),
});

// A toolbar button takes no focus from a click, and gives back the one a key press gave it: the
// next Space or Enter then scrolls the document rather than pressing the button again. A button
// that opens something with its own focus (a menu, find) leaves that focus where it is.
function keepFocusOffToolbar() {
  const toolbar = document.querySelector('.toolbar');
  // Set by a click and cleared by any focus change after it: a focus that the button's action gave
  // and an overlay's Escape gave back (to the button) is not taken away again.
  let focusUntouched = false;
  document.addEventListener('focusin', () => { focusUntouched = false; }, true);
  for (const button of toolbar.querySelectorAll('.toolbar-btn')) {
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', () => {
      focusUntouched = true;
      // Once every listener of the click has run, the button's own included.
      setTimeout(() => {
        if (!focusUntouched) return;
        focusUntouched = false;
        if (document.activeElement === button || document.activeElement === document.body) focusDocument();
      }, 0);
    });
  }
}

// Escape closes whatever overlay has it; with none open, it takes a notice away.
function onEscape(event) {
  if (event.key !== 'Escape' || event.defaultPrevented) return;
  if (dismissNotice()) event.preventDefault();
}

function wireControls() {
  keepFocusOffToolbar();
  byId('open-btn').addEventListener('click', () => {
    openFile().catch((err) => console.error('Failed to open file:', err));
  });
  byId('refresh-btn').addEventListener('click', () => { refreshFile(); });
  byId('refresh-btn').addEventListener('contextmenu', (event) => {
    event.preventDefault();
    refreshMenu.toggle();
  });
  byId('follow-option').addEventListener('click', () => {
    following.toggle();
    refreshMenu.close();
  });
  byId('theme-btn').addEventListener('click', () => themeMenu.toggle());
  byId('edit-btn').addEventListener('click', () => { editButton.open(); });
  byId('find-btn').addEventListener('click', () => (isPdf() ? pdfFind() : find.toggle()));
  byId('form-btn').addEventListener('click', () => { dataForm.toggle(); });
  byId('numbers-btn').addEventListener('click', () => { lineNumbers.toggle(); });
  byId('outline-btn').addEventListener('click', () => outline.toggle());
  for (const option of document.querySelectorAll('.theme-option')) {
    option.addEventListener('click', () => {
      themes.apply(option.dataset.theme);
      themeMenu.close();
    });
  }
  document.addEventListener('click', (event) => {
    const target = event.target;
    if (!byId('refresh-menu').contains(target)) refreshMenu.close({ returnFocus: false });
    if (byId('theme-menu').contains(target) || byId('theme-btn').contains(target)) return;
    themeMenu.close({ returnFocus: false });
  });
  document.addEventListener('keydown', shortcutHandler(SHORTCUTS));
  document.addEventListener('keydown', onEscape);
}

// ---------------------------------------------------------------------------------------------
// Scroll exchange with editors and other viewers of the same file

function attachPreviewScrollSync() {
  announceScrolling({
    bridge,
    scroller,
    guard: moves,
    linkedPath: () => (shown.path() && scrollLinkEnabled && shown.kind() !== 'pdf' ? shown.path() : null),
    // A long rendering still going in has no scroll fraction yet: the reader's first moves in it
    // are not announced rather than held up by putting in the rest.
    anchor: () => (longMarkdown.comingIn() ? null : shown.anchor()),
  });
}

function applyScrollSync(event) {
  if (!shown.path() || !scrollLinkEnabled) return;
  const message = scrollMessageFor(event, windowLabel(), shown.path());
  if (!message) return;
  followScrollMessage(message, {
    followsLines: (kind) => kind === 'json' || kind === 'yaml',
    toLine: shown.scrollToLine,
    toFraction: shown.scrollToFraction,
  });
}

// ---------------------------------------------------------------------------------------------
// Start-up

async function registerEvents() {
  await bridge.listen(Events.fileChanged, following.fileChanged);
  await bridge.listen(Events.themeChanged, (event) => { themes.adopt(event.payload); });
  await bridge.listen(Events.menuEdit, (event) => {
    if (document.hasFocus()) editAction(event.payload);
  });
  await bridge.listen(Events.scrollLinkChanged, (event) => { scrollLinkEnabled = Boolean(event.payload); });
  await bridge.listen(Events.menuPrint, () => {
    if (document.hasFocus()) printPage();
  });
  await bridge.listen(Events.menuFind, () => {
    if (document.hasFocus()) openFind();
  });
  await bridge.listen(Events.menuShortcuts, () => {
    if (document.hasFocus()) sheet.open();
  });
  await bridge.listen(Events.scrollSync, applyScrollSync);
  await bridge.listen(Events.findBarResult, (event) => announceFindResult(event.payload));
  await bridge.listen(Events.linkFragment, (event) => jumpToFragment(String(event.payload)));
  await bridge.listen(Events.fileRemoved, following.fileRemoved);
  await bridge.listen(Events.followChangesChanged, (event) => following.adopt(Boolean(event.payload)));
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function pollOpenedFiles() {
  for (let attempt = 1; attempt <= 10; attempt++) {
    let files = null;
    try {
      files = await bridge.invoke(Commands.getOpenedFiles);
    } catch (err) {
      console.error('Failed to check for opened files:', err);
    }
    if (Array.isArray(files) && files.length > 0) {
      await openFile(files[0]);
      // The desktop may hand over several documents at once: each further one gets its own window.
      for (const path of files.slice(1)) {
        try {
          await bridge.invoke(Commands.createNewWindow, { filePath: path });
        } catch (err) {
          console.error('Failed to open window for handed-over file:', err);
        }
      }
      try {
        await bridge.invoke(Commands.clearOpenedFiles);
      } catch (err) {
        console.error('Failed to clear opened files:', err);
      }
      return;
    }
    if (attempt < 10) await sleep(100);
  }
}

async function start() {
  try {
    wireControls();
    focusDocument();
    attachWholeDocumentActions();
    await themes.load();
    following.load();
    await Promise.all([dataForm.load(), lineNumbers.load()]);
    await editButton.update();
    attachPreviewScrollSync();
    scroller.addEventListener('scroll', () => longMarkdown.moreAhead(), { passive: true });
    await registerEvents();

    let path = null;
    try {
      path = await bridge.invoke(Commands.getFilePathFromWindowLabel);
    } catch (err) {
      console.log('[DEBUG] Failed to get file path from window label:', err);
      path = null;
    }
    if (path) {
      try {
        await openFile(path);
        // A window opened from a link to a place in its document goes there once shown.
        if (typeof window.__LINK_FRAGMENT__ === 'string') jumpToFragment(window.__LINK_FRAGMENT__);
      } catch (err) {
        console.log('[DEBUG] openFile failed:', err);
      }
    } else {
      await pollOpenedFiles();
    }
  } catch (err) {
    console.error('[CRITICAL ERROR] Initialization failed:', err);
  }
}

window.addEventListener('beforeunload', () => {
  bridge.invoke(Commands.stopFileWatcher, { windowLabel: windowLabel() })
    .catch((err) => console.error('Failed to stop file watcher:', err));
  shown.close();
});

start();
