// Editor page: edits one document's source, saves after each pause in typing, refreshes the
// preview after each save and scrolls together with it.
//
// The page writes only a document it could load, and each write names the version of the file on
// disk that the text was based on: a file that changed on disk meanwhile is never overwritten
// unseen. A change on disk is taken in when nothing is unsaved, and otherwise the user chooses
// between the disk's text and their own, with nothing written until then.
import { editorShortcuts } from './editor/editor-shortcuts.js';
import { createSurface } from './editor/editor-surface.js';
import { lineChanges } from './editor/line-diff.js';
import { createWritingAids } from './editor/writing-aids.js';
import { filterDebugLines } from './shared/console.js';
import { kindOfPath } from './shared/document-kinds.js';
import { isTextField, performEditAction } from './shared/edit-actions.js';
import { createFind, matchRanges } from './shared/find.js';
import { Commands, Events } from './shared/protocol.js';
import {
  announceScrolling, followScrollMessage, scrollFraction, scrollGuard, scrollMessageFor,
} from './shared/scroll-link.js';
import { createShortcutSheet } from './shared/shortcut-sheet.js';
import { shortcutTable } from './shared/shortcut-table.js';
import { shortcutHandler } from './shared/shortcuts.js';
import { showTheme } from './shared/theme.js';

const bridge = window.quillora;

const SAVE_DELAY_MS = 700;

filterDebugLines();

let currentFilePath = null;
let previewWindow = null;
let isDirty = false;
// The version of the file on disk that the text was loaded from or last written as. It stays null
// when loading failed, and without it nothing is ever written.
let diskVersion = null;
// Set when the file on disk changed under unsaved text: the bar asks the user to reload or to
// keep their text, and no save runs until they have chosen.
let conflict = false;
let saveTimeout = null;
let scrollLinkEnabled = true;

// Every change bumps the edit count; a save only makes the page clean when no change came in
// while it was under way, so an edit made during a save is never taken for saved.
let editCount = 0;
// Saves run one after another, each taking the text when its turn comes.
let saveChain = Promise.resolve(true);
let pendingSaves = 0;

// Closing: set when a save made for closing failed, so the window asks before discarding.
let closeSaveFailed = false;
let closing = false;

// The editing surface and the guard of its scroller's programmatic moves, set when the page starts.
let surface = null;
let scrollMoves = null;
let aids = null;
// Edits count from the moment the loaded text is shown.
let tracking = false;
// The program keeps a copy of the text, so that it can write it itself when this page cannot
// answer at quit (its process ended with the program's). The copy is sent whole once the text is
// taken from disk, then each change as the surface makes it; `heldChanges` counts the change lists
// sent since the whole text. Nothing is sent for a document that could not be loaded.
let holding = false;
let heldChanges = 0;
// Set while the latest edit is an undo or redo: the text it brings back is saved as it is, since
// laying it out again would put back the layout that was just undone.
let historyMove = false;

function isJsonPath() {
  return kindOfPath(currentFilePath || '') === 'json';
}

// The surface's language: JSON and YAML by their own grammar, everything else as Markdown.
function editorKind() {
  const kind = kindOfPath(currentFilePath || '');
  return kind === 'json' || kind === 'yaml' ? kind : 'markdown';
}

function baseName(path) {
  const parts = String(path).split(/[/\\]/);
  return parts[parts.length - 1];
}

// A missing or empty theme leaves the page as it is.
function setTheme(theme) {
  if (typeof theme === 'string' && theme) showTheme(theme);
}

function updateStatus(text) {
  const el = document.getElementById('editor-status');
  if (el) el.textContent = text;
}

function errorText(err) {
  if (typeof err === 'string') return err;
  if (err && err.message !== undefined) return String(err.message);
  return String(err);
}

// ---- The program's copy of the text ------------------------------------------------------

function holdFailed(err) {
  console.error('Failed to keep the program\'s copy of the text:', err);
}

// The whole text as shown now, taken from disk at `version`.
function holdWholeText(version) {
  holding = true;
  heldChanges = 0;
  bridge.invoke(Commands.holdText, { content: surface.text(), version }).catch(holdFailed);
}

function holdChanges(changes, length) {
  if (!holding) return;
  heldChanges++;
  bridge.invoke(Commands.holdChanges, { changes, sequence: heldChanges, length }).catch(holdFailed);
}

