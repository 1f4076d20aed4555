// Viewer page: shows one document in its window, with its toolbar, themes, shortcuts, find and
// the scroll exchange with editors of the same file.
const bridge = window.quillora;

// ---------------------------------------------------------------------------------------------
// Page state

let currentFilePath = null;
let currentKind = 'markdown';
let currentTheme = 'system';
let currentPdfUrl = null;
let contentEl = null;
let isProgrammaticScroll = false;
let programmaticMoves = 0;
let programmaticTop = 0;  // where the last programmatic move left the container
let scrollLinkEnabled = true;
let scrollDebounce = null;
// The markup most recently put into the content element, exactly as it arrived.
let shownMarkup = null;

// Find state.
let findOverlay = null;
let findResults = [];
let currentFindIndex = -1;
let lastSearchQuery = '';
let findVisible = false;

const EDITABLE_EXTENSIONS = ['.md', '.markdown', '.txt', '.json', '.yaml', '.yml'];
const LINE_KINDS = ['json', 'yaml', 'txt'];

const byId = (id) => document.getElementById(id);
const windowLabel = () => bridge.currentWindow.label;

// ---------------------------------------------------------------------------------------------
// Diagnostics: "[DEBUG]" lines are for development builds only.

const originalLog = console.log.bind(console);
console.log = (...args) => {
  if (!window.__DEV__ && args.length > 0 && String(args[0]).includes('[DEBUG]')) return;
  originalLog(...args);
};

function errorText(err) {
  if (typeof err === 'string') return err;
  if (err && err.message !== undefined) return String(err.message);
  return String(err);
}

// ---------------------------------------------------------------------------------------------
// Helpers

export function escapeHtml(text) {
  return String(text)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#039;');
}

export function kindOfPath(path) {
  const lower = path.toLowerCase();
  if (lower.endsWith('.pdf')) return 'pdf';
  if (lower.endsWith('.json')) return 'json';
  if (lower.endsWith('.yaml') || lower.endsWith('.yml')) return 'yaml';
  if (lower.endsWith('.txt')) return 'txt';
  return 'markdown';
}

function baseName(path) {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return path.slice(cut + 1);
}

export function isAllowedExternalUrl(href) {
  try {
    const url = new URL(href, 'http://localhost/');
    return url.protocol === 'http:' || url.protocol === 'https:';
  } catch (e) {
    return false;
  }
}

export function isEditableType(path) {
  const lower = path.toLowerCase();
  return EDITABLE_EXTENSIONS.some((ext) => lower.endsWith(ext));
}

function errorBlock(message) {
  return `<div class="markdown-body"><pre style="color: var(--danger, #c00); white-space: pre-wrap;">${escapeHtml(message)}</pre></div>`;
}

function base64ToBytes(b64) {
  const bin = atob(b64);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return bytes;
}

// ---------------------------------------------------------------------------------------------
// Scroll anchor: top line for line-based views, scroll fraction for the rest.

function codeBlock() {
  const content = byId('markdown-content');
  if (!content) return null;
  if (currentKind === 'json' || currentKind === 'yaml') return content.querySelector('.highlight pre');
  if (currentKind === 'txt') return content.querySelector('pre.plain-text');
  return null;
}

function lineHeightOf(block) {
  const style = getComputedStyle(block);
  const lineHeight = parseFloat(style.lineHeight);
  if (lineHeight > 0) return lineHeight;
  return 1.2 * (parseFloat(style.fontSize) || 16);
}

// Distance from the container's inner top edge to the block's top with the container at the top.
function blockTop(block) {
  const container = contentEl.getBoundingClientRect();
  return block.getBoundingClientRect().top - container.top - contentEl.clientTop + contentEl.scrollTop;
}

function maxScroll() {
  return Math.max(1, contentEl.scrollHeight - contentEl.clientHeight);
}

export function getTopLineForPreview() {
  if (!contentEl) return null;
  if (LINE_KINDS.includes(currentKind)) {
    const block = codeBlock();
    if (!block) return null;
    const line = Math.floor(Math.max(0, contentEl.scrollTop - blockTop(block)) / lineHeightOf(block)) + 1;
    return { kind: currentKind, line };
  }
  const percent = Math.min(1, Math.max(0, contentEl.scrollTop / maxScroll()));
  return { kind: 'markdown', percent };
}

