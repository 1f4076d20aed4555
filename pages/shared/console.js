// Diagnostics: console lines whose first argument contains "[DEBUG]" are for development builds
// (the page global __DEV__) only.

export function filterDebugLines() {
  const originalLog = console.log.bind(console);
  console.log = (...args) => {
    if (!window.__DEV__ && args.length > 0 && String(args[0]).includes('[DEBUG]')) return;
    originalLog(...args);
  };
}
