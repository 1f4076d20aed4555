// Editor page: edits one document's source, saves after each pause in typing, refreshes the
// preview after each save and scrolls together with it.
import { createSurface } from './editor/editor-surface.js';
import { filterDebugLines } from './shared/console.js';
import { performEditAction } from './shared/edit-actions.js';
import { createFind, matchRanges } from './shared/find.js';
import { Commands, Events } from './shared/protocol.js';
import {
  announceScrolling, followScrollMessage, scrollFraction, scrollGuard, scrollMessageFor,
} from './shared/scroll-link.js';
import { anyCase, editShortcuts, lowerOnly, shortcutHandler } from './shared/shortcuts.js';
import { showTheme } from './shared/theme.js';

const bridge = window.quillora;

const SAVE_DELAY_MS = 700;

filterDebugLines();

let currentFilePath = null;
let previewWindow = null;
let isDirty = false;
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
// Edits count from the moment the loaded text is shown.
let tracking = false;
// Set while the latest edit is an undo or redo: the text it brings back is saved as it is, since
// laying it out again would put back the layout that was just undone.
let historyMove = false;

function lowerPath() {
  return (currentFilePath || '').toLowerCase();
}

function isJsonPath() {
  return lowerPath().endsWith('.json');
}

function editorKind() {
  const p = lowerPath();
  if (p.endsWith('.json')) return 'json';
  if (p.endsWith('.yaml') || p.endsWith('.yml')) return 'yaml';
  return 'markdown';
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

function markDirty() {
  editCount++;
  if (!isDirty) {
    isDirty = true;
    updateStatus('Modified');
  }
}

function scheduleAutoSave() {
  if (saveTimeout !== null) clearTimeout(saveTimeout);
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

// One save: true when nothing is left unwritten by it (also when there was nothing to do).
async function writeOnce() {
  if (!currentFilePath || !isDirty) return true;
  const startedAt = editCount;
  let content = surface.text();
  if (isJsonPath() && !historyMove) {
    try {
      const formatted = await bridge.invoke(Commands.formatJsonPretty, { content });
      content = formatted;
      // Only text that nobody has changed since it was taken is replaced.
      if (editCount === startedAt && surface.text() !== formatted) replaceText(formatted);
    } catch (err) {
      console.warn('JSON pretty formatting failed on save; saving raw content:', err);
    }
  }
  try {
    await bridge.invoke(Commands.writeFile, { path: currentFilePath, content });
  } catch (err) {
    console.error('Failed to save file:', err);
    updateStatus('Error saving');
    return false;
  }
  if (editCount === startedAt) {
    isDirty = false;
    updateStatus('Saved');
  }
  if (previewWindow) {
    bridge.invoke(Commands.refreshPreview, { window: previewWindow }).catch(() => {});
  }
  return true;
}

function saveFile() {
  pendingSaves++;
  const run = saveChain.then(writeOnce, writeOnce);
  saveChain = run.catch(() => false);
  return run.finally(() => { pendingSaves--; });
}

function hasUnsavedText() {
  return !!currentFilePath && (isDirty || pendingSaves > 0);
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
  return !(currentFilePath && isDirty);
}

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
// in other fields, go through the browser's editing commands.
function editAction(action) {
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

const find = createFind(editorText, { buttonType: 'button' });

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
      let text = await bridge.invoke(Commands.readFile, { path: currentFilePath });
      if (isJsonPath()) {
        try {
          text = await bridge.invoke(Commands.formatJsonPretty, { content: text });
        } catch (err) {
          console.warn('JSON pretty formatting failed; showing raw:', err);
        }
      }
      surface.load(text, editorKind());
      updateStatus('Loaded');
      bridge.currentWindow.setTitle(`Quillora Editor - ${baseName(currentFilePath)}`).catch(() => {});
    } catch (err) {
      console.error('Failed to load file:', err);
      updateStatus('Error loading file');
    }
  }
  try {
    const prefs = await bridge.invoke(Commands.getPreferences);
    setTheme(prefs && prefs.theme);
  } catch (err) {
    console.error('Failed to load preferences:', err);
  }
}

const SHORTCUTS = [
  { key: anyCase('f'), run: () => find.open() },
  { key: anyCase('p'), run: () => printPreview() },
  { key: lowerOnly('s'), run: () => saveFile() },
  { key: lowerOnly('w'), run: () => closeEditor() },
  { key: lowerOnly('l'), run: () => document.getElementById('link-scroll-btn').click() },
  ...editShortcuts(undefined, editAction),
];

// The table is consulted before the surface sees the key, and a key it takes goes no further, so
// the surface's own bindings never shadow it.
function onShortcutKey(event) {
  runShortcut(event);
  if (event.defaultPrevented) event.stopPropagation();
}
const runShortcut = shortcutHandler(SHORTCUTS);

function wireAfterLoad() {
  tracking = true;
  document.getElementById('close-btn').addEventListener('click', () => closeEditor());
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
