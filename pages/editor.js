// Editor page: edits one document's source, saves after each pause in typing, refreshes the
// preview after each save and scrolls together with it.
const bridge = window.quillora;

const SAVE_DELAY_MS = 700;

const originalLog = console.log.bind(console);
console.log = (...args) => {
  if (typeof args[0] === 'string' && args[0].includes('[DEBUG]') && !window.__DEV__) return;
  originalLog(...args);
};

let currentFilePath = null;
let previewWindow = null;
let isDirty = false;
let saveTimeout = null;
let isProgrammaticScroll = false;
let programmaticTop = 0;  // where the last programmatic move left the text area
let scrollLinkEnabled = true;
let scrollDebounce = null;

// Every change bumps the edit count; a save only makes the page clean when no change came in
// while it was under way, so an edit made during a save is never taken for saved.
let editCount = 0;
// Saves run one after another, each taking the text when its turn comes.
let saveChain = Promise.resolve(true);
let pendingSaves = 0;

// Closing: set when a save made for closing failed, so the window asks before discarding.
let closeSaveFailed = false;
let closing = false;

// Find state.
let findOverlay = null;
let findResults = [];
let currentFindIndex = -1;
let lastSearchQuery = '';
let findVisible = false;

const textarea = () => document.getElementById('editor-textarea');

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

function setTheme(theme) {
  if (typeof theme === 'string' && theme) document.documentElement.setAttribute('data-theme', theme);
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

// Runs the page's own scroll moves so that they are not announced to other windows. Chromium
// delivers the scroll event with the next frame, after a zero-delay timer would already have
// run, so the flag is cleared once that frame has been handled.
function programmaticScroll(el, top) {
  isProgrammaticScroll = true;
  el.scrollTop = top;
  programmaticTop = el.scrollTop;
  const clear = () => setTimeout(() => { isProgrammaticScroll = false; }, 0);
  if (typeof requestAnimationFrame === 'function' && !document.hidden) requestAnimationFrame(clear);
  else clear();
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

// Replaces the text area's content, keeping the caret and the reading position where they can.
function replaceText(el, text) {
  const { selectionStart, selectionEnd, scrollTop } = el;
  const old = el.value;
  el.value = text;
  el.setSelectionRange(mapOffset(old, text, selectionStart), mapOffset(old, text, selectionEnd));
  programmaticScroll(el, scrollTop);
}

// One save: true when nothing is left unwritten by it (also when there was nothing to do).
async function writeOnce() {
  if (!currentFilePath || !isDirty) return true;
  const el = textarea();
  const startedAt = editCount;
  let content = el.value;
  if (isJsonPath()) {
    try {
      const formatted = await bridge.invoke('format_json_pretty', { content });
      content = formatted;
      // Only text that nobody has changed since it was taken is replaced.
      if (editCount === startedAt && el.value !== formatted) replaceText(el, formatted);
    } catch (err) {
      console.warn('JSON pretty formatting failed on save; saving raw content:', err);
    }
  }
  try {
    await bridge.invoke('write_file', { path: currentFilePath, content });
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
    bridge.invoke('refresh_preview', { window: previewWindow }).catch(() => {});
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
  bridge.invoke('print_window', { window: previewWindow }).catch(() => {});
}

// Line metric: the text area's line height in pixels.
function getEditorLineHeight() {
  const el = textarea();
  const style = getComputedStyle(el);
  const lineHeight = parseFloat(style.lineHeight);
  if (lineHeight) return lineHeight;
  const fontSize = style.fontSize === '' ? 14 : parseFloat(style.fontSize);
  const estimate = 1.4 * fontSize;
  return estimate || 18;
}

function performEditAction(action) {
  const commands = { undo: 'undo', redo: 'redo', copy: 'copy', cut: 'cut', 'select-all': 'selectAll' };
  try {
    if (action === 'paste') {
      let done = false;
      try {
        done = document.execCommand('paste');
      } catch (e) {
        done = false;
      }
      if (!done) tryPasteFallback();
      return;
    }
    if (Object.prototype.hasOwnProperty.call(commands, action)) document.execCommand(commands[action]);
  } catch (e) {
    // Edit actions fail quietly.
  }
}

const PASTE_INPUT_TYPES = new Set(['text', 'search', 'url', 'tel', 'password', 'email']);

async function tryPasteFallback() {
  try {
    const text = await navigator.clipboard.readText();
    const el = document.activeElement;
    if (!el) return;
    const tag = el.tagName;
    const fits = tag === 'TEXTAREA' || (tag === 'INPUT' && PASTE_INPUT_TYPES.has(String(el.type || 'text').toLowerCase()));
    if (!fits) return;
    const start = el.selectionStart || 0;
    const end = el.selectionEnd || 0;
    el.value = el.value.slice(0, start) + text + el.value.slice(end);
    const caret = start + text.length;
    el.setSelectionRange(caret, caret);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  } catch (e) {
    // No clipboard text: nothing to paste.
  }
}

// ---- Find -------------------------------------------------------------------------------

function ensureFindOverlay() {
  if (findOverlay) return findOverlay;
  const overlay = document.createElement('div');
  overlay.className = 'find-overlay';
  const input = document.createElement('input');
  input.type = 'text';
  input.id = 'find-input';
  input.className = 'find-input';
  input.placeholder = 'Find...';
  const count = document.createElement('span');
  count.id = 'find-count';
  count.className = 'find-count';
  const button = (id, text, title, action) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.id = id;
    b.className = 'find-btn';
    b.textContent = text;
    b.title = title;
    b.addEventListener('click', action);
    return b;
  };
  overlay.append(input, count,
    button('find-prev', '\u2191', 'Previous', () => findPrevious()),
    button('find-next', '\u2193', 'Next', () => findNext()),
    button('find-close', '\u2715', 'Close', () => closeFindOverlay()));
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      if (e.shiftKey) findPrevious(); else findNext();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      closeFindOverlay();
    }
  });
  document.body.appendChild(overlay);
  findOverlay = overlay;
  return overlay;
}