function programmaticScroll(top) {
  isProgrammaticScroll = true;
  contentEl.scrollTop = top;
  programmaticTop = contentEl.scrollTop;
  // The scroll event of this move is dispatched with the next frame, after a zero-delay timer
  // would already have run: clear the flag once that frame's scroll events are through, so an
  // applied position is not sent back to the window it came from.
  const move = ++programmaticMoves;
  requestAnimationFrame(() => setTimeout(() => {
    if (move === programmaticMoves) isProgrammaticScroll = false;
  }, 0));
}

export function scrollPreviewToLine(line) {
  if (!contentEl) return;
  const block = codeBlock();
  if (!block) return;
  // Rounded up to a whole pixel: the container snaps its offset, and an offset a fraction of a
  // pixel short of the line would read back as the line above, moving the view up on every reload.
  programmaticScroll(Math.ceil(blockTop(block) + (Math.max(1, line) - 1) * lineHeightOf(block)));
}

function scrollPreviewToPercent(percent) {
  if (!contentEl) return;
  programmaticScroll(percent * maxScroll());
}

// ---------------------------------------------------------------------------------------------
// Opening and refreshing documents

async function loadMarkup(path) {
  if (currentKind === 'pdf') {
    try {
      const b64 = await bridge.invoke('read_file_bytes_b64', { path });
      const blob = new Blob([base64ToBytes(b64)], { type: 'application/pdf' });
      if (currentPdfUrl) {
        try { URL.revokeObjectURL(currentPdfUrl); } catch (e) { /* already gone */ }
      }
      currentPdfUrl = URL.createObjectURL(blob);
      return { markup: `<embed class="pdf-embed" src="${currentPdfUrl}" type="application/pdf">`, isPdf: true };
    } catch (err) {
      console.log('[DEBUG] Failed to load PDF bytes:', err);
      const message = typeof err === 'string' ? err : (err && err.message) || 'Failed to open PDF';
      return { markup: errorBlock(message), isPdf: false };
    }
  }
  try {
    const html = await bridge.invoke('render_file_to_html', { path, theme: currentTheme });
    return { markup: String(html), isPdf: false };
  } catch (err) {
    console.log('[DEBUG] render_file_to_html failed:', err);
    const message = typeof err === 'string' ? err : (err && err.message) || 'Failed to render file';
    return { markup: errorBlock(message), isPdf: false };
  }
}

function showMarkup(content, markup) {
  // The parsed form of a document never serialises back to the text it came from, so markup
  // that equals what was last put in counts as identical without serialising the content.
  if (markup === shownMarkup || content.innerHTML === markup) {
    shownMarkup = markup;
    return;
  }
  const range = document.createRange();
  range.selectNodeContents(content);
  content.replaceChildren(range.createContextualFragment(markup));
  shownMarkup = markup;
}

export async function openFile(path) {
  if (!path) {
    path = await bridge.invoke('open_file_dialog');
    if (!path) return;
  }
  try {
    currentKind = kindOfPath(path);
    const content = byId('markdown-content');

    let anchor = null;
    if (currentKind !== 'pdf' && currentFilePath !== null && currentFilePath === path && contentEl) {
      anchor = getTopLineForPreview();
    }

    const { markup, isPdf } = await loadMarkup(path);
    currentFilePath = path;
    showMarkup(content, markup);
    document.body.classList.toggle('pdf-mode', isPdf);
    if (!isPdf) attachLinkInterceptor();
    updateEditButtonState();

    if (anchor) {
      if (LINE_KINDS.includes(anchor.kind) && typeof anchor.line === 'number') scrollPreviewToLine(anchor.line);
      else if (typeof anchor.percent === 'number') scrollPreviewToPercent(anchor.percent);
    }

    const name = baseName(path);
    if (name) {
      try {
        await bridge.currentWindow.setTitle(`Quillora - ${name}`);
      } catch (err) {
        console.error('Failed to set window title:', err);
      }
    }
    try {
      const visible = await bridge.currentWindow.isVisible();
      if (!visible) await bridge.invoke('show_window', { windowLabel: windowLabel() });
    } catch (err) {
      console.error('Failed to show window:', err);
    }
    await startFileWatcher(path);
  } catch (err) {
    console.log('[DEBUG] Failed to open file:', err);
    alert(`Failed to open file: ${errorText(err)}`);
  }
}

