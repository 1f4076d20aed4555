// Viewer page: shows one document in its window, with its toolbar, themes, shortcuts, find and
// the scroll exchange with editors of the same file.
import { filterDebugLines } from './shared/console.js';
import { performEditAction } from './shared/edit-actions.js';
import { createFind, matchRanges } from './shared/find.js';
import { showNotice } from './shared/notice.js';
import { fragmentTarget, headingSearch } from './shared/headings.js';
import { scrollToElement, scrollToStart } from './jumps.js';
import { createLineWindow, lineHeightOf, windowedLineCount } from './line-window.js';
import { openDocumentLink } from './document-links.js';
import { createOutline } from './outline.js';
import { createLocalImages } from './local-images.js';
import { blockEstimator } from './block-heights.js';
import { estimateChunks, groupIntoChunks, isChunk, layOutAhead } from './chunks.js';
import { showInParts } from './markup-parts.js';
import { nodeStarts, updateRendering } from './rendering-update.js';
import { Commands, Events } from './shared/protocol.js';
import {
  announceScrolling, followScrollMessage, scrollFraction, scrollGuard, scrollMessageFor,
} from './shared/scroll-link.js';
import { anyCase, editShortcuts, lowerOnly, shortcutHandler } from './shared/shortcuts.js';
import { DEFAULT_THEME, showTheme } from './shared/theme.js';

const bridge = window.quillora;

// ---------------------------------------------------------------------------------------------
// Page state

let currentFilePath = null;
let currentKind = 'markdown';
let currentTheme = DEFAULT_THEME;
let currentPdfUrl = null;
let contentEl = null;
let scrollMoves = null;  // the guard of the content container's programmatic moves
let scrollLinkEnabled = true;
// The markup most recently put into the content element, exactly as it arrived, and the path
// of the document it showed.
let shownMarkup = null;
let shownPath = null;
// Where the top-level nodes of a shown Markdown rendering start in its markup, once known.
let shownStarts = null;
// The window over a long line document's lines, while one is shown.
let lineWindow = null;
// Whether the shown markup is the error block of a failed load, and where the reader was in the
// last good view of the same document, to go back there once the file reads again.
let shownFailed = false;
let lastGoodAnchor = null;
// Whether this window refreshes by itself when its file changes, instead of only marking it.
let followChanges = false;
// The headings of the document shown, found when first asked for.
let shownHeadings = null;
// The parts of a long Markdown rendering still to be put in, and what waits for the whole of it.
let restOfDocument = null;
let whenWhole = [];
// The estimator of the long Markdown document's chunks shown, and what lays them out ahead.
let chunkHeights = null;
let chunksAhead = null;

const EDITABLE_EXTENSIONS = ['.md', '.markdown', '.txt', '.json', '.yaml', '.yml'];
const LINE_KINDS = ['json', 'yaml', 'txt'];

const byId = (id) => document.getElementById(id);
const windowLabel = () => bridge.currentWindow.label;

filterDebugLines();

// Local images: the bar and the images once allowed (local-images.js).
const localImages = createLocalImages(bridge, () => currentTheme);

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

// Distance from the container's inner top edge to the block's top with the container at the top.
function blockTop(block) {
  const container = contentEl.getBoundingClientRect();
  return block.getBoundingClientRect().top - container.top - contentEl.clientTop + contentEl.scrollTop;
}

export function getTopLineForPreview() {
  if (!contentEl) return null;
  if (LINE_KINDS.includes(currentKind)) {
    const block = codeBlock();
    if (!block) return null;
    if (lineWindow?.scaled()) return { kind: currentKind, line: lineWindow.topLine() };
    const line = Math.floor(Math.max(0, contentEl.scrollTop - blockTop(block)) / lineHeightOf(block)) + 1;
    return { kind: currentKind, line };
  }
  wholeDocument();
  return { kind: 'markdown', percent: scrollFraction(contentEl) };
}

