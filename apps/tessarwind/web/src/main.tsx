// Start-up: mounts the page root on #root.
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
import { useBackend } from './backend';
import { PageRoot } from './root/PageRoot';

function App() {
  return <PageRoot backend={useBackend()} />;
}

const root = document.getElementById('root');
if (!root) throw new Error('elemento #root ausente no index.html');

// Files dropped on the window are never opened as a page.
for (const type of ['dragover', 'drop'] as const) {
  document.addEventListener(type, (e) => e.preventDefault());
}

createRoot(root).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
