// Links from the shown document to other files. The document's own HTML carries no usable target
// (href is "#"); the target it wrote is in data-target, and the backend resolves it against the
// document's folder and opens the file in its own window, or says why it cannot.
import { Commands } from '../shared/protocol.js';
import { showNotice } from './notice.js';

export async function openDocumentLink(bridge, documentPath, target) {
  try {
    await bridge.invoke(Commands.openLink, { from: documentPath, target });
  } catch (err) {
    const reason = typeof err === 'string' ? err : (err && err.message) || String(err);
    console.log('[DEBUG] Refused link:', target, reason);
    showNotice(reason);
  }
}
