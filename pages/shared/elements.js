// Elements that the pages' scripts build (overlays, bars, buttons): one element with its
// properties set, an optional click handler and its children.

// `props` are element properties (id, className, textContent, title, type, placeholder, hidden)
// except `onClick`, which is added as the click listener; properties that are undefined are left
// alone.
export function element(tag, { onClick, ...props } = {}, children = []) {
  const el = document.createElement(tag);
  for (const [name, value] of Object.entries(props)) {
    if (value !== undefined) el[name] = value;
  }
  if (onClick) el.addEventListener('click', onClick);
  el.append(...children);
  return el;
}