// The text after the `through`-th change list is on disk at `version`.
function holdSaved(version, through) {
  if (holding) bridge.invoke(Commands.holdSaved, { version, through }).catch(holdFailed);
}

// ---- The bar under the toolbar ------------------------------------------------------------

// Says why the page cannot load or save, or that the file changed on disk; `choices` shows the
// buttons that settle a change on disk.
function showBar(text, { choices = false } = {}) {
  const bar = document.getElementById('editor-bar');
  document.getElementById('editor-bar-text').textContent = text;
  bar.classList.toggle('choices', choices);
  bar.hidden = false;
}

function hideBar() {
  document.getElementById('editor-bar').hidden = true;
}

const CHANGED_ON_DISK = 'File changed on disk';

function holdForChoice() {
  conflict = true;
  if (saveTimeout !== null) {
    clearTimeout(saveTimeout);
    saveTimeout = null;
  }
  showBar('This file changed on disk', { choices: true });
}

function markDirty() {
  editCount++;
  if (!isDirty) {
    isDirty = true;
    updateStatus('Modified');
  }
}

function scheduleAutoSave() {
  if (saveTimeout !== null) clearTimeout(saveTimeout);
  if (conflict) {
    saveTimeout = null;
    return;
  }
  saveTimeout = setTimeout(() => {
    saveTimeout = null;
    saveFile();
  }, SAVE_DELAY_MS);
}

// Where an offset of the old text lands in the laid-out text: after the same number of
// non-blank characters, since laying out JSON only moves white space around.
function mapOffset(oldText, newText, offset) {
  let solid = 0;
  for (let i = 0; i < offset && i < oldText.length; i++) if (!/\s/.test(oldText[i])) solid++;
  let j = 0;
  for (; j < newText.length && solid > 0; j++) if (!/\s/.test(newText[j])) solid--;
  return j;
}

// Replaces the text as one undoable step, keeping the caret and the reading position.
function replaceText(text) {
  const { scrollTop } = surface.scroller;
  surface.replace(text, mapOffset);
  scrollMoves.moveTo(scrollTop);
}

// Takes another version of the document as one undoable step that changes only the lines that
// differ, so the caret and the selection stay with their text, and the reading position stays.
function takeText(text) {
  const { scrollTop } = surface.scroller;
  surface.applyChanges(lineChanges(surface.text(), text));
  scrollMoves.moveTo(scrollTop);
}

// JSON is laid out as the user reads it; a text that is not valid JSON is kept as it is.
async function laidOut(content, context) {
  if (!isJsonPath()) return content;
  try {
    return await bridge.invoke(Commands.layoutJson, { content });
  } catch (err) {
    console.warn(`JSON layout failed ${context}:`, err);
    return content;
  }
}

// One save: true when nothing is left unwritten by it (also when there was nothing to do).
// Without a loaded version nothing is written, and while the user has a change on disk to settle
// nothing is written either.
async function writeOnce() {
  if (!currentFilePath || !isDirty) return true;
  if (diskVersion === null || conflict) return false;
  const startedAt = editCount;
  let content = surface.text();
  let through = heldChanges;
  if (isJsonPath() && !historyMove) {
    const formatted = await laidOut(content, 'on save; saving raw content');
    content = formatted;
    // Only text that nobody has changed since it was taken is replaced.
    if (editCount === startedAt && surface.text() !== formatted) {
      replaceText(formatted);
      through = heldChanges;
    }
  }
  try {
    const answer = await bridge.invoke(Commands.saveFile, { path: currentFilePath, content, expectedVersion: diskVersion });
    diskVersion = answer.version;
    holdSaved(answer.version, through);
  } catch (err) {
    const cause = errorText(err);
    updateStatus('Error saving');
    if (cause === CHANGED_ON_DISK) {
      holdForChoice();
      return false;
    }
    console.error('Failed to save file:', err);
    showBar(cause);
    return false;
  }
  hideBar();
  if (editCount === startedAt) {
    isDirty = false;
    updateStatus('Saved');
  }
  if (previewWindow) {
    bridge.invoke(Commands.refreshPreview, { window: previewWindow }).catch(() => {});
  }
  return true;
}