export function scrollPreviewToLine(line) {
  if (!contentEl) return;
  const block = codeBlock();
  if (!block) return;
  // Rounded up to a whole pixel: the container snaps its offset, and an offset a fraction of a
  // pixel short of the line would read back as the line above, moving the view up on every reload.
  if (lineWindow?.scaled()) {
    scrollMoves.moveTo(Math.ceil(lineWindow.scrollTopFor(line)));
    return;
  }
  scrollMoves.moveTo(Math.ceil(blockTop(block) + (Math.max(1, line) - 1) * lineHeightOf(block)));
}

function scrollPreviewToPercent(percent) {
  if (!contentEl) return;
  wholeDocument();
  scrollMoves.moveToFraction(percent);
}

// ---------------------------------------------------------------------------------------------
// Opening and refreshing documents

async function loadMarkup(path) {
  if (currentKind === 'pdf') {
    try {
      const b64 = await bridge.invoke(Commands.readFileBytesB64, { path });
      const blob = new Blob([base64ToBytes(b64)], { type: 'application/pdf' });
      if (currentPdfUrl) {
        try { URL.revokeObjectURL(currentPdfUrl); } catch (e) { /* already gone */ }
      }
      currentPdfUrl = URL.createObjectURL(blob);
      return { markup: `<embed class="pdf-embed" src="${currentPdfUrl}" type="application/pdf">`, isPdf: true };
    } catch (err) {
      console.log('[DEBUG] Failed to load PDF bytes:', err);
      const message = typeof err === 'string' ? err : (err && err.message) || 'Failed to open PDF';
      return { markup: errorBlock(message), isPdf: false, failed: true };
    }
  }
  try {
    // The viewer resolves the document's own links and images itself, so it asks for their targets.
    const html = await bridge.invoke(Commands.renderFileToHtml, { path, theme: currentTheme, targets: true });
    return { markup: String(html), isPdf: false };
  } catch (err) {
    console.log('[DEBUG] render_file_to_html failed:', err);
    const message = typeof err === 'string' ? err : (err && err.message) || 'Failed to render file';
    return { markup: errorBlock(message), isPdf: false, failed: true };
  }
}

// Whether the nodes shown stayed where they were: the same document, updated in place.
function showMarkup(content, markup) {
  // The parsed form of a document never serialises back to the text it came from, so markup
  // that equals what was last put in counts as identical without serialising the content. A new
  // rendering of the same document is compared with the old one as text instead.
  const sameDocument = shownPath === currentFilePath;
  if (markup === shownMarkup) return sameDocument;
  if (sameDocument) wholeDocument();
  else dropRestOfDocument();
  if (!sameDocument && content.innerHTML === markup) {
    shownMarkup = markup;
    shownStarts = null;
    return false;
  }
  const lazy = currentKind === 'markdown' && markup.length >= LAZY_MARKUP_LENGTH;
  const sameLayout = sameDocument && content.classList.contains('lazy-blocks') === lazy;
  shownStarts = sameLayout && currentKind === 'markdown' ? updatedStarts(content, markup) : null;
  if (!shownStarts && lazy) {
    content.classList.add('lazy-blocks');
    showLongMarkdown(content, markup);
  } else if (!shownStarts) {
    const range = document.createRange();
    range.selectNodeContents(content);
    const fragment = range.createContextualFragment(markup);
    content.classList.remove('lazy-blocks');
    content.replaceChildren(fragment);
    chunksAhead?.stop();
    chunksAhead = null;
  }
  shownMarkup = markup;
  shownPath = currentFilePath;
  showLineWindow(content);
  shownHeadings = null;
  headingsSearch = null;
  afterWholeDocument(searchHeadingsWhenIdle);
  outline.documentChanged();
  return shownStarts !== null;
}

// A long rendering goes in a part at a time (markup-parts.js), its blocks in chunks; the content
// is marked busy until all of it is in.
function showLongMarkdown(content, markup) {
  const estimator = blockEstimator(content);
  chunkHeights = estimator;
  resizes.observe(content);
  chunksAhead?.stop();
  chunksAhead = layOutAhead(content, contentEl);
  const shown = { parts: null, whole: false };
  shown.parts = showInParts(content, markup, {
    prepare(fragment, following) {
      const last = following ? content.lastElementChild : null;
      groupIntoChunks(fragment, estimator, last && isChunk(last) ? last : null);
    },
    done() {
      shown.whole = true;  // also when all of it went in with the first part
      if (shown.parts === null || restOfDocument !== shown.parts) return;
      restOfDocument = null;
      content.removeAttribute('aria-busy');
      chunksAhead.wake();
      const waiting = whenWhole;
      whenWhole = [];
      for (const run of waiting) run();
    },
  });
  if (shown.whole) return;
  restOfDocument = shown.parts;
  content.setAttribute('aria-busy', 'true');
}