export async function refreshFile() {
  if (!currentFilePath) return;
  await openFile(currentFilePath);
  byId('refresh-indicator').classList.remove('show');
}
window.refreshFile = refreshFile;

async function startFileWatcher(path) {
  try {
    await bridge.invoke('start_file_watcher', { filePath: path, windowLabel: windowLabel() });
  } catch (err) {
    console.error('Failed to start file watcher:', err);
  }
}

function stopFileWatcher() {
  bridge.invoke('stop_file_watcher', { windowLabel: windowLabel() })
    .catch((err) => console.error('Failed to stop file watcher:', err));
}

export function attachLinkInterceptor() {
  const content = byId('markdown-content');
  if (!content || content.dataset.linkInterceptor === 'true') return;
  content.dataset.linkInterceptor = 'true';
  content.addEventListener('click', (event) => {
    const link = event.target instanceof Element ? event.target.closest('a') : null;
    if (!link) return;
    event.preventDefault();
    const href = link.getAttribute('href') || '';
    if (!isAllowedExternalUrl(href)) return;
    bridge.opener.openUrl(href).catch((err) => console.error('Failed to open external link:', err));
  });
}

// ---------------------------------------------------------------------------------------------
// Themes

function markActiveTheme(theme) {
  for (const option of document.querySelectorAll('.theme-option')) {
    option.classList.toggle('active', option.dataset.theme === theme);
  }
}

function setThemeAttribute(theme) {
  currentTheme = theme;
  document.documentElement.setAttribute('data-theme', theme);
}

export async function ensureSyntaxCss(theme) {
  try {
    const css = await bridge.invoke('get_syntax_css', { theme });
    let style = byId('syntax-css');
    if (!style) {
      style = document.createElement('style');
      style.id = 'syntax-css';
      document.head.appendChild(style);
    }
    style.textContent = css;
  } catch (err) {
    console.error('Failed to load syntax CSS:', err);
  }
}

async function savePreference(field, value) {
  try {
    const preferences = await bridge.invoke('get_preferences');
    preferences[field] = value;
    await bridge.invoke('save_preferences', { preferences });
  } catch (err) {
    console.error('Failed to save preference:', err);
  }
}

function broadcastThemeChange(theme) {
  bridge.invoke('broadcast_theme_change', { theme })
    .catch((err) => console.error('Failed to broadcast theme change:', err));
}

export function applyTheme(theme) {
  setThemeAttribute(theme);
  savePreference('theme', theme);
  ensureSyntaxCss(theme);
  markActiveTheme(theme);
  broadcastThemeChange(theme);
}

async function loadPreferences() {
  let theme;
  try {
    const preferences = await bridge.invoke('get_preferences');
    theme = preferences.theme;
  } catch (err) {
    console.error('Failed to load preferences:', err);
    theme = 'system';
  }
  applyTheme(theme);
}

async function adoptTheme(theme) {
  setThemeAttribute(theme);
  await ensureSyntaxCss(theme);
  markActiveTheme(theme);
}

function toggleThemeMenu() {
  byId('theme-menu').classList.toggle('show');
}

// ---------------------------------------------------------------------------------------------
// Edit actions

const BUILT_IN_EDIT_COMMANDS = { undo: 'undo', redo: 'redo', copy: 'copy', cut: 'cut', 'select-all': 'selectAll' };
const TEXT_INPUT_TYPES = ['text', 'search', 'url', 'tel', 'password', 'email'];

export function performEditAction(action) {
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
    const command = Object.hasOwn(BUILT_IN_EDIT_COMMANDS, action) ? BUILT_IN_EDIT_COMMANDS[action] : null;
    if (command) document.execCommand(command);
  } catch (e) {
    // Edit actions that the page refuses have no visible failure.
  }
}

