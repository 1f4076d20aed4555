// The edit actions of the Edit menu and the editing shortcuts, run through the web view's
// built-in editing commands. Paste falls back to reading the clipboard where the built-in
// command is refused.

const BUILT_IN_EDIT_COMMANDS = { undo: 'undo', redo: 'redo', copy: 'copy', cut: 'cut', 'select-all': 'selectAll' };
const TEXT_INPUT_TYPES = ['text', 'search', 'url', 'tel', 'password', 'email'];

// A form field that edits text: it keeps its own editing keys and actions (select all, undo).
export function isTextField(el) {
  if (!el) return false;
  const tag = el.tagName;
  return tag === 'TEXTAREA' || (tag === 'INPUT' && TEXT_INPUT_TYPES.includes(String(el.type || 'text').toLowerCase()));
}

export function performEditAction(action) {
  try {
    if (action === 'paste') {
      let done = false;
      try {
        done = document.execCommand('paste');
      } catch (e) {
        done = false;
      }
      if (!done) pasteFromClipboard();
      return;
    }
    const command = Object.hasOwn(BUILT_IN_EDIT_COMMANDS, action) ? BUILT_IN_EDIT_COMMANDS[action] : null;
    if (command) document.execCommand(command);
  } catch (e) {
    // Edit actions that the page refuses have no visible failure.
  }
}

// Puts the clipboard's text into the focused text field in place of its selection, as typing would.
// An editable element that is not a form field receives it as inserted text, which it handles as
// its own input.
async function pasteFromClipboard() {
  try {
    const text = await navigator.clipboard.readText();
    const el = document.activeElement;
    if (!el) return;
    if (el.isContentEditable) {
      document.execCommand('insertText', false, text);
      return;
    }
    if (!isTextField(el)) return;
    const start = el.selectionStart ?? 0;
    const end = el.selectionEnd ?? 0;
    el.value = el.value.slice(0, start) + text + el.value.slice(end);
    const caret = start + text.length;
    el.setSelectionRange(caret, caret);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  } catch (e) {
    // A refused clipboard read ends the fallback quietly.
  }
}
