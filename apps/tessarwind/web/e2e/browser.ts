// Debian's chromium, headless, through playwright-core (which never downloads
// a browser of its own).
import { existsSync } from 'node:fs';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';

export const CHROMIUM = process.env.KX_CHROMIUM || '/usr/bin/chromium';

export function chromiumMissing(): string | null {
  return existsSync(CHROMIUM) ? null : `${CHROMIUM} not found (Debian package chromium)`;
}

// Whether tests that need what `missing` names are skipped: on a developer's
// machine they are; in CI (CI=true), where every program the tests start is
// installed, the file fails instead.
export function skipWhenMissing(missing: string | null): boolean {
  if (missing !== null && process.env.CI === 'true') throw new Error(`${missing}: the tests cannot run`);
  return missing !== null;
}

export async function launch(): Promise<Browser> {
  const args = ['--disable-background-networking', '--disable-component-update', '--no-first-run', '--disable-sync'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args });
}

export interface Opened {
  context: BrowserContext;
  page: Page;
  requests: string[];
  sockets: string[];
  console: string[];
}

// A fresh context: its own storage, the given browser languages, and a record
// of every request and WebSocket the page makes.
export async function open(
  browser: Browser,
  opts: { locale?: string; width?: number; height?: number } = {},
): Promise<Opened> {
  const context = await browser.newContext({
    locale: opts.locale ?? 'pt-BR',
    viewport: { width: opts.width ?? 1280, height: opts.height ?? 800 },
    serviceWorkers: 'block',
  });
  const page = await context.newPage();
  const requests: string[] = [];
  const sockets: string[] = [];
  const consoleLines: string[] = [];
  page.on('request', (r) => requests.push(r.url()));
  page.on('websocket', (ws) => sockets.push(ws.url()));
  page.on('console', (m) => consoleLines.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => consoleLines.push(`pageerror: ${e.message}`));
  return { context, page, requests, sockets, console: consoleLines };
}

// Waits for a condition checked in this process (fake bridge records); the
// bound only catches a page that never gets there (a loaded machine may take
// many seconds to start a browser context and load the page).
export async function until(what: string, check: () => boolean, ms = 60_000): Promise<void> {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Fake timers that only move when the test moves them (page.clock.runFor).
export async function freezeClock(page: Page): Promise<void> {
  const t = Date.now();
  await page.clock.install({ time: t });
  await page.clock.pauseAt(t + 1_000);
}