async function tryPasteFallback() {
  try {
    const text = await navigator.clipboard.readText();
    const el = document.activeElement;
    if (!el) return;
    const tag = el.tagName;
    const isTextField = tag === 'TEXTAREA' ||
      (tag === 'INPUT' && TEXT_INPUT_TYPES.includes(String(el.type || '').toLowerCase()));
    if (!isTextField) return;
    const start = el.selectionStart ?? 0;
    const end = el.selectionEnd ?? 0;
    el.value = el.value.slice(0, start) + text + el.value.slice(end);
    const caret = start + text.length;
    el.setSelectionRange(caret, caret);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  } catch (e) {
    // A refused clipboard read ends the fallback quietly.
  }
}

// ---------------------------------------------------------------------------------------------
// Edit button and editor windows

export async function updateEditButtonState() {
  const button = byId('edit-btn');
  const setEnabled = (enabled) => {
    if (enabled) button.removeAttribute('disabled');
    else button.setAttribute('disabled', 'true');
  };
  const path = currentFilePath;
  if (!path || !isEditableType(path)) {
    setEnabled(false);
    return;
  }
  try {
    setEnabled((await bridge.invoke('is_writable', { path })) === true);
  } catch (err) {
    setEnabled(false);
  }
}

export async function openEditor() {
  const path = currentFilePath;
  if (!path) {
    alert('Please open a file first');
    return;
  }
  if (!isEditableType(path)) {
    alert('This file type is view-only and cannot be edited.');
    return;
  }
  let writable;
  try {
    writable = await bridge.invoke('is_writable', { path });
  } catch (err) {
    alert('Unable to verify edit permission for this file.');
    return;
  }
  if (!writable) {
    alert('This file is write-protected and cannot be edited.');
    return;
  }
  try {
    await bridge.invoke('open_editor_window', { filePath: path, previewWindow: windowLabel() });
  } catch (err) {
    console.error('Failed to open editor:', err);
    alert(`Failed to open editor: ${errorText(err)}`);
  }
}

// ---------------------------------------------------------------------------------------------
// Keyboard shortcuts: rows tested in order, the first matching row ends the test.

const anyCase = (letter) => (key) => key === letter || key === letter.toUpperCase();
const lowerOnly = (letter) => (key) => key === letter;
const notPdf = () => currentKind !== 'pdf';

const SHORTCUTS = [
  { key: anyCase('f'), when: notPdf, run: () => openFindOverlay() },
  { key: anyCase('p'), when: notPdf, run: () => window.print() },
  { key: lowerOnly('o'), run: () => openFile().catch((err) => console.error('Failed to open file:', err)) },
  { key: lowerOnly('r'), run: () => refreshFile() },
  { key: lowerOnly('t'), run: () => toggleThemeMenu() },
  { key: lowerOnly('e'), run: () => openEditor() },
  { key: lowerOnly('l'), run: () => {} },
  { key: anyCase('z'), shift: true, run: () => performEditAction('redo') },
  { key: anyCase('z'), run: () => performEditAction('undo') },
  { key: anyCase('y'), run: () => performEditAction('redo') },
  { key: anyCase('c'), when: notPdf, run: () => performEditAction('copy') },
  { key: anyCase('x'), when: notPdf, run: () => performEditAction('cut') },
  { key: anyCase('v'), when: notPdf, run: () => performEditAction('paste') },
  { key: anyCase('a'), when: notPdf, run: () => performEditAction('select-all') },
  {
    key: lowerOnly('n'),
    run: () => bridge.invoke('create_new_window_command', {}).catch((err) => console.error('Failed to create new window:', err)),
  },
  { key: lowerOnly('w'), run: () => bridge.currentWindow.close().catch((err) => console.error('Failed to close window:', err)) },
];

function handleKeydown(event) {
  if (!(event.ctrlKey || event.metaKey)) return;
  const row = SHORTCUTS.find((r) => r.key(event.key) && (!r.shift || event.shiftKey));
  if (!row) return;
  if (row.when && !row.when()) return;
  event.preventDefault();
  row.run();
}

