// Viewer page: shows one document in its window, with its toolbar, themes, shortcuts, find and
// the scroll exchange with editors of the same file. This module starts the page and puts the
// viewer's modules together; each of them owns its state.
import { filterDebugLines } from './shared/console.js';
import { performEditAction } from './shared/edit-actions.js';
import { Commands, Events } from './shared/protocol.js';
import { announceScrolling, followScrollMessage, scrollGuard, scrollMessageFor } from './shared/scroll-link.js';
import { anyCase, editShortcuts, lowerOnly, shortcutHandler } from './shared/shortcuts.js';
import { createDocumentFind } from './viewer/document-find.js';
import { createEditButton } from './viewer/edit-button.js';
import { createExport, readImageAsDataUrl } from './viewer/export.js';
import { createFollowing } from './viewer/following.js';
import { createLineDocument } from './viewer/line-document.js';
import { createLocalImages } from './viewer/local-images.js';
import { createLongMarkdown } from './viewer/long-markdown.js';
import { createNavigation } from './viewer/navigation.js';
import { createOutline } from './viewer/outline.js';
import { baseName, createShownDocument } from './viewer/shown-document.js';
import { createThemes } from './viewer/themes.js';

const bridge = window.quillora;
const byId = (id) => document.getElementById(id);
const windowLabel = () => bridge.currentWindow.label;
const errorText = (err) => (typeof err === 'string' ? err : err && err.message !== undefined ? String(err.message) : String(err));

filterDebugLines();

const content = byId('markdown-content');
const scroller = document.querySelector('.content-wrapper');
const moves = scrollGuard(scroller);  // the guard of the scroller's programmatic moves
let scrollLinkEnabled = true;

const themes = createThemes({ bridge, menu: byId('theme-menu') });
const localImages = createLocalImages(bridge, () => themes.current());
const longMarkdown = createLongMarkdown({ content, scroller });
const whole = () => longMarkdown.finish();
const findOpen = () => Boolean(document.querySelector('.find-overlay.show'));
const lines = createLineDocument({ bridge, scroller, findOpen, textForFind: () => find.searchAgain() });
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
const find = createDocumentFind({ content, lines, whole });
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
const shown = createShownDocument({
  bridge,
  content,
  scroller,
  moves,
  theme: () => themes.current(),
  longMarkdown,
  lines,
  navigation,
  outline,
  shown(path, kind) {
    outline.setAvailable(kind === 'markdown');
    longMarkdown.afterWhole(() => localImages.documentShown(path, kind, content));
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
  menu: byId('refresh-menu'),
  option: byId('follow-option'),
  marker: byId('refresh-indicator'),
  refresh: refreshFile,
  hasDocument: () => shown.path() !== null,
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
    path = await bridge.invoke(Commands.openFileDialog);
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
  await openFile(path, options);
  following.refreshed();
}
window.refreshFile = refreshFile;

export const getTopLineForPreview = () => shown.anchor();
export const scrollPreviewToLine = (line) => shown.scrollToLine(line);
export const jumpToFragment = (fragment) => navigation.jumpToFragment(fragment);

// ---------------------------------------------------------------------------------------------
// Edit actions, printing and copying: a long Markdown rendering is put in whole first, and a line
// document's whole text stands in for the lines present.

function editAction(action) {
  if (action === 'select-all') whole();
  performEditAction(action);
  if (action === 'select-all') lines.selectedAll(window.getSelection());
}

function printPage() {
  if (lines.shown()) return lines.print();
  whole();
  window.print();
  return Promise.resolve();
}

function attachWholeDocumentActions() {
  document.addEventListener('copy', (event) => {
    whole();
    lines.copy(event);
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

const SHORTCUTS = [
  { key: anyCase('f'), run: openFind },
  { key: anyCase('p'), when: notPdf, run: () => printPage() },
  { key: anyCase('o'), shift: true, when: isMarkdown, run: () => outline.toggle() },
  { key: lowerOnly('o'), run: () => openFile().catch((err) => console.error('Failed to open file:', err)) },
  { key: anyCase('r'), shift: true, run: () => following.toggle() },
  { key: lowerOnly('r'), run: () => refreshFile() },
  { key: lowerOnly('t'), run: () => themes.toggleMenu() },
  { key: lowerOnly('e'), run: () => editButton.open() },
  { key: lowerOnly('l'), run: () => {} },
  ...editShortcuts(notPdf, editAction),
  {
    key: lowerOnly('n'),
    run: () => bridge.invoke(Commands.createNewWindow, {}).catch((err) => console.error('Failed to create new window:', err)),
  },
  { key: lowerOnly('w'), run: () => bridge.currentWindow.close().catch((err) => console.error('Failed to close window:', err)) },
];

function wireControls() {
  byId('open-btn').addEventListener('click', () => {
    openFile().catch((err) => console.error('Failed to open file:', err));
  });
  byId('refresh-btn').addEventListener('click', () => { refreshFile(); });
  byId('refresh-btn').addEventListener('contextmenu', (event) => following.toggleMenu(event));
  byId('follow-option').addEventListener('click', () => {
    following.toggle();
    following.closeMenu();
  });
  byId('refresh-menu').addEventListener('keydown', (event) => {
    if (event.key === 'Escape') following.closeMenu();
  });
  byId('theme-btn').addEventListener('click', () => themes.toggleMenu());
  byId('edit-btn').addEventListener('click', () => { editButton.open(); });
  byId('find-btn').addEventListener('click', () => (isPdf() ? pdfFind() : find.toggle()));
  byId('outline-btn').addEventListener('click', () => outline.toggle());
  for (const option of document.querySelectorAll('.theme-option')) {
    option.addEventListener('click', () => {
      themes.apply(option.dataset.theme);
      themes.toggleMenu();
    });
  }
  document.addEventListener('click', (event) => {
    const target = event.target;
    if (!byId('refresh-menu').contains(target)) following.closeMenu();
    if (byId('theme-menu').contains(target) || byId('theme-btn').contains(target)) return;
    themes.closeMenu();
  });
  document.addEventListener('keydown', shortcutHandler(SHORTCUTS));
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
  await bridge.listen(Events.scrollSync, applyScrollSync);
  await bridge.listen(Events.findBarResult, (event) => announceFindResult(event.payload));
  await bridge.listen(Events.linkFragment, (event) => jumpToFragment(String(event.payload)));
  await bridge.listen(Events.fileRemoved, following.fileRemoved);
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
    attachWholeDocumentActions();
    await themes.load();
    following.load();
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
