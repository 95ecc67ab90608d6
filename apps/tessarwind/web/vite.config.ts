// Build of the page. The CMake build runs it from a staged copy in its build
// folder and hands over, through the environment, the folder of the game data
// documents (KX_MODEL_DATA_DIR) and the site settings (KX_DATA_SITE_BASE,
// KX_DATA_SITE_NAME, KX_GAME_PUBLISHER_NAME). Run from the source tree, the
// same values come from the repository itself.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';
import { petCatalogPlugin } from './plugins/pet-catalog';

const here = fileURLToPath(new URL('.', import.meta.url));

function siteDefaults(): Record<string, string> {
  const file = fileURLToPath(new URL('../../../cmake/KorvanixSite.json', import.meta.url));
  return JSON.parse(readFileSync(file, 'utf8')) as Record<string, string>;
}

function setting(name: string, defaults: () => Record<string, string>): string {
  const v = process.env[`KX_${name}`];
  if (v !== undefined && v !== '') return v;
  const d = defaults()[name];
  if (typeof d !== 'string') throw new Error(`no value for ${name}`);
  return d;
}

let cached: Record<string, string> | undefined;
const defaults = () => (cached ??= siteDefaults());

// `npm run dev`: Vite's development server on 127.0.0.1:1420. With
// KX_APP_PORT set to the port of a running tessarwind (or tessarwind-host)
// built with -DTESSARWIND_DEV_PAGE=ON, it forwards the page's WebSocket and
// the icons there; open http://127.0.0.1:1420/#code=… with the launch code of
// an address that program printed.
const appPort = process.env.KX_APP_PORT;
const appTarget = appPort ? `http://127.0.0.1:${appPort}` : undefined;

const dataDir =
  process.env.KX_MODEL_DATA_DIR || fileURLToPath(new URL('../../../libs/varo-model/data', import.meta.url));

export default defineConfig({
  root: here,
  base: '/',
  plugins: [petCatalogPlugin(dataDir)],
  define: {
    __KX_DATA_SITE_BASE__: JSON.stringify(setting('DATA_SITE_BASE', defaults)),
    __KX_DATA_SITE_NAME__: JSON.stringify(setting('DATA_SITE_NAME', defaults)),
    __KX_GAME_PUBLISHER_NAME__: JSON.stringify(setting('GAME_PUBLISHER_NAME', defaults)),
  },
  esbuild: { jsx: 'automatic' },
  server: {
    host: '127.0.0.1',
    port: 1420,
    strictPort: true,
    proxy: appTarget
      ? {
          // The program checks Host (rewritten here) and Origin (Vite's own,
          // admitted by a development build).
          '/ws': { target: appTarget, ws: true, changeOrigin: true },
          '/icone': { target: appTarget, changeOrigin: true },
        }
      : undefined,
  },
  build: {
    target: 'es2022',
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2048,
    reportCompressedSize: false,
    rollupOptions: {
      onwarn(warning, warn) {
        // Packages made for server rendering mark modules "use client"; a
        // page bundle drops the marker on purpose.
        if (warning.code === 'MODULE_LEVEL_DIRECTIVE') return;
        warn(warning);
      },
    },
  },
  test: {
    include: ['test/**/*.test.ts', 'test/**/*.test.tsx'],
    environment: 'node',
  },
});
