// Formulas and diagrams of a Markdown document, typeset where the document has them. The renderer
// marks each formula with its TeX as text (`span.math`, `div.math`; `math-display` for display
// formulas) and leaves each Mermaid diagram a code block (`pre > code.language-mermaid`). Formulas
// are typeset with KaTeX, diagrams drawn with Mermaid, each library imported the first time a
// document needs it, so a document with neither loads nothing more.
//
// What is typeset and when: the nodes a rendering puts in (whole, a part at a time, or in place
// after an edit) are seen as they arrive. Formulas in them are typeset at once, before the page is
// painted again, from a cache of what each TeX came to, so a formula typeset again after an edit
// keeps its height and the view stays where it was. Diagrams are drawn one at a time in idle time
// as they come near the view, and drawn again when the theme changes. In a long document laid out
// in chunks, a chunk's formulas wait until the chunk comes near the view. Printing typesets all.
//
// The element of a formula or diagram stays the one the renderer wrote (its TeX in `data-tex`, the
// diagram's code kept hidden inside its block), so in-place updates find the nodes they expect.
//
// The module owns its caches, the queue of diagrams to draw and its observers.

// Bounds on hostile input: sizes in KaTeX are at most this many em, macros expand at most this many
// times, and a formula longer than this is shown as its source rather than typeset.
export const MAX_SIZE_EM = 50;
export const MAX_EXPAND = 1000;
export const MAX_TEX_LENGTH = 20000;
// Mermaid reads at most this many characters of a diagram, and lays out at most this many edges
// (its layout's time grows faster than the edges).
export const MAX_DIAGRAM_TEXT = 50000;
export const MAX_DIAGRAM_EDGES = 500;

const MATH = '.math';
const DIAGRAM = 'pre > code.language-mermaid';
const CACHE_ENTRIES = 2000;

const KATEX_OPTIONS = {
  throwOnError: false,
  // A formula that does not read is shown in the theme's error colour, which KaTeX writes inline.
  errorColor: 'var(--danger)',
  trust: false,
  strict: 'ignore',
  maxSize: MAX_SIZE_EM,
  maxExpand: MAX_EXPAND,
  output: 'htmlAndMathml',
};

function remember(cache, key, value) {
  if (cache.size >= CACHE_ENTRIES) cache.delete(cache.keys().next().value);
  cache.set(key, value);
  return value;
}