// The chunks of a long document take heights for the content's new width.
const resizes = new ResizeObserver((entries) => {
  const content = byId('markdown-content');
  if (!chunkHeights || !content.classList.contains('lazy-blocks')) return;
  if (chunkHeights.setWidth(entries.at(-1).contentRect.width)) estimateChunks(content, chunkHeights);
});

// A reader scrolling towards the end of the parts in gets the next ones without waiting for idle time.
function moreOfDocumentAhead() {
  restOfDocument?.more(() => contentEl.scrollTop + 3 * contentEl.clientHeight > contentEl.scrollHeight);
}

// Puts in the rest of a long rendering now, for what needs all of it.
function wholeDocument() {
  restOfDocument?.finish();
}

// Runs `run` once the whole rendering shown is in the page.
function afterWholeDocument(run) {
  if (restOfDocument) whenWhole.push(run);
  else run();
}

// The rendering shown is being replaced: the rest of it is no longer wanted.
function dropRestOfDocument() {
  if (!restOfDocument) return;
  restOfDocument.cancel();
  byId('markdown-content').removeAttribute('aria-busy');
  restOfDocument = null;
  whenWhole = [];
}

// An editor refreshes this page after each save: where the nodes of the shown rendering start is
// found while the page is idle, not in the first refresh.
function prepareUpdates() {
  requestIdleCallback(() => {
    if (!shownStarts && !restOfDocument && currentKind === 'markdown' && shownMarkup !== null) shownStarts = nodeStarts(byId('markdown-content'), shownMarkup);
  });
}

// Puts in the nodes of a new rendering of the Markdown shown that differ from the old ones; the
// starts of its top-level nodes when done, null when the content is to be replaced whole. The old
// rendering's starts are found when it is first updated.
function updatedStarts(content, markup) {
  const oldStarts = shownStarts || nodeStarts(content, shownMarkup);
  if (!oldStarts) return null;
  return updateRendering(content, shownMarkup, oldStarts, markup);
}

// A long line document comes as an empty view: its lines are brought in as the reader scrolls.
function showLineWindow(content) {
  if (lineWindow) lineWindow.close();
  lineWindow = null;
  const count = windowedLineCount(content);
  if (count === 0) return;
  const path = currentFilePath;
  const theme = currentTheme;
  lineWindow = createLineWindow({
    root: content,
    scroller: contentEl,
    fetchLines: (start, count) => bridge.invoke(Commands.getViewLines, { path, theme, start, count }),
    fetchText: () => bridge.invoke(Commands.getViewText, { path, theme }),
  });
  // The whole text is fetched when find, a selection of everything or printing needs it.
  if (findOpen()) holdTextForFind();
}

// ---------------------------------------------------------------------------------------------
// Long Markdown: the top-level blocks of a long document stand in chunks (chunks.js) that are laid
// out and painted only near the viewport. A chunk not yet laid out holds the height estimated
// from its blocks' text (block-heights.js), worked out again when the content's width changes;
// once laid out, it keeps its real height.

// Markup from this length on is laid out lazily. Putting in the first 100 top-level blocks of the
// Node.js API documentation (165,000 characters) paints as soon either way; 200 blocks (516,000
// characters) take about 106 ms laid out at once against 26 ms lazily, 10,000 blocks (7 MB)
// 2.8 s against 0.48 s.
const LAZY_MARKUP_LENGTH = 250000;