// ---------------------------------------------------------------------------------------------
// Find in page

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
    b.id = id;
    b.className = 'find-btn';
    b.textContent = text;
    b.title = title;
    b.addEventListener('click', action);
    return b;
  };
  overlay.append(
    input,
    count,
    button('find-prev', '\u2191', 'Previous', () => findPrevious()),
    button('find-next', '\u2193', 'Next', () => findNext()),
    button('find-close', '\u2715', 'Close', () => closeFindOverlay()),
  );
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      if (event.shiftKey) findPrevious();
      else findNext();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      closeFindOverlay();
    }
  });
  document.body.appendChild(overlay);
  findOverlay = overlay;
  return overlay;
}

export function openFindOverlay() {
  const overlay = ensureFindOverlay();
  overlay.classList.add('show');
  findVisible = true;
  const input = byId('find-input');
  const selected = String(window.getSelection() || '');
  if (selected) input.value = selected;
  input.focus();
  input.select();
}

export function closeFindOverlay() {
  if (findOverlay) findOverlay.classList.remove('show');
  findVisible = false;
  clearFindResults();
}

export function toggleFindOverlay() {
  if (findVisible) closeFindOverlay();
  else openFindOverlay();
}

function clearFindHighlights() {
  const selection = window.getSelection();
  if (selection) selection.removeAllRanges();
}

function clearFindResults() {
  findResults = [];
  currentFindIndex = -1;
  clearFindHighlights();
  updateFindCount();
}

function updateFindCount() {
  const count = byId('find-count');
  if (!count) return;
  count.textContent = findResults.length === 0 ? '' : `${currentFindIndex + 1}/${findResults.length}`;
}

export function performFind(query) {
  if (!query || !query.trim()) {
    clearFindResults();
    return;
  }
  lastSearchQuery = query;
  findResults = [];
  currentFindIndex = -1;
  clearFindHighlights();

  const needle = query.toLowerCase();
  const root = byId('markdown-content');
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  let offset = 0;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.nodeValue;
    const hay = text.toLowerCase();
    for (let at = hay.indexOf(needle); at !== -1; at = hay.indexOf(needle, at + 1)) {
      findResults.push({ node, start: at, end: at + query.length, offset: offset + at });
    }
    offset += text.length;
  }
  updateFindCount();
  if (findResults.length > 0) {
    currentFindIndex = 0;
    highlightCurrentFind();
  }
}

function highlightCurrentFind() {
  const match = findResults[currentFindIndex];
  if (!match) return;
  try {
    const range = document.createRange();
    range.setStart(match.node, match.start);
    range.setEnd(match.node, Math.min(match.end, match.node.length));
    const selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    const holder = match.node.parentElement;
    if (holder) holder.scrollIntoView({ behavior: 'smooth', block: 'center' });
  } catch (e) {
    // The match belongs to a document that has since been replaced.
  }
  updateFindCount();
}

function step(direction) {
  const input = byId('find-input');
  const query = input ? input.value : '';
  if (query !== lastSearchQuery || findResults.length === 0) {
    performFind(query);
    return;
  }
  const n = findResults.length;
  if (direction > 0) currentFindIndex = (currentFindIndex + 1) % n;
  else currentFindIndex = currentFindIndex <= 0 ? n - 1 : currentFindIndex - 1;
  highlightCurrentFind();
}

export function findNext() { step(1); }
export function findPrevious() { step(-1); }

// ---------------------------------------------------------------------------------------------
// Scroll exchange with editors and other viewers of the same file

function attachPreviewScrollSync() {
  contentEl.addEventListener('scroll', () => {
    if (!currentFilePath || !scrollLinkEnabled || currentKind === 'pdf') return;
    // Within the frame of a programmatic move, a position other than the one it set is the
    // reader's own scroll, which the others must still follow.
    if (isProgrammaticScroll && Math.abs(contentEl.scrollTop - programmaticTop) < 1) return;
    if (scrollDebounce !== null) cancelAnimationFrame(scrollDebounce);
    scrollDebounce = requestAnimationFrame(() => {
      scrollDebounce = null;
      const anchor = getTopLineForPreview();
      if (!anchor) return;
      const payload = {
        source: windowLabel(),
        file_path: currentFilePath,
        kind: anchor.kind,
        line: anchor.line ?? null,
        percent: anchor.percent ?? null,
      };
      bridge.invoke('broadcast_scroll_sync', { payload })
        .catch((err) => console.warn('Failed to broadcast scroll sync:', err));
    });
  }, { passive: true });
}