function updateFindCount() {
  const el = document.getElementById('find-count');
  if (!el) return;
  el.textContent = findResults.length === 0 ? '' : `${currentFindIndex + 1}/${findResults.length}`;
}

function highlightCurrentFind() {
  const match = findResults[currentFindIndex];
  if (!match) return;
  const el = textarea();
  el.setSelectionRange(match.start, match.end);
  let breaks = 0;
  const text = el.value;
  for (let i = text.indexOf('\n'); i !== -1 && i < match.start; i = text.indexOf('\n', i + 1)) breaks++;
  const line = breaks + 1;
  programmaticScroll(el, Math.max(0, (line - 1) * getEditorLineHeight() - el.clientHeight / 2));
}

function clearFindResults() {
  findResults = [];
  currentFindIndex = -1;
  updateFindCount();
}

function performFind(query) {
  if (!query || !query.trim()) {
    clearFindResults();
    return;
  }
  lastSearchQuery = query;
  const haystack = textarea().value.toLowerCase();
  const needle = query.toLowerCase();
  const results = [];
  for (let i = haystack.indexOf(needle); i !== -1; i = haystack.indexOf(needle, i + 1)) {
    results.push({ start: i, end: i + needle.length });
  }
  findResults = results;
  currentFindIndex = results.length ? 0 : -1;
  updateFindCount();
  if (results.length) highlightCurrentFind();
}

function findQuery() {
  const input = document.getElementById('find-input');
  return input ? input.value : '';
}

function findNext() {
  const query = findQuery();
  if (query !== lastSearchQuery || findResults.length === 0) {
    performFind(query);
    return;
  }
  currentFindIndex = (currentFindIndex + 1) % findResults.length;
  highlightCurrentFind();
  updateFindCount();
}

function findPrevious() {
  const query = findQuery();
  if (query !== lastSearchQuery || findResults.length === 0) {
    performFind(query);
    return;
  }
  currentFindIndex = currentFindIndex <= 0 ? findResults.length - 1 : currentFindIndex - 1;
  highlightCurrentFind();
  updateFindCount();
}

function openFindOverlay() {
  const overlay = ensureFindOverlay();
  overlay.classList.add('show');
  findVisible = true;
  const el = textarea();
  const input = document.getElementById('find-input');
  const selected = el.value.slice(el.selectionStart, el.selectionEnd);
  if (selected) input.value = selected;
  input.focus();
  input.select();
}

function closeFindOverlay() {
  if (findOverlay) findOverlay.classList.remove('show');
  findVisible = false;
  clearFindResults();
}

function toggleFindOverlay() {
  if (findVisible) closeFindOverlay(); else openFindOverlay();
}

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
  bridge.invoke('broadcast_scroll_link', { enabled: scrollLinkEnabled }).catch(() => {});
}

function getTopLineForEditor() {
  return Math.floor(textarea().scrollTop / getEditorLineHeight()) + 1;
}

function scrollEditorToLine(line) {
  programmaticScroll(textarea(), (Math.max(1, line) - 1) * getEditorLineHeight());
}

// Within the frame of a programmatic move, a position other than the one it set is the reader's
// own scroll, which the others must still follow.
function isOwnMove() {
  return isProgrammaticScroll && Math.abs(textarea().scrollTop - programmaticTop) < 1;
}