// `following`: a refresh for a followed file, which keeps the view where it is when the document
// shown is updated in place (the reader's lines stay put, also when text comes in above them); a
// document back after a failure goes to its last good place.
export async function openFile(path, { following = false } = {}) {
  if (!path) {
    path = await bridge.invoke(Commands.openFileDialog);
    if (!path) return;
  }
  try {
    currentKind = kindOfPath(path);
    const content = byId('markdown-content');

    let anchor = null;
    const sameFile = currentFilePath !== null && currentFilePath === path;
    const keptInPlace = following && sameFile && !shownFailed;
    if (currentKind !== 'pdf' && sameFile && contentEl) {
      anchor = shownFailed ? lastGoodAnchor : getTopLineForPreview();
    }

    const loading = loadingIndicator(path);
    let isPdf;
    let inPlace = false;
    try {
      const loaded = await loadMarkup(path);
      isPdf = loaded.isPdf;
      if (loaded.failed && !(sameFile && shownFailed)) lastGoodAnchor = anchor;
      shownFailed = Boolean(loaded.failed);
      currentFilePath = path;  // before the markup, which may fetch the rest of its lines
      inPlace = showMarkup(content, loaded.markup);
    } finally {
      loading.remove();
    }
    document.body.classList.toggle('pdf-mode', isPdf);
    if (!isPdf) attachLinkInterceptor();
    outline.setAvailable(currentKind === 'markdown');
    const kind = isPdf ? 'pdf' : currentKind;
    afterWholeDocument(() => localImages.documentShown(path, kind, content));
    updateEditButtonState();

    if (anchor && !(keptInPlace && inPlace)) {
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
    await showWindow();
    await startFileWatcher(path);
  } catch (err) {
    console.log('[DEBUG] Failed to open file:', err);
    alert(`Failed to open file: ${errorText(err)}`);
  }
}

// A document that takes longer than LOADING_DELAY_MS to appear shows its name over a moving
// line in the meantime, in a window that is shown for it; quicker documents show nothing of it.
const LOADING_DELAY_MS = 300;

function loadingIndicator(path) {
  let indicator = null;
  const timer = setTimeout(() => {
    indicator = document.createElement('div');
    indicator.className = 'loading-indicator';
    indicator.setAttribute('role', 'status');
    const label = document.createElement('div');
    label.className = 'loading-label';
    label.textContent = `Loading ${baseName(path)}`;
    const line = document.createElement('div');
    line.className = 'loading-line';
    indicator.append(label, line);
    document.body.appendChild(indicator);
    document.body.classList.add('loading');
    showWindow();
  }, LOADING_DELAY_MS);
  return {
    remove() {
      clearTimeout(timer);
      if (!indicator) return;
      indicator.remove();
      document.body.classList.remove('loading');
    },
  };
}

async function showWindow() {
  try {
    const visible = await bridge.currentWindow.isVisible();
    if (!visible) await bridge.invoke(Commands.showWindow, { windowLabel: windowLabel() });
  } catch (err) {
    console.error('Failed to show window:', err);
  }
}

export async function refreshFile(options) {
  if (!currentFilePath) return;
  await openFile(currentFilePath, options);
  byId('refresh-indicator').classList.remove('show');
}
window.refreshFile = refreshFile;

// ---------------------------------------------------------------------------------------------
// Following the file: every settled change refreshes the window, keeping the reader's place. A
// change that comes while a refresh is under way is taken up once that refresh is done.

let followRefresh = null;  // the refresh under way, and whether another change came meanwhile
function fileChanged() {
  if (!followChanges || !currentFilePath) {
    byId('refresh-indicator').classList.add('show');
    return;
  }
  if (followRefresh) {
    followRefresh.again = true;
    return;
  }
  followRefresh = { again: false };
  refreshFile({ following: true })
    .catch((err) => console.error('Failed to refresh the followed file:', err))
    .finally(() => {
      const again = followRefresh.again;
      followRefresh = null;
      if (again) fileChanged();
    });
}

function showFollowChanges() {
  byId('refresh-btn').classList.toggle('following', followChanges);
  const option = byId('follow-option');
  option.classList.toggle('active', followChanges);
  option.setAttribute('aria-checked', String(followChanges));
}

async function loadFollowChanges() {
  try {
    followChanges = (await bridge.invoke(Commands.getFollowChanges)) === true;
  } catch (err) {
    console.error('Failed to read the follow-changes choice:', err);
  }
  showFollowChanges();
}

function toggleFollowChanges() {
  followChanges = !followChanges;
  showFollowChanges();
  bridge.invoke(Commands.setFollowChanges, { enabled: followChanges })
    .catch((err) => console.error('Failed to keep the follow-changes choice:', err));
  // A change already marked is taken up at once.
  if (followChanges && byId('refresh-indicator').classList.contains('show')) fileChanged();
}

function toggleRefreshMenu(event) {
  const menu = byId('refresh-menu');
  if (event) {
    event.preventDefault();
    const button = byId('refresh-btn');
    menu.style.left = `${button.offsetLeft}px`;
  }
  menu.classList.toggle('show');
  if (menu.classList.contains('show')) byId('follow-option').focus();
}

async function startFileWatcher(path) {
  try {
    await bridge.invoke(Commands.startFileWatcher, { filePath: path, windowLabel: windowLabel() });
  } catch (err) {
    console.error('Failed to start file watcher:', err);
  }
}

function stopFileWatcher() {
  bridge.invoke(Commands.stopFileWatcher, { windowLabel: windowLabel() })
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
    followLink(link);
  });
}