// Saves and the look at the disk after a change run one after another, so that a version on disk
// is compared only once the saves before it have answered.
function queued(step) {
  const run = saveChain.then(step, step);
  saveChain = run.catch(() => false);
  return run;
}

function saveFile() {
  pendingSaves++;
  return queued(writeOnce).finally(() => { pendingSaves--; });
}

// ---- Changes on disk ------------------------------------------------------------------------

// Takes the text and version on disk as one undoable step, the caret and reading position kept.
// False when the file could not be read, or when the user edited meanwhile (then the edits
// stay and the bar asks).
async function takeDiskText() {
  const startedAt = editCount;
  let loaded;
  try {
    loaded = await bridge.invoke(Commands.readFileForEditing, { path: currentFilePath });
  } catch (err) {
    console.error('Failed to reload file:', err);
    showBar(errorText(err), { choices: conflict });
    return false;
  }
  const text = await laidOut(loaded.content, 'on reload; showing raw');
  if (editCount !== startedAt) {
    holdForChoice();
    return false;
  }
  takeText(text);
  diskVersion = loaded.version;
  holdWholeText(loaded.version);
  conflict = false;
  isDirty = false;
  hideBar();
  updateStatus('Reloaded from disk');
  return true;
}

// "file-changed": our own save brings the version we already know; anything else is taken in
// when nothing is unsaved, and otherwise held for the user's choice.
async function onDiskChange() {
  if (diskVersion === null || conflict) return;
  let now;
  try {
    now = await bridge.invoke(Commands.fileVersion, { path: currentFilePath });
  } catch (err) {
    // A file that is gone, or cannot be read now, is left to the next save, which is checked.
    console.warn('Failed to read the version on disk:', err);
    return;
  }
  if (now === diskVersion) return;
  if (isDirty || saveTimeout !== null) holdForChoice();
  else await takeDiskText();
}

function reloadFromDisk() {
  return queued(takeDiskText);
}

// "Keep mine": the version on disk becomes the one the next save expects, and the editor's text
// is written over it.
function keepMine() {
  return queued(async () => {
    try {
      diskVersion = await bridge.invoke(Commands.fileVersion, { path: currentFilePath });
    } catch (err) {
      console.error('Failed to read the version on disk:', err);
      showBar(errorText(err), { choices: true });
      return false;
    }
    conflict = false;
    isDirty = true;
    hideBar();
    return true;
  }).then((ready) => (ready ? saveFile() : false));
}

function hasUnsavedText() {
  return !!currentFilePath && diskVersion !== null && (isDirty || pendingSaves > 0);
}

// Writes everything that is pending; false when a write failed and the text is not on disk.
async function flushSaves() {
  if (saveTimeout !== null) {
    clearTimeout(saveTimeout);
    saveTimeout = null;
  }
  for (let attempt = 0; attempt < 5 && hasUnsavedText(); attempt++) {
    if (!(await saveFile())) return false;
  }
  return !hasUnsavedText();
}

// Called by the program before it quits: writes what is pending now; true when the text is on
// disk (or there is nothing to write), false when it could not be written.
window.__quilloraSaveAll = () => flushSaves();

// The close button and Cmd/Ctrl+w: write first, then ask the window to close. When the write
// failed the window asks the user before anything is discarded.
async function closeEditor() {
  if (closing) return;
  closing = true;
  let saved = false;
  try {
    saved = await flushSaves();
  } finally {
    closing = false;
  }
  if (!saved) closeSaveFailed = true;
  bridge.currentWindow.close().catch((err) => console.error('Failed to close window:', err));
}

// Asked by the window before it closes, whatever started the closing: true lets it close;
// false holds it while the page writes its text (the page asks to close again afterwards);
// "unsaved" means the text could not be written, and the user decides whether to discard it.
window.__quilloraBeforeClose = () => {
  if (!hasUnsavedText()) return true;
  if (closing) return false;
  if (closeSaveFailed) {
    closeSaveFailed = false;
    return 'unsaved';
  }
  closeEditor();
  return false;
};

function printPreview() {
  if (!previewWindow) return;
  bridge.invoke(Commands.printWindow, { window: previewWindow }).catch(() => {});
}

// ---- Edit actions ------------------------------------------------------------------------

