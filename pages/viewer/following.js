// Changes of the shown file on disk. By default a change marks the refresh button and the reader
// refreshes when ready; a window that follows changes refreshes by itself, keeping the reader's
// place. A change that comes while a refresh is under way is taken up once that refresh is done.
// The choice to follow is kept for all windows; the refresh button's menu holds it (its opening
// and closing are the popup menu's). The module
// owns that choice and the refresh under way.

import { Commands } from '../shared/protocol.js';

// `refresh(options)` shows the file again; `hasDocument()` tells whether a file is shown.
export function createFollowing({ bridge, button, option, marker, refresh, hasDocument }) {
  let following = false;
  let underWay = null;  // the refresh under way, and whether another change came meanwhile

  function showChoice() {
    button.classList.toggle('following', following);
    option.classList.toggle('active', following);
    option.setAttribute('aria-checked', String(following));
  }

  function fileChanged() {
    if (!following || !hasDocument()) {
      marker.classList.add('show');
      return;
    }
    if (underWay) {
      underWay.again = true;
      return;
    }
    underWay = { again: false };
    refresh({ following: true })
      .catch((err) => console.error('Failed to refresh the followed file:', err))
      .finally(() => {
        const again = underWay.again;
        underWay = null;
        if (again) fileChanged();
      });
  }

  function toggle() {
    following = !following;
    showChoice();
    bridge.invoke(Commands.setFollowChanges, { enabled: following })
      .catch((err) => console.error('Failed to keep the follow-changes choice:', err));
    // A change already marked is taken up at once.
    if (following && marker.classList.contains('show')) fileChanged();
  }

  return {
    fileChanged,
    // The file was removed: a window that follows shows what is left of it.
    fileRemoved() {
      if (following) fileChanged();
    },
    toggle,
    // The document shown again: the change is taken up.
    refreshed() {
      marker.classList.remove('show');
    },
    async load() {
      try {
        following = (await bridge.invoke(Commands.getFollowChanges)) === true;
      } catch (err) {
        console.error('Failed to read the follow-changes choice:', err);
      }
      showChoice();
    },
  };
}
