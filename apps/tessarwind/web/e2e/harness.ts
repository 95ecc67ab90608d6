// The browser tests' common frame: one chromium per file, a fresh fake bridge
// per test, and after each test the checks that hold for every page: no
// script error, and nothing asked for outside the bridge's origin.
import { resolve } from 'node:path';
import type { Browser } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, expect } from 'vitest';
import { launch, open, type Opened } from './browser';
import { FakeBridge } from './fake-bridge';

export const PAGE_DIR = resolve(process.env.KX_PAGE_DIR ?? 'dist');

export interface Harness {
  browser: Browser;
  bridge: FakeBridge;
  page(opts?: Parameters<typeof open>[1]): Promise<Opened>;
}

export function pageHarness(): Harness {
  const opened: Opened[] = [];
  const h = {
    async page(opts: Parameters<typeof open>[1] = {}) {
      const o = await open(h.browser, opts);
      opened.push(o);
      return o;
    },
  } as Harness;
  beforeAll(async () => {
    h.browser = await launch();
  });
  afterAll(async () => {
    await h.browser?.close();
  });
  beforeEach(async () => {
    h.bridge = new FakeBridge(PAGE_DIR);
    await h.bridge.start();
  });
  afterEach(async () => {
    for (const o of opened.splice(0)) {
      expect(o.console.filter((l) => l.startsWith('pageerror'))).toEqual([]);
      for (const url of o.requests) expect(url.startsWith(h.bridge.origin + '/') || url.startsWith('data:')).toBe(true);
      for (const url of o.sockets) expect(url).toBe(`ws://127.0.0.1:${h.bridge.port}/ws`);
      await o.context.close();
    }
    await h.bridge.stop();
  });
  return h;
}
