// A short notice at the foot of the window that tells the reader why something they asked for did
// not happen. It takes no focus and blocks nothing; it goes by itself after a few seconds, or at a
// click or at Escape, and a newer notice replaces an older one.

const SHOWN_MS = 6000;

let current = null;

export function showNotice(text, { shownMs = SHOWN_MS } = {}) {
  if (current) current.dismiss();
  const notice = document.createElement('div');
  notice.className = 'notice';
  notice.setAttribute('role', 'status');
  notice.textContent = text;
  document.body.appendChild(notice);
  const timer = setTimeout(() => dismiss(), shownMs);
  function dismiss() {
    clearTimeout(timer);
    notice.remove();
    if (current && current.notice === notice) current = null;
  }
  notice.addEventListener('click', dismiss);
  current = { notice, dismiss };
  return current;
}

// Takes the notice shown away; false when there was none.
export function dismissNotice() {
  if (!current) return false;
  current.dismiss();
  return true;
}