function escapeText(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

// What a formula KaTeX cannot read shows: its source in the error colour, the reason as its tooltip.
const errorMarkup = (tex, message) => `<span class="katex-error" title="${escapeText(message)}">${escapeText(tex)}</span>`;

// The colours of the theme shown, for Mermaid's base theme.
function diagramColours() {
  const style = getComputedStyle(document.documentElement);
  const value = (name, fallback) => style.getPropertyValue(name).trim() || fallback;
  const bg = value('--bg-color', '#ffffff');
  const text = value('--text-color', '#24292e');
  const border = value('--border-color', '#e1e4e8');
  const code = value('--code-bg', '#f6f8fa');
  const link = value('--link-color', '#0366d6');
  const alt = value('--table-alt-bg', code);
  // Series (pie slices, timelines, mind maps) take the theme's own accent colours, which stand
  // apart from its background in every theme.
  const series = ['--link-color', '--token-string', '--token-number', '--token-keyword-type', '--token-name-function',
    '--token-string-regex', '--token-name-entity', '--token-name-builtin', '--token-string-symbol', '--json-key',
    '--json-number', '--json-bool'].map((name) => value(name, link));
  const seriesColours = {};
  series.forEach((colour, i) => {
    seriesColours[`pie${i + 1}`] = colour;
    seriesColours[`cScale${i}`] = colour;
    seriesColours[`cScaleLabel${i}`] = bg;
  });
  return {
    ...seriesColours,
    pieStrokeColor: bg,
    pieOuterStrokeColor: border,
    pieSectionTextColor: bg,
    pieTitleTextColor: text,
    pieLegendTextColor: text,
    darkMode: value('--scheme', 'light') === 'dark',
    background: bg,
    primaryColor: code,
    primaryTextColor: text,
    primaryBorderColor: link,
    secondaryColor: alt,
    secondaryTextColor: text,
    secondaryBorderColor: border,
    tertiaryColor: bg,
    tertiaryTextColor: text,
    tertiaryBorderColor: border,
    lineColor: text,
    textColor: text,
    mainBkg: code,
    nodeBorder: link,
    clusterBkg: alt,
    clusterBorder: border,
    edgeLabelBackground: bg,
    noteBkgColor: alt,
    noteTextColor: text,
    noteBorderColor: border,
    fontFamily: value('--font-sans', 'sans-serif'),
  };
}

// `content` holds the document, `scroller` scrolls it; `loadMath()` and `loadDiagrams()` import
// the libraries' bundles; `idle(run)` runs `run` in idle time.
export function createTypesetting({
  content,
  scroller,
  loadMath = () => import('../math.js'),
  loadDiagrams = () => import('../diagrams.js'),
  idle = (run) => requestIdleCallback(run, { timeout: 500 }),
}) {
  let katex = null;
  let katexLoading = null;
  let mermaid = null;
  let mermaidLoading = null;
  const formulas = new Map();  // display flag and TeX -> markup
  const drawings = new Map();  // colours and code -> SVG markup, or { error }
  const queue = [];  // diagram blocks waiting to be drawn, in document order
  let drawing = false;
  let colours = null;  // the colours diagrams are drawn in, as JSON
  let drawn = 0;  // diagrams drawn, for their ids
  let settled = [];  // what waits for the queue to empty

  // Formulas and diagrams in chunks that are not near the view yet wait for them. What waits is
  // kept here too, to be let go when it leaves the page with its document.
  const waiting = new Set();
  const nearView = new IntersectionObserver((entries) => {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      nearView.unobserve(entry.target);
      waiting.delete(entry.target);
      typesetWithin(entry.target);
    }
  }, { root: scroller, rootMargin: '200% 0px 600% 0px' });

  // Drawing a diagram takes a long task (tens to hundreds of milliseconds): only those near the
  // view are drawn, so a document of a hundred diagrams draws the few the reader is at.
  const diagramsNear = new IntersectionObserver((entries) => {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      diagramsNear.unobserve(entry.target);
      waiting.delete(entry.target);
      queueDiagram(entry.target);
    }
  }, { root: scroller, rootMargin: '100% 0px 300% 0px' });

  // The module's own writes are not watched: it stops watching while it writes.
  const arrivals = new MutationObserver((records) => arrived(records));
  const watch = () => arrivals.observe(content, { childList: true, subtree: true });
  function writing(run) {
    arrived(arrivals.takeRecords());
    arrivals.disconnect();
    try {
      run();
    } finally {
      watch();
    }
  }
  watch();

  const inLazyChunk = (node) => node.parentElement === content && node.classList.contains('chunk');

  const waitNear = (observer, element) => {
    waiting.add(element);
    observer.observe(element);
  };

  function forgetDetached() {
    for (const element of waiting) {
      if (element.isConnected) continue;
      nearView.unobserve(element);
      diagramsNear.unobserve(element);
      waiting.delete(element);
    }
  }

  function arrived(records) {
    if (waiting.size > 0 && records.some((record) => record.removedNodes.length > 0)) forgetDetached();
    for (const record of records) {
      for (const node of record.addedNodes) {
        if (node.nodeType !== Node.ELEMENT_NODE || !node.isConnected) continue;
        if (!node.matches(`${MATH}, pre, code`) && !node.querySelector(`${MATH}, ${DIAGRAM}`)) continue;
        if (inLazyChunk(node) && content.classList.contains('lazy-blocks')) waitNear(nearView, node);
        else typesetWithin(node);
      }
    }
  }

  function formulaMarkup(tex, display) {
    const key = `${display ? 'D' : 'I'}${tex}`;
    const known = formulas.get(key);
    if (known !== undefined) return known;
    if (tex.length > MAX_TEX_LENGTH) return remember(formulas, key, errorMarkup(tex, 'This formula is too long to typeset.'));
    let markup;
    try {
      markup = katex.renderToString(tex, { ...KATEX_OPTIONS, displayMode: display });
    } catch (err) {
      // Past throwOnError: what KaTeX cannot even report as a parse error (nesting too deep for its stack).
      markup = errorMarkup(tex, `This formula cannot be typeset: ${err && err.message ? err.message : err}`);
    }
    return remember(formulas, key, markup);
  }

  function typesetFormulas(list) {
    writing(() => {
      for (const element of list) {
        if (element.dataset.tex !== undefined || !element.isConnected) continue;
        const tex = element.textContent;
        element.dataset.tex = tex;
        element.innerHTML = formulaMarkup(tex, element.classList.contains('math-display'));
      }
    });
  }

  function loadKatex() {
    if (!katexLoading) {
      katexLoading = loadMath().then((module) => {
        katex = module.katex;
        const style = document.createElement('style');
        style.id = 'katex-css';
        style.textContent = module.katexCss;
        document.head.appendChild(style);
      });
      katexLoading.catch((err) => console.error('Failed to load the formula typesetter:', err));
    }
    return katexLoading;
  }

  function typesetWithin(root) {
    const list = root.matches(MATH) ? [root] : [...root.querySelectorAll(MATH)];
    const fresh = list.filter((element) => element.dataset.tex === undefined);
    if (fresh.length > 0) {
      if (katex) typesetFormulas(fresh);
      else loadKatex().then(() => typesetFormulas(fresh), () => {});
    }
    const blocks = root.matches(DIAGRAM) ? [root] : root.matches('pre') ? [...root.querySelectorAll(':scope > code.language-mermaid')] : [...root.querySelectorAll(DIAGRAM)];
    for (const code of blocks) {
      const block = code.parentElement;
      if (drawnIn(block) === colours && colours !== null) continue;
      // A diagram put in again as it was (an edit elsewhere in its part of the document) takes its
      // drawing at once, before the page is painted, so nothing below it moves.
      const known = colours !== null ? drawings.get(`${colours}\n${code.textContent}`) : undefined;
      if (known !== undefined) showDrawing(block, code, known, colours);
      else waitNear(diagramsNear, block);
    }
  }

  const drawnIn = (block) => block.dataset.drawnIn ?? null;

  function queueDiagram(block) {
    if (!queue.includes(block)) queue.push(block);
    drawNext();
  }

  function loadMermaid() {
    if (!mermaidLoading) {
      mermaidLoading = loadDiagrams().then((module) => { mermaid = module.mermaid; });
      mermaidLoading.catch((err) => console.error('Failed to load the diagram drawer:', err));
    }
    return mermaidLoading;
  }

  function configure() {
    const themeVariables = diagramColours();
    const key = JSON.stringify(themeVariables);
    if (key === colours) return key;
    colours = key;
    mermaid.initialize({
      startOnLoad: false,
      securityLevel: 'strict',
      maxTextSize: MAX_DIAGRAM_TEXT,
      maxEdges: MAX_DIAGRAM_EDGES,
      theme: 'base',
      themeVariables,
      fontFamily: themeVariables.fontFamily,
      htmlLabels: false,
      flowchart: { htmlLabels: false },
      suppressErrorRendering: true,
    });
    return key;
  }

  function finishSettling() {
    if (queue.length > 0 || drawing) return;
    const waiting = settled;
    settled = [];
    for (const run of waiting) run();
  }

  function drawNext() {
    if (drawing) return;
    if (queue.length === 0) {
      finishSettling();
      return;
    }
    drawing = true;
    const step = () => idle(() => drawOne().finally(() => {
      drawing = false;
      drawNext();
    }));
    if (mermaid) step();
    else loadMermaid().then(step, () => { queue.length = 0; drawing = false; finishSettling(); });
  }

  async function drawOne() {
    const block = queue.shift();
    if (!block || !block.isConnected) return;
    const code = block.querySelector(':scope > code.language-mermaid');
    if (!code) return;
    const key = configure();
    const source = code.textContent;
    const cacheKey = `${key}\n${source}`;
    let result = drawings.get(cacheKey);
    // Mermaid would draw a diagram of its own saying the text is too long; the block says it instead.
    if (source.length > MAX_DIAGRAM_TEXT) {
      result = { error: `This diagram is not drawn: its text is over the size limit of ${MAX_DIAGRAM_TEXT.toLocaleString('en')} characters.` };
    }
    if (result === undefined) {
      const id = `quillora-diagram-${++drawn}`;
      try {
        const { svg } = await mermaid.render(id, source);
        result = { svg };
      } catch (err) {
        result = { error: err && err.message ? String(err.message) : String(err) };
      } finally {
        document.getElementById(id)?.remove();
        document.getElementById(`d${id}`)?.remove();
      }
      remember(drawings, cacheKey, result);
    }
    // A block whose code changed while it was drawn is drawn again from its new code.
    if (!block.isConnected || code.textContent !== source) return;
    showDrawing(block, code, result, key);
  }

  function showDrawing(block, code, result, key) {
    writing(() => {
      block.querySelector(':scope > .diagram-drawing')?.remove();
      block.querySelector(':scope > .diagram-error')?.remove();
      block.dataset.drawnIn = key;
      if (result.svg !== undefined) {
        const holder = document.createElement('div');
        holder.className = 'diagram-drawing';
        holder.innerHTML = result.svg;
        // Strict mode still wraps a `click` line's node in a link out: the node stays, the link goes.
        for (const link of holder.querySelectorAll('a')) link.replaceWith(...link.childNodes);
        for (const node of holder.querySelectorAll('.clickable')) node.classList.remove('clickable');
        block.classList.add('diagram');
        block.classList.remove('diagram-failed');
        code.hidden = true;
        block.appendChild(holder);
      } else {
        const message = document.createElement('div');
        message.className = 'diagram-error';
        message.setAttribute('role', 'note');
        message.textContent = result.error;
        block.classList.remove('diagram');
        block.classList.add('diagram-failed');
        code.hidden = false;
        block.appendChild(message);
      }
    });
  }

  // Diagrams drawn in other colours are drawn again as they come near the view.
  function redrawAll() {
    if (!mermaid) return;
    for (const code of content.querySelectorAll(DIAGRAM)) {
      const block = code.parentElement;
      if (block.dataset.drawnIn !== undefined) waitNear(diagramsNear, block);
    }
  }

  const systemScheme = matchMedia('(prefers-color-scheme: dark)');
  systemScheme.addEventListener('change', () => redrawAll());

  return {
    // The theme shown changed: diagrams take its colours.
    themeChanged() {
      redrawAll();
    },
    // Typesets everything in the document now, for printing: resolves once every formula is
    // typeset and every diagram drawn.
    async everything() {
      const hasMath = content.querySelector(MATH) !== null;
      if (hasMath) {
        await loadKatex().catch(() => {});
        if (katex) typesetFormulas([...content.querySelectorAll(MATH)]);
      }
      for (const code of content.querySelectorAll(DIAGRAM)) {
        if (code.parentElement.dataset.drawnIn !== colours || colours === null) queueDiagram(code.parentElement);
      }
      if (queue.length === 0 && !drawing) return;
      await new Promise((resolve) => settled.push(resolve));
    },
    // Copying typeset formulas puts their TeX on the clipboard, between the dollars that mark
    // them in Markdown; a selection that takes part of a formula takes all of it.
    copy(event) {
      const selection = window.getSelection();
      if (!selection || selection.rangeCount === 0 || selection.isCollapsed || !event.clipboardData) return false;
      const range = selection.getRangeAt(0).cloneRange();
      const holder = (node) => (node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement)?.closest('.math[data-tex]');
      const startIn = holder(range.startContainer);
      const endIn = holder(range.endContainer);
      if (startIn) range.setStartBefore(startIn);
      if (endIn) range.setEndAfter(endIn);
      const fragment = range.cloneContents();
      const typeset = fragment.querySelectorAll('.math[data-tex]');
      if (typeset.length === 0) return false;
      for (const element of typeset) {
        const display = element.classList.contains('math-display');
        const tex = element.dataset.tex;
        const block = element.localName === 'div';
        element.replaceWith(document.createTextNode(display ? `${block ? '\n' : ''}$$${tex}$$${block ? '\n' : ''}` : `$${tex}$`));
      }
      const wrapper = document.createElement('div');
      wrapper.appendChild(fragment);
      event.clipboardData.setData('text/plain', wrapper.textContent);
      event.clipboardData.setData('text/html', wrapper.innerHTML);
      event.preventDefault();
      return true;
    },
  };
}