function applyScrollSync(event) {
  const message = (event && event.payload) || {};
  if (!currentFilePath || !scrollLinkEnabled) return;
  if (message.source === windowLabel() || message.file_path !== currentFilePath) return;
  if ((message.kind === 'json' || message.kind === 'yaml') && typeof message.line === 'number') {
    scrollPreviewToLine(message.line);
  } else if (typeof message.percent === 'number') {
    scrollPreviewToPercent(message.percent);
  }
}

// ---------------------------------------------------------------------------------------------
// Start-up

function wireControls() {
  byId('open-btn').addEventListener('click', () => {
    openFile().catch((err) => console.error('Failed to open file:', err));
  });
  byId('refresh-btn').addEventListener('click', () => { refreshFile(); });
  byId('theme-btn').addEventListener('click', () => toggleThemeMenu());
  byId('edit-btn').addEventListener('click', () => { openEditor(); });
  byId('find-btn').addEventListener('click', () => toggleFindOverlay());
  for (const option of document.querySelectorAll('.theme-option')) {
    option.addEventListener('click', () => {
      applyTheme(option.dataset.theme);
      toggleThemeMenu();
    });
  }
  document.addEventListener('click', (event) => {
    const menu = byId('theme-menu');
    const button = byId('theme-btn');
    const target = event.target;
    if (menu.contains(target) || button.contains(target)) return;
    menu.classList.remove('show');
  });
  document.addEventListener('keydown', handleKeydown);
}

async function registerEvents() {
  await bridge.listen('file-changed', () => byId('refresh-indicator').classList.add('show'));
  await bridge.listen('theme-changed', (event) => { adoptTheme(event.payload); });
  await bridge.listen('menu-edit', (event) => {
    if (document.hasFocus()) performEditAction(event.payload);
  });
  await bridge.listen('scroll-link-changed', (event) => { scrollLinkEnabled = Boolean(event.payload); });
  await bridge.listen('menu-print', () => {
    if (document.hasFocus()) window.print();
  });
  await bridge.listen('menu-find', () => {
    if (document.hasFocus() && currentKind !== 'pdf') openFindOverlay();
  });
  await bridge.listen('scroll-sync', applyScrollSync);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function pollOpenedFiles() {
  for (let attempt = 1; attempt <= 10; attempt++) {
    let files = null;
    try {
      files = await bridge.invoke('get_opened_files');
    } catch (err) {
      console.error('Failed to check for opened files:', err);
    }
    if (Array.isArray(files) && files.length > 0) {
      await openFile(files[0]);
      // The desktop may hand over several documents at once: each further one gets its own window.
      for (const path of files.slice(1)) {
        try {
          await bridge.invoke('create_new_window_command', { filePath: path });
        } catch (err) {
          console.error('Failed to open window for handed-over file:', err);
        }
      }
      try {
        await bridge.invoke('clear_opened_files');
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
    attachLinkInterceptor();
    await loadPreferences();
    await updateEditButtonState();
    contentEl = document.querySelector('.content-wrapper');
    attachPreviewScrollSync();
    await registerEvents();

    let path = null;
    try {
      path = await bridge.invoke('get_file_path_from_window_label');
    } catch (err) {
      console.log('[DEBUG] Failed to get file path from window label:', err);
      path = null;
    }
    if (path) {
      try {
        await openFile(path);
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
  stopFileWatcher();
  if (currentPdfUrl) {
    try { URL.revokeObjectURL(currentPdfUrl); } catch (e) { /* already gone */ }
    currentPdfUrl = null;
  }
  document.body.classList.remove('pdf-mode');
});

start();
