// The browser tests against the real backend (tessarwind-host, a replaying
// collector and the fake overlay): one file at a time, each with its own
// chromium and its own host.
import { defineConfig } from 'vitest/config';
import base from './vite.config';

export default defineConfig({
  ...base,
  test: {
    include: ['e2e/**/*.host.test.ts'],
    environment: 'node',
    testTimeout: 180_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
