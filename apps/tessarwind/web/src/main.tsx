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
import { PageStore } from './backend';
import { tokenFromFragment, type SocketLike } from './bridge/client';
import { PageRoot } from './root/PageRoot';
import { detectLanguage } from './texts';
import { BackendContext } from './useBackend';

const root = document.getElementById('root');
if (!root) throw new Error('elemento #root ausente no index.html');

// Files dropped on the window are never opened as a page.
for (const type of ['dragover', 'drop'] as const) {
  document.addEventListener(type, (e) => e.preventDefault());
}

// The page runs inside the app when its address carries the host's token.
const store = new PageStore({
  token: tokenFromFragment(location.hash),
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
});
store.start();

createRoot(root).render(
  <StrictMode>
    <BackendContext.Provider value={store}>
      <PageRoot />
    </BackendContext.Provider>
  </StrictMode>,
);
