// The Edit button: enabled for a document of an editable kind that may be written to, and opening
// its editor window with this window as its preview.

import { Commands } from '../shared/protocol.js';
import { isEditablePath } from '../shared/document-kinds.js';

const errorText = (err) => (typeof err === 'string' ? err : err && err.message !== undefined ? String(err.message) : String(err));

// `path()` is the shown document's path, or null; `opened()` runs once its editor is open.
export function createEditButton({ bridge, button, path: shownPath, windowLabel, opened }) {
  const setEnabled = (enabled) => {
    if (enabled) button.removeAttribute('disabled');
    else button.setAttribute('disabled', 'true');
  };

  return {
    async update() {
      const path = shownPath();
      if (!path || !isEditablePath(path)) {
        setEnabled(false);
        return;
      }
      try {
        setEnabled((await bridge.invoke(Commands.isWritable, { path })) === true);
      } catch (err) {
        setEnabled(false);
      }
    },
    async open() {
      const path = shownPath();
      if (!path) {
        alert('Please open a file first');
        return;
      }
      if (!isEditablePath(path)) {
        alert('This file type is view-only and cannot be edited.');
        return;
      }
      let writable;
      try {
        writable = await bridge.invoke(Commands.isWritable, { path });
      } catch (err) {
        alert('Unable to verify edit permission for this file.');
        return;
      }
      if (!writable) {
        alert('This file is write-protected and cannot be edited.');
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
