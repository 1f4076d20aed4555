// The Edit button: enabled for a document of an editable kind that the backend can read as text
// and may write, and opening its editor window with this window as its preview. Disabled, it
// says why in its tooltip, so the reader sees the reason before trying.

import { Commands } from '../shared/protocol.js';
import { isEditablePath } from '../shared/document-kinds.js';

const EDIT_TITLE = 'Edit (Ctrl+E)';
const NO_DOCUMENT = 'Please open a file first';
const VIEW_ONLY = 'This file type is view-only and cannot be edited.';
const UNVERIFIED = 'Unable to verify edit permission for this file.';

const errorText = (err) => (typeof err === 'string' ? err : err && err.message !== undefined ? String(err.message) : String(err));

// `path()` is the shown document's path, or null; `opened()` runs once its editor is open.
export function createEditButton({ bridge, button, path: shownPath, windowLabel, opened }) {
  // Why the document cannot be edited, or null when it can: the kind is looked at here, whether
  // the file can be written and read as text by the backend.
  async function refusal(path) {
    if (!path) return NO_DOCUMENT;
    if (!isEditablePath(path)) return VIEW_ONLY;
    try {
      const answer = await bridge.invoke(Commands.editAvailability, { path });
      if (answer && answer.editable === true) return null;
      return (answer && answer.reason) || 'This file cannot be edited.';
    } catch (err) {
      return UNVERIFIED;
    }
  }

  return {
    async update() {
      const path = shownPath();
      const reason = await refusal(path);
      if (path !== shownPath()) return;  // another document came in meanwhile; its own update follows
      if (reason === null) button.removeAttribute('disabled');
      else button.setAttribute('disabled', 'true');
      button.title = reason === null ? EDIT_TITLE : reason;
    },
    async open() {
      const path = shownPath();
      const reason = await refusal(path);
      if (reason !== null) {
        alert(reason);
        return;
      }
      try {
        await bridge.invoke(Commands.openEditorWindow, { filePath: path, previewWindow: windowLabel() });
        opened();
      } catch (err) {
        console.error('Failed to open editor:', err);
        alert(`Failed to open editor: ${errorText(err)}`);
      }
    },
  };
}
