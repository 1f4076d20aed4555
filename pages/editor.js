// Editor page: loads its document into the text area.
const editor = document.getElementById('editor');
const path = window.__INITIAL_FILE_PATH__;
if (path) {
  window.quillora.invoke('read_file', { path }).then((text) => { editor.value = text; }, (err) => { console.error(err); });
}