// Where a click on a link of the document leads. The library keeps a relative or fragment target
// as written in data-target (its href is "#"): a fragment is a jump within the page, anything else
// a link to another file. Any other link is an address on the web, handed to the desktop's opener.
function followLink(link) {
  const target = link.getAttribute('data-target');
  if (target === null) openExternalLink(link.getAttribute('href') || '');
  else if (target.startsWith('#')) jumpToFragment(target.slice(1));
  else followFileLink(target, link);
}

// A link to another file: `target` is the link's relative or file: target as written, resolved by
// the backend against the shown document's folder.
export function followFileLink(target) {
  if (currentFilePath) openDocumentLink(bridge, currentFilePath, target);
}

function openExternalLink(href) {
  if (!isAllowedExternalUrl(href)) return;
  bridge.opener.openUrl(href).catch((err) => console.error('Failed to open external link:', err));
}

// ---------------------------------------------------------------------------------------------
// Jumps within the document: to an element of the fragment's id (footnotes and their references),
// else to the heading of that anchor; an empty fragment or "top" goes to the start, as in a browser.
// The view scrolls; the address of the page stays as it is.

// The headings of a Markdown document shown are searched for in idle time, a slice of its blocks
// at a time, so that the outline and the first jump have them at once (a 3 MB document's take
// about 50 ms) and no slice holds up the reader. Asked for earlier, the rest are found there and then.
let headingsSearch = null;

function searchHeadingsWhenIdle() {
  headingsSearch = currentKind === 'markdown' ? headingSearch(byId('markdown-content')) : null;
  const search = headingsSearch;
  const slice = (deadline) => {
    if (headingsSearch !== search) return;
    if (!search.more(() => deadline.timeRemaining() > 1)) {
      requestIdleCallback(slice);
      return;
    }
    shownHeadings = search.headings();
    headingsSearch = null;
  };
  if (search) requestIdleCallback(slice);
}

function headingsOfDocument() {
  wholeDocument();
  if (!shownHeadings) shownHeadings = (headingsSearch || headingSearch(byId('markdown-content'))).headings();
  headingsSearch = null;
  return shownHeadings;
}

export function jumpToFragment(fragment) {
  if (!contentEl) return Promise.resolve(false);
  const target = fragmentTarget(byId('markdown-content'), fragment, headingsOfDocument());
  if (target) return jumpToElement(target).then(() => true);
  if (fragment === '' || fragment.toLowerCase() === 'top') {
    scrollToStart(contentEl);
    return Promise.resolve(true);
  }
  console.log(`[DEBUG] No target in the document for #${fragment}`);
  return Promise.resolve(false);
}

function jumpToElement(element) {
  wholeDocument();
  return scrollToElement(contentEl, element);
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
  showTheme(theme);
}

export async function ensureSyntaxCss(theme) {
  try {
    const css = await bridge.invoke(Commands.getSyntaxCss, { theme });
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
    const preferences = await bridge.invoke(Commands.getPreferences);
    preferences[field] = value;
    await bridge.invoke(Commands.savePreferences, { preferences });
  } catch (err) {
    console.error('Failed to save preference:', err);
  }
}

