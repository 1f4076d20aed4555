// URL.canParse for the oldest web engine the program runs on (Chromium 102), which lacks it and
// whose pages Mermaid calls it in: the same answer, from the URL constructor. Imported before
// Mermaid, so it is there whatever Mermaid does as it loads.
if (typeof URL.canParse !== 'function') {
  URL.canParse = (url, base) => {
    try {
      return Boolean(new URL(url, base));
    } catch (err) {
      return false;
    }
  };
}
