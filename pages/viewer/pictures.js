// Pictures of a shown Markdown document that offer a source for each colour scheme
// (`<source media="(prefers-color-scheme: dark)">`, as READMEs written for GitHub do) follow the
// window's theme, not the desktop's: the scheme in each such source's condition is put to the
// theme's, the condition as written being kept beside it (data-media). The module owns no state
// of its own beyond the sources it rewrites.

const SCHEME = /\(\s*prefers-color-scheme\s*:\s*(dark|light)\s*\)/i;
const DARK_THEMES = new Set(['dark', 'drac']);

// Whether a theme shows light text on a dark ground; "system" follows the desktop.
export function isDarkTheme(theme) {
  if (theme === 'system') return window.matchMedia('(prefers-color-scheme: dark)').matches;
  return DARK_THEMES.has(theme);
}

// A source's condition with its colour scheme decided: the scheme the theme has holds, the
// other never does.
export function conditionForTheme(written, dark) {
  const match = SCHEME.exec(written);
  if (!match) return written;
  return (match[1].toLowerCase() === 'dark') === dark ? written.replace(SCHEME, 'all') : 'not all';
}

// `content` holds the document; `theme()` is the window's theme.
export function createPictures({ content, theme }) {
  function follow() {
    const dark = isDarkTheme(theme());
    for (const source of content.querySelectorAll('picture > source[media]')) {
      const written = source.dataset.media ?? source.getAttribute('media');
      if (!SCHEME.test(written)) continue;
      source.dataset.media = written;
      source.setAttribute('media', conditionForTheme(written, dark));
    }
  }
  return {
    // A rendering was shown, or the theme changed.
    documentShown: follow,
    themeShown: follow,
  };
}