function broadcastThemeChange(theme) {
  bridge.invoke(Commands.broadcastThemeChange, { theme })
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
    const preferences = await bridge.invoke(Commands.getPreferences);
    theme = preferences.theme;
  } catch (err) {
    console.error('Failed to load preferences:', err);
    theme = DEFAULT_THEME;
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
// Edit button and editor windows

const EDIT_TITLE = 'Edit (Ctrl+E)';
const NO_DOCUMENT = 'Please open a file first';
const VIEW_ONLY = 'This file type is view-only and cannot be edited.';
const UNVERIFIED = 'Unable to verify edit permission for this file.';

// Why the document cannot be edited, or null when it can: the kind is looked at here, whether
// the file can be written and read as text by the backend.
async function editRefusal(path) {
  if (!path) return NO_DOCUMENT;
  if (!isEditableType(path)) return VIEW_ONLY;
  try {
    const answer = await bridge.invoke(Commands.editAvailability, { path });
    if (answer && answer.editable === true) return null;
    return (answer && answer.reason) || 'This file cannot be edited.';
  } catch (err) {
    return UNVERIFIED;
  }
}

// The button is disabled with the reason as its tooltip, so the reader sees why before trying.
export async function updateEditButtonState() {
  const button = byId('edit-btn');
  const path = currentFilePath;
  const refusal = await editRefusal(path);
  if (path !== currentFilePath) return;  // another document came in meanwhile; its own update follows
  if (refusal === null) button.removeAttribute('disabled');
  else button.setAttribute('disabled', 'true');
  button.title = refusal === null ? EDIT_TITLE : refusal;
}

export async function openEditor() {
  const path = currentFilePath;
  const refusal = await editRefusal(path);
  if (refusal !== null) {
    alert(refusal);
    return;
  }
  try {
    await bridge.invoke(Commands.openEditorWindow, { filePath: path, previewWindow: windowLabel() });
    prepareUpdates();
  } catch (err) {
    console.error('Failed to open editor:', err);
    alert(`Failed to open editor: ${errorText(err)}`);
  }
}

// ---------------------------------------------------------------------------------------------
// Keyboard shortcuts

const notPdf = () => currentKind !== 'pdf';
const isMarkdown = () => currentFilePath !== null && currentKind === 'markdown';

const SHORTCUTS = [
  { key: anyCase('f'), when: notPdf, run: () => find.open() },
  { key: anyCase('p'), when: notPdf, run: () => printPage() },
  { key: anyCase('o'), shift: true, when: isMarkdown, run: () => outline.toggle() },
  { key: lowerOnly('o'), run: () => openFile().catch((err) => console.error('Failed to open file:', err)) },
  { key: anyCase('r'), shift: true, run: () => toggleFollowChanges() },
  { key: lowerOnly('r'), run: () => refreshFile() },
  { key: lowerOnly('t'), run: () => toggleThemeMenu() },
  { key: lowerOnly('e'), run: () => openEditor() },
  { key: lowerOnly('l'), run: () => {} },
  ...editShortcuts(notPdf, editAction),
  {
    key: lowerOnly('n'),
    run: () => bridge.invoke(Commands.createNewWindow, {}).catch((err) => console.error('Failed to create new window:', err)),
  },
  { key: lowerOnly('w'), run: () => bridge.currentWindow.close().catch((err) => console.error('Failed to close window:', err)) },
];

// ---------------------------------------------------------------------------------------------
// Find in page: the text of the shown document, searched node by node.

// A line view's text is held while the overlay is open; a search made before it came, or made in
// the document that it replaces, is made again when it comes.
let findHolds = null;  // the line window whose text find holds
const findOpen = () => Boolean(document.querySelector('.find-overlay.show'));

function holdTextForFind() {
  const shown = lineWindow;
  if (!shown || findHolds === shown) return;
  findHolds?.releaseText('find');
  findHolds = shown;
  shown.holdText('find').then((text) => {
    if (text && shown === lineWindow) find.searchAgain();
  }, (err) => {
    if (findHolds === shown) findHolds = null;
    console.error('Failed to load the document text:', err);
  });
}

const documentText = {
  opened: () => holdTextForFind(),
  closed() {
    findHolds?.releaseText('find');
    findHolds = null;
  },
  matches(query) {
    if (lineWindow) {
      const matches = lineWindow.matches(query);
      if (matches === null) holdTextForFind();
      return matches;
    }
    wholeDocument();
    const matches = [];
    const walker = document.createTreeWalker(byId('markdown-content'), NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (const { start, end } of matchRanges(node.nodeValue, query)) matches.push({ node, start, end });
    }
    return matches;
  },
  select(match) {
    if (lineWindow) {
      lineWindow.select(match).catch((err) => console.error('Failed to show the match:', err));
      return;
    }
    try {
      const range = document.createRange();
      range.setStart(match.node, match.start);
      range.setEnd(match.node, Math.min(match.end, match.node.length));
      const selection = window.getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
      const holder = match.node.parentElement;
      // A smooth scroll aims at where the match is when it starts; in a lazily laid-out document
      // the blocks that it passes grow to their real heights on the way and leave it short.
      const lazy = byId('markdown-content').classList.contains('lazy-blocks');
      if (holder) holder.scrollIntoView({ behavior: lazy ? 'auto' : 'smooth', block: 'center' });
    } catch (e) {
      // The match belongs to a document that has since been replaced.
    }
  },
  clearSelection() {
    const selection = window.getSelection();
    if (selection) selection.removeAllRanges();
  },
  selectedText: () => String(window.getSelection() || ''),
};

const find = createFind(documentText);

// ---------------------------------------------------------------------------------------------
// Outline of a Markdown document's headings

const outline = createOutline({
  panel: byId('outline-panel'),
  list: byId('outline-list'),
  rows: byId('outline-rows'),
  button: byId('outline-btn'),
  scroller: document.querySelector('.content-wrapper'),
  headings: headingsOfDocument,
  jump: jumpToElement,
});

// Copying a selection that takes in a long line document gives its whole text, and printing
// prints all of it, although only the lines near the viewport are in the page. The text is
// fetched when the reader selects everything, and before printing.

// Selecting everything in a line view gets its text ready for the copy that usually follows.
function editAction(action) {
  if (action === 'select-all') wholeDocument();
  performEditAction(action);
  if (action === 'select-all') lineWindow?.selectedAll(window.getSelection());
}

// A copy made before the text came cannot wait inside the copy event: the clipboard is emptied
// rather than given the lines present as if they were the document, and the whole text is
// written through the asynchronous clipboard when it comes. The web view refuses that write
// once the window has lost the focus: the reader is told.
function copyWhenTextComes(later) {
  const notice = showNotice('Copying the whole document\u2026', { shownMs: 60000 });
  later.then((text) => navigator.clipboard.writeText(text)).then(
    () => notice.dismiss(),
    (err) => {
      console.error('Failed to copy the whole document:', err);
      showNotice('The whole document could not be copied.');
    },
  );
}

// The line window laid out whole for a print, from the print's start to its end.
let printing = null;

function attachWholeDocumentActions() {
  document.addEventListener('copy', (event) => {
    wholeDocument();
    const copied = lineWindow?.copyText(window.getSelection());
    if (!copied) return;
    event.preventDefault();
    if (copied.text !== undefined) event.clipboardData.setData('text/plain', copied.text);
    else copyWhenTextComes(copied.later);
  });
  window.addEventListener('beforeprint', () => {
    wholeDocument();
    printing = lineWindow?.printWhole() ? lineWindow : null;
  });
  window.addEventListener('afterprint', () => {
    if (printing && printing === lineWindow) printing.afterPrint();
    printing?.releaseText('print');
    printing = null;
  });
}

// A line view's text is fetched before the print starts, and let go once the print is over: the
// web view starts it within `window.print()` and may end it later. Without its text the document
// is not printed, as the lines present would pass for the whole of it.
async function printPage() {
  const shown = lineWindow;
  if (!shown) {
    wholeDocument();
    window.print();
    return;
  }
  try {
    await shown.holdText('print');
    if (shown === lineWindow) window.print();
  } catch (err) {
    console.error('Failed to load the document text:', err);
    showNotice('The document could not be printed: its text did not load.');
  }
  if (printing !== shown) shown.releaseText('print');
}

// ---------------------------------------------------------------------------------------------
// Scroll exchange with editors and other viewers of the same file

function attachPreviewScrollSync() {
  scrollMoves = scrollGuard(contentEl);
  announceScrolling({
    bridge,
    scroller: contentEl,
    guard: scrollMoves,
    linkedPath: () => (currentFilePath && scrollLinkEnabled && currentKind !== 'pdf' ? currentFilePath : null),
    // A long rendering still going in has no scroll fraction yet: the reader's first moves in it
    // are not announced rather than held up by putting in the rest.
    anchor: () => (restOfDocument ? null : getTopLineForPreview()),
  });
}

function applyScrollSync(event) {
  if (!currentFilePath || !scrollLinkEnabled) return;
  const message = scrollMessageFor(event, windowLabel(), currentFilePath);
  if (!message) return;
  followScrollMessage(message, {
    followsLines: (kind) => kind === 'json' || kind === 'yaml',
    toLine: scrollPreviewToLine,
    toFraction: scrollPreviewToPercent,
  });
}

// ---------------------------------------------------------------------------------------------
// Start-up

function wireControls() {
  byId('open-btn').addEventListener('click', () => {
    openFile().catch((err) => console.error('Failed to open file:', err));
  });
  byId('refresh-btn').addEventListener('click', () => { refreshFile(); });
  byId('refresh-btn').addEventListener('contextmenu', (event) => toggleRefreshMenu(event));
  byId('follow-option').addEventListener('click', () => {
    toggleFollowChanges();
    byId('refresh-menu').classList.remove('show');
  });
  byId('refresh-menu').addEventListener('keydown', (event) => {
    if (event.key === 'Escape') byId('refresh-menu').classList.remove('show');
  });
  byId('theme-btn').addEventListener('click', () => toggleThemeMenu());
  byId('edit-btn').addEventListener('click', () => { openEditor(); });
  byId('find-btn').addEventListener('click', () => find.toggle());
  byId('outline-btn').addEventListener('click', () => outline.toggle());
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
    const refreshMenu = byId('refresh-menu');
    if (!refreshMenu.contains(target)) refreshMenu.classList.remove('show');
    if (menu.contains(target) || button.contains(target)) return;
    menu.classList.remove('show');
  });
  document.addEventListener('keydown', shortcutHandler(SHORTCUTS));
}

