// Changes of the shown file on disk. By default a change marks the refresh button and the reader
// refreshes when ready; a window that follows changes refreshes by itself, keeping the reader's
// place. A change that comes while a refresh is under way is taken up once that refresh is done.
// The choice to follow is one for all windows: it is kept in the preferences, every open window
// takes it up at once and shows it on its refresh button, and the refresh button's menu holds it
// (its opening and closing are the popup menu's). The module
// owns that choice, the refresh under way and the version of the file that the window shows.
//
// The marker says that the file on disk is not what the window shows: a change whose file is still
// the version that the last refresh read (an editor's save that its preview already shows) leaves
// it off.

import { Commands } from '../shared/protocol.js';

// `refresh(options)` shows the file again; `path()` is the file shown, null when there is none.
export function createFollowing({ bridge, button, option, marker, refresh, path }) {
  let following = false;
  let underWay = null;  // the refresh under way, and whether another change came meanwhile
  let shownVersion = null;  // { path, version } read before the last refresh, when known

  const hasDocument = () => path() !== null;

  async function versionNow() {
    if (!hasDocument()) return null;
    try {
      return { path: path(), version: await bridge.invoke(Commands.fileVersion, { path: path() }) };
    } catch (err) {
      return null;  // unknown: a change is marked
    }
  }

  async function markUnlessShown() {
    const known = shownVersion;
    if (known) {
      const now = await versionNow();
      if (now && now.path === known.path && now.version === known.version) return;
    }
    marker.classList.add('show');
  }

  function showChoice() {
    button.classList.toggle('following', following);
    button.title = following
      ? 'Refresh (Ctrl+R) \u2014 following changes in all windows; right click to stop'
      : 'Refresh (Ctrl+R); right click to follow changes in all windows';
    option.classList.toggle('active', following);
    option.setAttribute('aria-checked', String(following));
  }

  function fileChanged() {
    if (!following || !hasDocument()) {
      markUnlessShown();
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

  // Shows the choice; a change already marked is taken up at once.
  function take(value) {
    if (value === following) return;
    following = value;
    showChoice();
    if (following && marker.classList.contains('show')) fileChanged();
  }

  function toggle() {
    take(!following);
    bridge.invoke(Commands.setFollowChanges, { enabled: following })
      .catch((err) => console.error('Failed to keep the follow-changes choice:', err));
  }

  return {
    fileChanged,
    // The file was removed: a window that follows shows what is left of it.
    fileRemoved() {
      if (following) fileChanged();
    },
    toggle,
    // The choice made in any window, this one included.
    adopt: take,
    // The version of the file on disk before it is read again, for `refreshed`.
    versionNow,
    // The document shown again, as it was on disk at `version` (from `versionNow`) or later.
    refreshed(version = null) {
      shownVersion = version;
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