// Undo, redo and select-all act on the surface's own history and whole document while it has the
// focus (the browser's commands would see only the lines on screen); the rest, and every action
// in other fields, go through the browser's editing commands. Select All outside a text field
// takes the document's text, never the toolbar's.
function editAction(action) {
  if (surface && action === 'select-all' && !isTextField(document.activeElement)) {
    surface.focus();
    return void surface.selectAll();
  }
  if (surface && surface.hasFocus()) {
    if (action === 'undo') return void surface.undo();
    if (action === 'redo') return void surface.redo();
    if (action === 'select-all') return void surface.selectAll();
  }
  performEditAction(action);
}

// ---- Find -------------------------------------------------------------------------------

// The whole document: a match is selected and its line brought to the middle of the view.
const editorText = {
  matches: (query) => matchRanges(surface.text(), query),
  select(match) {
    surface.select(match.start, match.end);
  },
  clearSelection() {},
  selectedText: () => surface.selectedText(),
};

const find = createFind(editorText, { buttonType: 'button', returnFocus: () => surface.focus() });

// ---- Scroll synchronisation ------------------------------------------------------------

function updateLinkScrollButton() {
  const btn = document.getElementById('link-scroll-btn');
  if (!btn) return;
  btn.classList.toggle('active', scrollLinkEnabled);
  btn.setAttribute('aria-pressed', scrollLinkEnabled ? 'true' : 'false');
}

function toggleScrollLink() {
  scrollLinkEnabled = !scrollLinkEnabled;
  updateLinkScrollButton();
  bridge.invoke(Commands.broadcastScrollLink, { enabled: scrollLinkEnabled }).catch(() => {});
}

function scrollEditorToLine(line) {
  scrollMoves.moveTo(surface.lineTop(line));
}

// Lines for JSON and YAML, fractions for everything else.
function editorAnchor() {
  const kind = editorKind();
  if (kind === 'json' || kind === 'yaml') return { kind, line: surface.topLine() };
  return { kind, percent: scrollFraction(surface.scroller) };
}

function onScrollSync(event) {
  if (!currentFilePath || !scrollLinkEnabled) return;
  const message = scrollMessageFor(event, bridge.currentWindow.label, currentFilePath);
  if (!message) return;
  followScrollMessage(message, {
    followsLines: () => true,
    toLine: scrollEditorToLine,
    toFraction: (fraction) => scrollMoves.moveToFraction(fraction),
  });
}

function onScrollLinkChanged(event) {
  scrollLinkEnabled = !!(event && event.payload);
  updateLinkScrollButton();
}

// ---- Start-up --------------------------------------------------------------------------

async function initialize() {
  currentFilePath = typeof window.__INITIAL_FILE_PATH__ === 'string' && window.__INITIAL_FILE_PATH__ ? window.__INITIAL_FILE_PATH__ : null;
  previewWindow = typeof window.__PREVIEW_WINDOW__ === 'string' && window.__PREVIEW_WINDOW__ ? window.__PREVIEW_WINDOW__ : null;
  if (currentFilePath) {
    try {
      const loaded = await bridge.invoke(Commands.readFileForEditing, { path: currentFilePath });
      const text = await laidOut(loaded.content, '; showing raw');
      surface.load(text, editorKind());
      aids.countNow();
      diskVersion = loaded.version;
      holdWholeText(loaded.version);
      updateStatus('Loaded');
      bridge.currentWindow.setTitle(`Quillora Editor - ${baseName(currentFilePath)}`).catch(() => {});
    } catch (err) {
      // Nothing of the file is shown, so nothing may be typed over it and written back.
      console.error('Failed to load file:', err);
      surface.load('', editorKind(), { readOnly: true });
      updateStatus('Error loading file');
      showBar(errorText(err));
    }
  }
  try {
    const prefs = await bridge.invoke(Commands.getPreferences);
    setTheme(prefs && prefs.theme);
    aids.adopt(prefs);
  } catch (err) {
    console.error('Failed to load preferences:', err);
  }
}

const sheet = createShortcutSheet({ table: shortcutTable, firstSections: ['All windows', 'Editor', 'Editing', 'Editor text'] });

