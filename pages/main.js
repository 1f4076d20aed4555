// Viewer page: shows one document in its window.
const bridge = window.quillora;

const state = {
  currentFilePath: null,
  currentKind: 'markdown',
  currentTheme: 'system',
  currentPdfUrl: null,
  contentEl: null,
  isProgrammaticScroll: false,
};

const originalLog = console.log.bind(console);
console.log = (...args) => {
  if (typeof args[0] === 'string' && args[0].includes('[DEBUG]') && !window.__DEV__) return;
  originalLog(...args);
};

export function escapeHtml(text) {
  return String(text)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#039;');
}

function kindOf(path) {
  const lower = path.toLowerCase();
  if (lower.endsWith('.pdf')) return 'pdf';
  if (lower.endsWith('.json')) return 'json';
  if (lower.endsWith('.yaml') || lower.endsWith('.yml')) return 'yaml';
  if (lower.endsWith('.txt')) return 'txt';
  return 'markdown';
}

function baseName(path) {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1];
}

function isAllowedExternalUrl(href) {
  try {
    const url = new URL(href, 'http://quillora.invalid/');
    return url.protocol === 'http:' || url.protocol === 'https:';
  } catch (e) {
    return false;
  }
}

function attachLinkInterceptor() {
  const el = document.getElementById('markdown-content');
  if (!el || el.dataset.linkInterceptor) return;
  el.dataset.linkInterceptor = 'true';
  el.addEventListener('click', (event) => {
    const link = event.target.closest ? event.target.closest('a') : null;
    if (!link) return;
    event.preventDefault();
    const href = link.getAttribute('href') || '';
    if (!isAllowedExternalUrl(href)) return;
    bridge.opener.openUrl(href).catch((err) => console.error('Failed to open external link:', err));
  });
}

async function loadSyntaxCss(theme) {
  try {
    const css = await bridge.invoke('get_syntax_css', { theme });
    document.getElementById('syntax-css').textContent = css;
  } catch (err) {
    console.log('[DEBUG] Failed to load syntax CSS:', err);
  }
}

function applyTheme(theme) {
  state.currentTheme = theme;
  document.documentElement.setAttribute('data-theme', theme);
}

function errorBlock(message) {
  return `<div class="markdown-body"><pre style="color: var(--danger, #c00); white-space: pre-wrap;">${escapeHtml(message)}</pre></div>`;
}

function b64ToBytes(b64) {
  const bin = atob(b64);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return bytes;
}

async function openFile(path) {
  if (!path) {
    path = await bridge.invoke('open_file_dialog');
    if (!path) return;
  }
  try {
    const kind = kindOf(path);
    state.currentKind = kind;
    const content = document.getElementById('markdown-content');
    let markup;
    let isPdf = false;
    if (kind === 'pdf') {
      try {
        const b64 = await bridge.invoke('read_file_bytes_b64', { path });
        const blob = new Blob([b64ToBytes(b64)], { type: 'application/pdf' });
        if (state.currentPdfUrl) {
          try { URL.revokeObjectURL(state.currentPdfUrl); } catch (e) { /* ignored */ }
        }
        state.currentPdfUrl = URL.createObjectURL(blob);
        markup = `<embed class="pdf-embed" src="${state.currentPdfUrl}" type="application/pdf">`;
        isPdf = true;
      } catch (err) {
        console.log('[DEBUG] Failed to load PDF bytes:', err);
        markup = errorBlock(typeof err === 'string' ? err : (err && err.message) || 'Failed to open PDF');
      }
    } else {
      try {
        markup = await bridge.invoke('render_file_to_html', { path, theme: state.currentTheme });
      } catch (err) {
        console.log('[DEBUG] render_file_to_html failed:', err);
        markup = errorBlock(typeof err === 'string' ? err : (err && err.message) || 'Failed to render file');
      }
    }
    state.currentFilePath = path;
    if (content.innerHTML !== markup) {
      const range = document.createRange();
      range.selectNodeContents(content);
      content.replaceChildren(range.createContextualFragment(markup));
    }
    document.body.classList.toggle('pdf-mode', isPdf);
    if (!isPdf) attachLinkInterceptor();
    const name = baseName(path);
    if (name) {
      try { await bridge.currentWindow.setTitle(`Quillora - ${name}`); } catch (err) { console.error('Failed to set window title:', err); }
    }
    try {
      const visible = await bridge.currentWindow.isVisible();
      if (!visible) await bridge.invoke('show_window', { windowLabel: bridge.currentWindow.label });
    } catch (err) {
      console.error('Failed to show window:', err);
    }
  } catch (err) {
    console.log('[DEBUG] Failed to open file:', err);
    alert(`Failed to open file: ${err}`);
  }
}

async function refreshFile() {
  if (!state.currentFilePath) return;
  await openFile(state.currentFilePath);
  document.getElementById('refresh-indicator').classList.remove('show');
}
window.refreshFile = refreshFile;

async function start() {
  try {
    document.getElementById('open-btn').addEventListener('click', () => openFile().catch((e) => console.error(e)));
    document.getElementById('refresh-btn').addEventListener('click', () => refreshFile());
    attachLinkInterceptor();
    applyTheme(state.currentTheme);
    await loadSyntaxCss(state.currentTheme);
    state.contentEl = document.querySelector('.content-wrapper');
    let path = null;
    try {
      path = await bridge.invoke('get_file_path_from_window_label');
    } catch (err) {
      console.log('[DEBUG] Failed to get file path from window label:', err);
    }
    if (path !== null && path !== undefined) {
      try { await openFile(path); } catch (err) { console.log('[DEBUG] openFile failed:', err); }
    }
  } catch (err) {
    console.error('[CRITICAL ERROR] Initialization failed:', err);
  }
}

start();
