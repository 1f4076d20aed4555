// Every keyboard shortcut of the program, as the user reads it: the menus' accelerators, the
// viewer's and the editor's keys, the editing surface's own keys, the find bar and the outline.
// Pure data with no imports, so that plain node can read it (the manual page and the README are
// made from it). The pages' shortcut rows spell their keys exactly as here, and the shortcuts
// sheet shows this table.
//
// `keys` is one key combination: modifiers in the order Ctrl, Alt, Shift, then the key ("Ctrl" is
// the Control key, or the Command key where there is one). Letters are written in upper case.

export const shortcutTable = [
  { section: 'All windows', keys: 'Ctrl+N', action: 'New empty window' },
  { section: 'All windows', keys: 'Ctrl+O', action: 'Open a document (from an editor: a new empty window)' },
  { section: 'All windows', keys: 'Ctrl+P', action: 'Print (the editor prints its preview)' },
  { section: 'All windows', keys: 'Ctrl+F', action: 'Find in the document' },
  { section: 'All windows', keys: 'Ctrl+W', action: 'Close the window (the editor saves first)' },
  { section: 'All windows', keys: 'Ctrl+Q', action: 'Quit (every editor saves first)' },
  { section: 'All windows', keys: 'F1', action: 'Show the keyboard shortcuts' },
  { section: 'All windows', keys: 'Ctrl+=', action: 'Zoom in (also Ctrl++ and Ctrl with the wheel)' },
  { section: 'All windows', keys: 'Ctrl+-', action: 'Zoom out' },
  { section: 'All windows', keys: 'Ctrl+0', action: 'Actual size' },
  { section: 'All windows', keys: 'F11', action: 'Full screen (on or off)' },

  { section: 'Editing', keys: 'Ctrl+Z', action: 'Undo' },
  { section: 'Editing', keys: 'Ctrl+Shift+Z', action: 'Redo' },
  { section: 'Editing', keys: 'Ctrl+Y', action: 'Redo' },
  { section: 'Editing', keys: 'Ctrl+X', action: 'Cut' },
  { section: 'Editing', keys: 'Ctrl+C', action: 'Copy' },
  { section: 'Editing', keys: 'Ctrl+V', action: 'Paste' },
  { section: 'Editing', keys: 'Ctrl+A', action: 'Select all' },

  { section: 'Viewer', keys: 'Ctrl+R', action: 'Refresh the document' },
  { section: 'Viewer', keys: 'Ctrl+Shift+R', action: 'Follow changes on disk (on or off)' },
  { section: 'Viewer', keys: 'Ctrl+Shift+O', action: 'Show or hide the outline (Markdown)' },
  { section: 'Viewer', keys: 'Ctrl+T', action: 'Open or close the theme menu' },
  { section: 'Viewer', keys: 'Ctrl+E', action: 'Edit the document' },
  { section: 'Viewer', keys: 'Ctrl+Shift+L', action: 'Line numbers (on or off; JSON, YAML and text)' },
  { section: 'Viewer', keys: 'Ctrl+U', action: 'JSON and YAML: the text as written or the canonical form' },
  { section: 'Viewer', keys: 'Ctrl+Shift+C', action: 'Copy the path of the value at the caret or pointer (JSON)' },
  { section: 'Viewer', keys: 'Ctrl+Shift+V', action: 'Copy the value at the caret or pointer (JSON)' },
  { section: 'Viewer', keys: 'Ctrl+[', action: 'Fold the object or array at the caret or pointer (JSON and YAML)' },
  { section: 'Viewer', keys: 'Ctrl+]', action: 'Unfold the object or array at the caret or pointer (JSON and YAML)' },
  { section: 'Viewer', keys: 'Ctrl+Shift+K', action: 'Fold all (JSON and YAML)' },
  { section: 'Viewer', keys: 'Ctrl+Shift+J', action: 'Unfold all (JSON and YAML)' },
  ...[1, 2, 3, 4, 5, 6, 7, 8, 9].map((n) => ({
    section: 'Viewer', keys: `Ctrl+${n}`, action: `Fold to level ${n}: keep ${n === 1 ? 'the top level' : `${n} levels`} open (JSON and YAML)`,
  })),

  { section: 'Editor', keys: 'Ctrl+S', action: 'Save now' },
  { section: 'Editor', keys: 'Ctrl+L', action: 'Link scrolling with the preview (on or off)' },
  { section: 'Editor', keys: 'Ctrl+B', action: 'Bold: wrap or unwrap the selection in ** (Markdown)' },
  { section: 'Editor', keys: 'Ctrl+I', action: 'Italic: wrap or unwrap the selection in * (Markdown)' },
  { section: 'Editor', keys: 'Ctrl+K', action: 'Link: make the selection a link, or undo one (Markdown)' },
  { section: 'Editor', keys: 'Ctrl+Shift+L', action: 'Line numbers (on or off)' },
  { section: 'Editor', keys: 'Ctrl+Shift+W', action: 'Soft wrap of long lines (on or off)' },
  { section: 'Editor', keys: 'F7', action: 'Spell checking (on or off; suggestions in the context menu)' },

  { section: 'Editor text', keys: 'Ctrl+Left', action: 'Move one word left (with Shift: select)' },
  { section: 'Editor text', keys: 'Ctrl+Right', action: 'Move one word right (with Shift: select)' },
  { section: 'Editor text', keys: 'Ctrl+Home', action: 'Go to the start of the text (with Shift: select)' },
  { section: 'Editor text', keys: 'Ctrl+End', action: 'Go to the end of the text (with Shift: select)' },
  { section: 'Editor text', keys: 'Ctrl+Backspace', action: 'Delete the word before the cursor' },
  { section: 'Editor text', keys: 'Ctrl+Delete', action: 'Delete the word after the cursor' },
  { section: 'Editor text', keys: 'Alt+Left', action: 'Move over the syntax element to the left (with Shift: select)' },
  { section: 'Editor text', keys: 'Alt+Right', action: 'Move over the syntax element to the right (with Shift: select)' },
  { section: 'Editor text', keys: 'Alt+Up', action: 'Move the line up' },
  { section: 'Editor text', keys: 'Alt+Down', action: 'Move the line down' },
  { section: 'Editor text', keys: 'Alt+Shift+Up', action: 'Copy the line up' },
  { section: 'Editor text', keys: 'Alt+Shift+Down', action: 'Copy the line down' },
  { section: 'Editor text', keys: 'Alt+L', action: 'Select the line' },
  { section: 'Editor text', keys: 'Ctrl+Shift+K', action: 'Delete the line' },
  { section: 'Editor text', keys: 'Ctrl+Enter', action: 'Insert a blank line below' },
  { section: 'Editor text', keys: 'Ctrl+I', action: 'Widen the selection to the enclosing syntax (JSON and YAML)' },
  { section: 'Editor text', keys: 'Ctrl+[', action: 'Indent less' },
  { section: 'Editor text', keys: 'Ctrl+]', action: 'Indent more' },
  { section: 'Editor text', keys: 'Ctrl+Alt+\\', action: 'Indent the selection as the language does' },
  { section: 'Editor text', keys: 'Ctrl+Shift+\\', action: 'Go to the matching bracket' },
  { section: 'Editor text', keys: 'Ctrl+/', action: 'Comment or uncomment the line (JSON has no comments)' },
  { section: 'Editor text', keys: 'Alt+A', action: 'Comment or uncomment the selection as a block' },
  { section: 'Editor text', keys: 'Ctrl+U', action: 'Undo the last selection change' },
  { section: 'Editor text', keys: 'Alt+U', action: 'Redo the last selection change' },
  { section: 'Editor text', keys: 'Ctrl+M', action: 'Tab moves the focus (on or off)' },
  { section: 'Editor text', keys: 'Escape', action: 'Keep only the main selection' },

  { section: 'Find bar', keys: 'Enter', action: 'Next match' },
  { section: 'Find bar', keys: 'Shift+Enter', action: 'Previous match' },
  { section: 'Find bar', keys: 'Escape', action: 'Close the find bar' },

  { section: 'Outline', keys: 'Down', action: 'Next heading' },
  { section: 'Outline', keys: 'Up', action: 'Previous heading' },
  { section: 'Outline', keys: 'Home', action: 'First heading' },
  { section: 'Outline', keys: 'End', action: 'Last heading' },
  { section: 'Outline', keys: 'PageDown', action: 'Several headings down' },
  { section: 'Outline', keys: 'PageUp', action: 'Several headings up' },
  { section: 'Outline', keys: 'Enter', action: 'Go to the heading' },
  { section: 'Outline', keys: 'Space', action: 'Go to the heading' },
  { section: 'Outline', keys: 'Escape', action: 'Close the outline' },

  { section: 'Refresh menu', keys: 'Escape', action: 'Close the menu' },

  { section: 'Shortcuts sheet', keys: 'Escape', action: 'Close the sheet' },
];