const SHORTCUTS = editorShortcuts({
  find: () => find.open(),
  print: () => printPreview(),
  save: () => saveFile(),
  close: () => closeEditor(),
  scrollLink: () => document.getElementById('link-scroll-btn').click(),
  isMarkdown: () => kindOfPath(currentFilePath || '') === 'markdown',
  bold: () => aids.bold(),
  italic: () => aids.italic(),
  link: () => aids.link(),
  lineNumbers: () => aids.toggleLineNumbers(),
  wrap: () => aids.toggleWrap(),
  spelling: () => aids.toggleSpellcheck(),
  editAction,
});

// The table is consulted before the surface sees the key, and a key it takes goes no further, so
// the surface's own bindings never shadow it.
// While the shortcuts sheet is open its keys are its own, as in the viewer.
function onShortcutKey(event) {
  if (sheet.isOpen()) return;
  runShortcut(event);
  if (event.defaultPrevented) event.stopPropagation();
}
const runShortcut = shortcutHandler(SHORTCUTS);

function watchDisk() {
  if (diskVersion === null) return;
  bridge.listen(Events.fileChanged, () => { queued(onDiskChange); })
    .then(() => bridge.invoke(Commands.startFileWatcher, { filePath: currentFilePath, windowLabel: bridge.currentWindow.label }))
    .catch((err) => console.error('Failed to watch file:', err));
}

// A button takes no focus from a click, and gives back the one a key press gave it, so that the
// next key types in the text rather than pressing the button again.
function keepFocusOffButtons() {
  for (const button of document.querySelectorAll('.toolbar-btn, .bar-btn')) {
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', () => {
      // Once every listener of the click has run, the button's own included.
      setTimeout(() => {
        if (document.activeElement === button || document.activeElement === document.body) surface.focus();
      }, 0);
    });
  }
}

function wireAfterLoad() {
  tracking = true;
  keepFocusOffButtons();
  surface.focus();
  document.getElementById('close-btn').addEventListener('click', () => closeEditor());
  document.getElementById('reload-btn').addEventListener('click', () => reloadFromDisk());
  document.getElementById('keep-mine-btn').addEventListener('click', () => keepMine());
  watchDisk();
  window.addEventListener('keydown', onShortcutKey, true);
  announceScrolling({
    bridge,
    scroller: surface.scroller,
    guard: scrollMoves,
    linkedPath: () => (scrollLinkEnabled ? currentFilePath : null),
    anchor: editorAnchor,
  });
  const focused = (fn) => (event) => { if (document.hasFocus()) fn(event); };
  Promise.all([
    bridge.listen(Events.scrollSync, onScrollSync),
    bridge.listen(Events.scrollLinkChanged, onScrollLinkChanged),
    bridge.listen(Events.menuPrint, focused(() => printPreview())),
    bridge.listen(Events.menuFind, focused(() => find.open())),
    bridge.listen(Events.menuEdit, focused((event) => editAction(event && event.payload))),
    bridge.listen(Events.menuShortcuts, focused(() => sheet.open())),
  ]).catch((err) => console.error('Failed to listen to events:', err));
  window.addEventListener('beforeunload', (event) => {
    if (!hasUnsavedText()) return;
    event.preventDefault();
    event.returnValue = '';
    saveFile();
  });
}

function start() {
  surface = createSurface(document.querySelector('.editor-container'), {
    onEdit(fromHistory) {
      if (!tracking) return;
      historyMove = fromHistory;
      markDirty();
      scheduleAutoSave();
    },
    onChange: holdChanges,
    onSelect: (textChanged) => aids.recount(textChanged),
  });
  aids = createWritingAids({
    bridge,
    surface,
    counts: document.getElementById('editor-counts'),
    countable: () => editorKind() === 'markdown',
    // The program names the languages its dictionaries check; a page without it has none.
    spellingLanguages: Array.isArray(window.__QUILLORA_SPELLING__) ? window.__QUILLORA_SPELLING__ : [],
    onError: (text) => showBar(text),
  });
  scrollMoves = scrollGuard(surface.scroller);
  initialize().then(wireAfterLoad);
  const link = document.getElementById('link-scroll-btn');
  link.addEventListener('click', toggleScrollLink);
  updateLinkScrollButton();
  document.getElementById('find-btn').addEventListener('click', () => find.toggle());
}

bridge.listen(Events.themeChanged, (event) => setTheme(event && event.payload))
  .catch((err) => console.error('Failed to listen to events:', err));

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
else start();
