// Export of the shown document, which the backend drives (File > Export as HTML / PDF) through
// `window.__quilloraExport`. As HTML the document is one self-contained file that reads the same
// in a browser: the document as shown, the page's stylesheets of the current theme inlined, local
// images embedded only when the reader let them show, and no script or handler of any kind. For
// PDF the page lays out the whole document for print, as printing does, and goes back afterwards.
// The module keeps no state beyond a print under way.

// `content` holds the document; `path()` and `kind()` name what is shown; `theme()` is the theme
// key; `whole()` puts in all of a long rendering; `lines` is the line document; `readImage(url)`
// gives an image the page shows as a data URL.
export function createExport({ content, path, kind, theme, whole, lines, readImage }) {
  let laidOutForPrint = null;  // the line window held for a print or an export, if any

  async function layOutWhole() {
    whole();
    const lineWindow = lines.shown();
    if (!lineWindow) return;
    const text = await lineWindow.holdText('print');
    if (!text) throw new Error('the document text did not load');
    laidOutForPrint = lineWindow;
    lines.beforePrint();
  }

  function goBack() {
    if (!laidOutForPrint) return;
    laidOutForPrint = null;
    lines.afterPrint();
  }

  return {
    // What the window shows, for the dialog; null without a document.
    describe() {
      const shown = path();
      if (!shown) return null;
      if (kind() === 'pdf') return { path: shown, kind: 'pdf', refused: 'This document is a PDF already: there is nothing to export.' };
      return { path: shown, kind: kind() };
    },
    async html() {
      await layOutWhole();
      let copy;
      try {
        copy = content.cloneNode(true);
      } finally {
        goBack();
      }
      await embedImages(copy, readImage);
      return exportedHtml({ title: baseName(path()), theme: theme(), css: pageCss(), body: copy.outerHTML });
    },
    beforePdf: layOutWhole,
    afterPdf: goBack,
  };
}

const baseName = (p) => String(p || '').split('/').pop() || 'Document';

// The text of every rule of the page's stylesheets, imported ones in their place.
export function pageCss(sheets = document.styleSheets) {
  const out = [];
  const walk = (rules) => {
    for (const rule of rules) {
      if (rule.type === CSSRule.IMPORT_RULE) {
        if (rule.styleSheet) walk(rule.styleSheet.cssRules);
      } else {
        out.push(rule.cssText);
      }
    }
  };
  for (const sheet of sheets) {
    try {
      walk(sheet.cssRules);
    } catch (e) {
      // A sheet the page may not read is not one of the program's.
    }
  }
  return out.join('\n');
}

// Local images the reader let show become data URLs; every other image keeps no address, so the
// file loads nothing. Scripts, frames, embeds and handler attributes go.
export async function embedImages(root, readImage) {
  for (const node of root.querySelectorAll('script, iframe, object, embed, link, meta, base')) node.remove();
  for (const el of [root, ...root.querySelectorAll('*')]) {
    for (const attr of [...el.attributes]) {
      const name = attr.name.toLowerCase();
      const value = attr.value.trim().toLowerCase();
      if (name.startsWith('on') || ((name === 'href' || name === 'src' || name === 'xlink:href') && value.startsWith('javascript:'))) {
        el.removeAttribute(attr.name);
      }
    }
  }
  const images = [...root.querySelectorAll('img')];
  await Promise.all(images.map(async (img) => {
    const src = img.getAttribute('src') || '';
    img.removeAttribute('srcset');
    if (!src || src.startsWith('data:')) return;
    let data = null;
    // Shown local images come from the page's own origin (the image route); nothing else is read.
    const address = new URL(src, document.baseURI);
    if (address.protocol === location.protocol && address.host === location.host && !img.classList.contains('local-image-hidden')) {
      try {
        data = await readImage(address.href);
      } catch (err) {
        console.error('Failed to embed an image:', err);
      }
    }
    if (data) img.setAttribute('src', data);
    else img.setAttribute('src', '');
  }));
}

const escapeText = (s) => String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const escapeAttribute = (s) => escapeText(s).replace(/"/g, '&quot;');

// The whole file: no script may run in it (a policy says so too), and the stylesheet cannot
// close its own element.
export function exportedHtml({ title, theme, css, body }) {
  const style = css.replace(/<\/style/gi, '<\\/style');
  return `<!DOCTYPE html>
<html lang="en" data-theme="${escapeAttribute(theme)}">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data:; style-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeText(title)}</title>
<style>
${style}
</style>
</head>
<body>
<div class="reading-area"><div class="content-wrapper">${body}</div></div>
</body>
</html>
`;
}

// An image the page shows, read again as a data URL (fetch does not reach the program's scheme).
export function readImageAsDataUrl(url) {
  return new Promise((resolve, reject) => {
    const request = new XMLHttpRequest();
    request.open('GET', url);
    request.responseType = 'blob';
    request.onload = () => {
      if (request.status && request.status !== 200) return reject(new Error(`status ${request.status}`));
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.onerror = () => reject(reader.error);
      reader.readAsDataURL(request.response);
    };
    request.onerror = () => reject(new Error('the image did not load'));
    request.send();
  });
}