async function registerEvents() {
  await bridge.listen(Events.fileChanged, fileChanged);
  await bridge.listen(Events.themeChanged, (event) => { adoptTheme(event.payload); });
  await bridge.listen(Events.menuEdit, (event) => {
    if (document.hasFocus()) editAction(event.payload);
  });
  await bridge.listen(Events.scrollLinkChanged, (event) => { scrollLinkEnabled = Boolean(event.payload); });
  await bridge.listen(Events.menuPrint, () => {
    if (document.hasFocus()) printPage();
  });
  await bridge.listen(Events.menuFind, () => {
    if (document.hasFocus() && currentKind !== 'pdf') find.open();
  });
  await bridge.listen(Events.scrollSync, applyScrollSync);
  await bridge.listen(Events.linkFragment, (event) => jumpToFragment(String(event.payload)));
  await bridge.listen(Events.fileRemoved, () => { if (followChanges) fileChanged(); });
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
    attachLinkInterceptor();
    await loadPreferences();
    loadFollowChanges();
    await updateEditButtonState();
    contentEl = document.querySelector('.content-wrapper');
    attachPreviewScrollSync();
    contentEl.addEventListener('scroll', moreOfDocumentAhead, { passive: true });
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
  stopFileWatcher();
  if (currentPdfUrl) {
    try { URL.revokeObjectURL(currentPdfUrl); } catch (e) { /* already gone */ }
    currentPdfUrl = null;
  }
  document.body.classList.remove('pdf-mode');
});

start();
