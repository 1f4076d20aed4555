// Local images of a shown Markdown document. The rendering leaves them empty (`src=""`, the
// written target in data-target) so that a document never loads a local file on its own; a bar
// under the toolbar says how many there are and lets the reader show them for this document in
// this session ("Show") or for every document from now on ("Always", kept by the backend). Shown
// images load through the program's image route, under a grant the backend makes for this window
// and document; a refused or missing one shows its alternative text.

import { element } from '../shared/elements.js';
import { Commands } from '../shared/protocol.js';

// The images of `content` whose target is a local file (not a fragment).
export function localImagesIn(content) {
  return Array.from(content.querySelectorAll('img[data-target]'))
    .filter((img) => !img.dataset.target.startsWith('#'));
}

export function barText(count) {
  return count === 1
    ? 'This document refers to 1 local image'
    : `This document refers to ${count} local images`;
}

// Shows an image's alternative text in its place, instead of the browser's broken-image icon.
function showAltText(img) {
  if (img.nextElementSibling?.classList.contains('local-image-alt')) return;
  img.classList.add('local-image-hidden');
  const alt = document.createElement('span');
  alt.className = 'local-image-alt';
  alt.textContent = img.getAttribute('alt') || '';
  alt.title = img.dataset.target;
  img.after(alt);
}

function createBar(onShow, onAlways) {
  const text = element('span', { className: 'local-images-text' });
  const button = (id, textContent, title, onClick) => element('button', { id, className: 'local-images-btn', textContent, title, onClick });
  const bar = element('div', { id: 'local-images-bar', className: 'local-images-bar', hidden: true }, [
    text,
    button('local-images-show', 'Show', 'Show the local images of this document', onShow),
    button('local-images-always', 'Always', 'Always show local images', onAlways),
  ]);
  bar.setAttribute('role', 'status');
  const toolbar = document.querySelector('.toolbar');
  if (toolbar) toolbar.after(bar);
  else document.body.prepend(bar);
  return { bar, text };
}

// `theme()` is the window's theme, under which its rendering of the document is cached.
export function createLocalImages(bridge, theme) {
  const allowed = new Set();  // documents shown with their images in this session
  let always = null;          // the remembered choice, asked for once
  let shown = null;           // { path, content } of the document on screen
  let request = 0;            // the newest load; older answers are dropped
  const { bar, text } = createBar(() => { allowDocument(); }, () => { allowAlways(); });

  async function alwaysChosen() {
    if (always === null) {
      try {
        always = Boolean(await bridge.invoke(Commands.getLocalImagesAlways));
      } catch (err) {
        console.log('[DEBUG] Failed to read the local images choice:', err);
        always = false;
      }
    }
    return always;
  }

  async function load(path, content) {
    const ours = ++request;
    let answer;
    try {
      answer = await bridge.invoke(Commands.allowLocalImages, { path, theme: theme() });
    } catch (err) {
      console.error('Failed to allow local images:', err);
      return;
    }
    if (ours !== request || shown?.content !== content || shown.path !== path) return;
    const urls = (answer && answer.images) || {};
    for (const img of localImagesIn(content)) {
      const url = urls[img.dataset.target];
      if (typeof url !== 'string') {
        showAltText(img);
        continue;
      }
      if (img.nextElementSibling?.classList.contains('local-image-alt')) img.nextElementSibling.remove();
      img.classList.remove('local-image-hidden');
      img.addEventListener('error', () => showAltText(img), { once: true });
      img.src = url;
    }
  }

  // Called after every showing of a document (opening and refresh): the images of a new rendering
  // start empty again, and load anew under a new grant, so a changed image file is read again.
  async function documentShown(path, kind, content) {
    shown = { path, content };
    const count = kind === 'markdown' ? localImagesIn(content).length : 0;
    if (count === 0) {
      request++;
      bar.hidden = true;
      return;
    }
    if (allowed.has(path) || await alwaysChosen()) {
      if (shown?.path !== path) return;
      bar.hidden = true;
      await load(path, content);
      return;
    }
    if (shown?.path !== path) return;
    // Until the reader allows them, the images stand as their alternative text.
    for (const img of localImagesIn(content)) showAltText(img);
    text.textContent = barText(count);
    bar.hidden = false;
  }

  async function allowDocument() {
    if (!shown) return;
    allowed.add(shown.path);
    bar.hidden = true;
    await load(shown.path, shown.content);
  }

  async function allowAlways() {
    always = true;
    try {
      await bridge.invoke(Commands.setLocalImagesAlways, { always: true });
    } catch (err) {
      console.error('Failed to remember the local images choice:', err);
    }
    await allowDocument();
  }

  return { documentShown };
}
