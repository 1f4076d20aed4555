// The window's colour theme and the choice the theme menu marks. A theme the reader picks is kept
// in the preferences and sent to every other window; a theme another window sends is only shown.
// The highlight stylesheet of the theme comes from the backend. The module owns the theme shown;
// opening and closing the menu is the popup menu's (popup-menu.js).

import { Commands } from '../shared/protocol.js';
import { DEFAULT_THEME, showTheme } from '../shared/theme.js';

// `menu` lists the options (`.theme-option`, `data-theme`); `shown()` is told after each theme
// is shown, `changed(theme)` once a different theme is shown.
export function createThemes({ bridge, menu, shown = () => {}, changed = () => {} }) {
  let current = DEFAULT_THEME;

  function markActive(theme) {
    for (const option of menu.querySelectorAll('.theme-option')) {
      option.classList.toggle('active', option.dataset.theme === theme);
      option.setAttribute('aria-checked', String(option.dataset.theme === theme));
    }
  }

  function show(theme) {
    const before = current;
    current = theme;
    showTheme(theme);
    shown();
    if (theme !== before) changed(theme);
  }

  async function loadSyntaxCss(theme) {
    try {
      const css = await bridge.invoke(Commands.getSyntaxCss, { theme });
      let style = document.getElementById('syntax-css');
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

  async function keep(theme) {
    try {
      const preferences = await bridge.invoke(Commands.getPreferences);
      preferences.theme = theme;
      await bridge.invoke(Commands.savePreferences, { preferences });
    } catch (err) {
      console.error('Failed to save preference:', err);
    }
  }

  // The reader's choice.
  function apply(theme) {
    show(theme);
    keep(theme);
    loadSyntaxCss(theme);
    markActive(theme);
    bridge.invoke(Commands.broadcastThemeChange, { theme })
      .catch((err) => console.error('Failed to broadcast theme change:', err));
  }

  return {
    current: () => current,
    apply,
    // The theme kept in the preferences, at start.
    async load() {
      let theme;
      try {
        theme = (await bridge.invoke(Commands.getPreferences)).theme;
      } catch (err) {
        console.error('Failed to load preferences:', err);
        theme = DEFAULT_THEME;
      }
      apply(theme);
    },
    // Another window's choice.
    async adopt(theme) {
      show(theme);
      await loadSyntaxCss(theme);
      markActive(theme);
    },
  };
}
