// Start-up: makes the page's store, connects it and mounts the page root on #root.
import '@fontsource/dm-sans/400.css';
import '@fontsource/dm-sans/500.css';
import '@fontsource/dm-sans/600.css';
import '@fontsource/dm-sans/700.css';
import '@fontsource/jetbrains-mono/500.css';
import '@fontsource/jetbrains-mono/600.css';
import './styles/theme.css';
import './styles/screens.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { PageStore } from './store';
import {
  launchFrom,
  markTab,
  OPENED_MARK,
  openerOfAnotherOrigin,
  RENEW_PATH,
  SPENT_MARK,
  tabMarked,
  type SocketLike,
} from './bridge/client';
import { PageRoot } from './root/PageRoot';
import { detectLanguage } from './texts';
import { PageStoreContext } from './usePageStore';

const root = document.getElementById('root');
if (!root) throw new Error('elemento #root ausente no index.html');

// Files dropped on the window are never opened as a page.
for (const type of ['dragover', 'drop'] as const) {
  document.addEventListener(type, (e) => e.preventDefault());
}

// The page runs inside the app when its address carries a launch code. The
// code leaves the address at once (it is good once, and a browser keeps
// addresses in its history and session files) and the history entry keeps a
// mark instead: spent until the host took the code, then opened, so that a
// reload asks the host for a new code (the host gives one to this page's own
// navigation only) rather than showing the demo. A reload before the host
// took the code asks for a new window; so does a window that a page of
// another origin opened and still holds, and a tab that a code opened before
// whose entry lost its state (the tab keeps a mark of its own for that).
const launch = launchFrom(
  location.hash,
  history.state,
  openerOfAnotherOrigin(window.opener, location.origin),
  tabMarked(() => sessionStorage),
);
if (launch.kind === 'renew') {
  location.replace(RENEW_PATH);
} else {
  if (launch.kind === 'code') {
    markTab(() => sessionStorage);
    history.replaceState(SPENT_MARK, '', location.pathname + location.search);
  }
  // A new address for this document (the window opened again from the tray
  // navigates to it, and only its fragment differs): the page starts anew
  // with its code.
  window.addEventListener('hashchange', () => {
    if (launchFrom(location.hash, null).kind === 'code') location.reload();
  });
  const store = new PageStore({
    launch,
    url: `ws://${location.host}/ws`,
    socket: (url) => new WebSocket(url) as unknown as SocketLike,
    now: () => Date.now() / 1000,
    browserLanguage: () => detectLanguage(navigator.languages ?? undefined, navigator.language),
    openWindow: (url) => {
      window.open(url, '_blank', 'noopener,noreferrer');
    },
    onPageHide: (handler) => {
      window.addEventListener('pagehide', handler);
      return () => window.removeEventListener('pagehide', handler);
    },
    markOpened: () => history.replaceState(OPENED_MARK, ''),
  });
  store.start();

  createRoot(root).render(
    <StrictMode>
      <PageStoreContext.Provider value={store}>
        <PageRoot />
      </PageStoreContext.Provider>
    </StrictMode>,
  );
}
