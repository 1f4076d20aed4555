// Theme keys on the page: the root element carries the theme key, and the shared palette's
// custom properties follow it.

export const DEFAULT_THEME = 'system';

export function showTheme(theme) {
  document.documentElement.setAttribute('data-theme', theme);
}
