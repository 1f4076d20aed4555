// Names of the backend commands the pages invoke and of the events they listen to, as the page
// bridge spells them.

export const Commands = Object.freeze({
  allowLocalImages: 'allow_local_images',
  broadcastScrollLink: 'broadcast_scroll_link',
  broadcastScrollSync: 'broadcast_scroll_sync',
  broadcastThemeChange: 'broadcast_theme_change',
  clearOpenedFiles: 'clear_opened_files',
  createNewWindow: 'create_new_window_command',
  formatJsonPretty: 'format_json_pretty',
  getFilePathFromWindowLabel: 'get_file_path_from_window_label',
  getLocalImagesAlways: 'get_local_images_always',
  getOpenedFiles: 'get_opened_files',
  getPreferences: 'get_preferences',
  getSyntaxCss: 'get_syntax_css',
  getViewLines: 'get_view_lines',
  getViewText: 'get_view_text',
  isWritable: 'is_writable',
  openEditorWindow: 'open_editor_window',
  openFileDialog: 'open_file_dialog',
  printWindow: 'print_window',
  readFile: 'read_file',
  readFileBytesB64: 'read_file_bytes_b64',
  refreshPreview: 'refresh_preview',
  renderFileToHtml: 'render_file_to_html',
  savePreferences: 'save_preferences',
  setLocalImagesAlways: 'set_local_images_always',
  showWindow: 'show_window',
  startFileWatcher: 'start_file_watcher',
  stopFileWatcher: 'stop_file_watcher',
  writeFile: 'write_file',
});

export const Events = Object.freeze({
  fileChanged: 'file-changed',
  menuEdit: 'menu-edit',
  menuFind: 'menu-find',
  menuPrint: 'menu-print',
  scrollLinkChanged: 'scroll-link-changed',
  scrollSync: 'scroll-sync',
  themeChanged: 'theme-changed',
});