function sendScrollPosition() {
  scrollDebounce = null;
  if (!currentFilePath || isOwnMove() || !scrollLinkEnabled) return;
  const el = textarea();
  const kind = editorKind();
  const payload = { source: bridge.currentWindow.label, file_path: currentFilePath, kind, line: null, percent: null };
  if (kind === 'json' || kind === 'yaml') {
    payload.line = getTopLineForEditor();
  } else {
    const fraction = el.scrollTop / Math.max(1, el.scrollHeight - el.clientHeight);
    payload.percent = Math.min(1, Math.max(0, fraction));
  }
  bridge.invoke('broadcast_scroll_sync', { payload }).catch(() => {});
}

function onEditorScroll() {
  if (!currentFilePath || isOwnMove() || !scrollLinkEnabled) return;
  if (scrollDebounce !== null) cancelAnimationFrame(scrollDebounce);
  scrollDebounce = requestAnimationFrame(sendScrollPosition);
}

function onScrollSync(event) {
  const payload = (event && event.payload) || {};
  if (!currentFilePath || !scrollLinkEnabled) return;
  if (payload.source === bridge.currentWindow.label || payload.file_path !== currentFilePath) return;
  const el = textarea();
  if (typeof payload.line === 'number') {
    scrollEditorToLine(payload.line);
  } else if (typeof payload.percent === 'number') {
    programmaticScroll(el, payload.percent * Math.max(1, el.scrollHeight - el.clientHeight));
  }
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
      let text = await bridge.invoke('read_file', { path: currentFilePath });
      if (isJsonPath()) {
        try {
          text = await bridge.invoke('format_json_pretty', { content: text });
        } catch (err) {
          console.warn('JSON pretty formatting failed; showing raw:', err);
        }
      }
      textarea().value = text;
      updateStatus('Loaded');
      bridge.currentWindow.setTitle(`Quillora Editor - ${baseName(currentFilePath)}`).catch(() => {});
    } catch (err) {
      console.error('Failed to load file:', err);
      updateStatus('Error loading file');
    }
  }
  try {
    const prefs = await bridge.invoke('get_preferences');
    setTheme(prefs && prefs.theme);
  } catch (err) {
    console.error('Failed to load preferences:', err);
  }
}

async function onKeyDown(e) {
  if (!(e.ctrlKey || e.metaKey)) return;
  const k = e.key;
  let action = null;
  if (k === 'f' || k === 'F') action = openFindOverlay;
  else if (k === 'p' || k === 'P') action = printPreview;
  else if (k === 's') action = saveFile;
  else if (k === 'w') action = closeEditor;
  else if (k === 'l') action = () => document.getElementById('link-scroll-btn').click();
  else if ((k === 'z' || k === 'Z') && e.shiftKey) action = () => performEditAction('redo');
  else if (k === 'z' || k === 'Z') action = () => performEditAction('undo');
  else if (k === 'y' || k === 'Y') action = () => performEditAction('redo');
  else if (k === 'c' || k === 'C') action = () => performEditAction('copy');
  else if (k === 'x' || k === 'X') action = () => performEditAction('cut');
  else if (k === 'v' || k === 'V') action = () => performEditAction('paste');
  else if (k === 'a' || k === 'A') action = () => performEditAction('select-all');
  if (!action) return;
  e.preventDefault();
  await action();
}

function wireAfterLoad() {
  const el = textarea();
  el.addEventListener('input', () => {
    markDirty();
    scheduleAutoSave();
  });
  document.getElementById('close-btn').addEventListener('click', () => closeEditor());
  document.addEventListener('keydown', onKeyDown);
  el.addEventListener('scroll', onEditorScroll);
  const focused = (fn) => (event) => { if (document.hasFocus()) fn(event); };
  Promise.all([
    bridge.listen('scroll-sync', onScrollSync),
    bridge.listen('scroll-link-changed', onScrollLinkChanged),
    bridge.listen('menu-print', focused(() => printPreview())),
    bridge.listen('menu-find', focused(() => openFindOverlay())),
    bridge.listen('menu-edit', focused((event) => performEditAction(event && event.payload))),
  ]).catch((err) => console.error('Failed to listen to events:', err));
  window.addEventListener('beforeunload', (event) => {
    if (!hasUnsavedText()) return;
    event.preventDefault();
    event.returnValue = '';
    saveFile();
  });
}

function start() {
  initialize().then(wireAfterLoad);
  const link = document.getElementById('link-scroll-btn');
  link.addEventListener('click', toggleScrollLink);
  updateLinkScrollButton();
  document.getElementById('find-btn').addEventListener('click', () => toggleFindOverlay());
}

bridge.listen('theme-changed', (event) => setTheme(event && event.payload))
  .catch((err) => console.error('Failed to listen to events:', err));

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
else start();
