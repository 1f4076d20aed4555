// A menu that drops from a toolbar button. It opens under its button with the keyboard focus on
// its chosen item (else its first); the arrow keys, Home and End move among the items, Enter and
// Space choose one (the items are buttons), and Escape or Tab close it. Closing gives the focus
// back to where it was when the menu opened, or to `fallbackFocus()` when that is gone. The
// module owns whether the menu is open and where the focus goes back to.

// `items` selects the menu's items inside `menu`; the chosen one carries the class `active`.
export function createPopupMenu({ menu, button, items, fallbackFocus = () => {} }) {
  let refocus = null;

  const options = () => [...menu.querySelectorAll(items)].filter((option) => !option.disabled);
  const isOpen = () => menu.classList.contains('show');

  function open() {
    const active = document.activeElement;
    const outside = active && active !== document.body && !menu.contains(active) && !button.contains(active);
    if (!isOpen()) refocus = outside ? active : null;
    menu.style.left = `${button.offsetLeft}px`;
    menu.classList.add('show');
    button.setAttribute('aria-expanded', 'true');
    const list = options();
    const chosen = list.find((option) => option.classList.contains('active')) || list[0];
    chosen?.focus({ preventScroll: true });
  }

  // `returnFocus: false` when the reader closed it by working elsewhere (a click outside).
  function close({ returnFocus = true } = {}) {
    const wasOpen = isOpen();
    menu.classList.remove('show');
    button.setAttribute('aria-expanded', 'false');
    const back = refocus;
    refocus = null;
    if (!wasOpen || !returnFocus) return;
    if (back && back.isConnected) back.focus({ preventScroll: true });
    else fallbackFocus();
  }

  function step(from, by) {
    const list = options();
    if (list.length === 0) return;
    const at = list.indexOf(from);
    const next = at < 0 ? 0 : (at + by + list.length) % list.length;
    list[next].focus({ preventScroll: true });
  }

  menu.addEventListener('keydown', (event) => {
    const moves = {
      ArrowDown: () => step(document.activeElement, 1),
      ArrowUp: () => step(document.activeElement, -1),
      Home: () => options()[0]?.focus({ preventScroll: true }),
      End: () => options().at(-1)?.focus({ preventScroll: true }),
      Escape: () => close(),
      Tab: () => close(),
    };
    const move = moves[event.key];
    if (!move) return;
    event.preventDefault();
    event.stopPropagation();
    move();
  });
  button.setAttribute('aria-haspopup', 'menu');
  button.setAttribute('aria-expanded', 'false');

  return {
    isOpen,
    open,
    close,
    toggle() {
      if (isOpen()) close();
      else open();
    },
  };
}
