// The page on the real backend across reloads: a reloaded page asks the host
// for a new launch code with its own navigation and comes back with the
// player's saved language and first-run state, each time; another site's
// navigation to the same path, a page of the same site on another port and
// an address typed by hand get no code.
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { TEXTS } from '../src/texts';
import { chromiumMissing, launch, open, skipWhenMissing, until, type Opened } from './browser';
import { hostPaths, HostWorld, type HostPaths } from './host-world';
import { checkScreen } from './screen-checks';
import { finishOnboarding, nav } from './steps';
import { Wire } from './wire';

const SHOT_DIR = resolve(process.env.KX_SHOT_DIR ?? 'shots-host');
const paths = hostPaths();
const missing = chromiumMissing() ?? (typeof paths === 'string' ? paths : null);
const pt = TEXTS['pt-BR'];
const en = TEXTS.en;

interface Answer {
  status: number;
  location: string | null;
}

// Every answer of the reopening path the page's navigations got.
function reopenAnswers(page: Page): Answer[] {
  const out: Answer[] = [];
  page.on('response', (r) => {
    if (new URL(r.url()).pathname === '/reabrir') out.push({ status: r.status(), location: r.headers().location ?? null });
  });
  return out;
}

// A page of another origin that sends its window to `target` at once.
async function launcher(): Promise<{ server: Server; port: number }> {
  const server = createServer((req, res) => {
    const target = new URL(req.url ?? '/', 'http://x').searchParams.get('para') ?? '';
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(`<!doctype html><script>location.href = ${JSON.stringify(target)};</script>`);
  });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
  return { server, port: (server.address() as AddressInfo).port };
}

describe.skipIf(skipWhenMissing(missing))('the page on the real backend across reloads', () => {
  const p = paths as HostPaths;
  let world: HostWorld;
  let browser: Browser;
  let other: { server: Server; port: number };

  beforeAll(async () => {
    world = new HostWorld(p);
    browser = await launch();
    other = await launcher();
    mkdirSync(SHOT_DIR, { recursive: true });
  });

  afterAll(async () => {
    await browser?.close();
    await world?.close();
    await new Promise<void>((r) => (other ? other.server.close(() => r()) : r()));
  });

  it('comes back after each reload with the saved language and first run; other pages get no code', async () => {
    const host = await world.host();
    const o: Opened = await open(browser, { locale: 'pt-BR' });
    const page = o.page;
    const wire = new Wire(page);
    const answers = reopenAnswers(page);
    await page.goto(await host.address());
    await wire.until('assinar', () => wire.commands('assinar').length === 1);
    await finishOnboarding(page, pt);
    await nav(page, pt, 'config');
    await page.getByRole('tab', { name: 'English', exact: true }).click();
    // The save that holds both, answered (ids start anew with each load: this is the first).
    await wire.until('the English save answered', () => {
      const last = wire.commands('salvar_configuracoes').at(-1);
      const s = last?.args.settings as { language?: string; onboarded?: boolean } | undefined;
      return last && s?.language === 'en' && s.onboarded === true && wire.answers.get(last.id);
    });
    expect(world.settingsFile()).toMatchObject({ language: 'en', onboarded: true });

    const saves = wire.commands('salvar_configuracoes').length;

    for (const reload of [1, 2]) {
      await page.reload();
      await wire.until(`assinar after reload ${reload}`, () => wire.commands('assinar').length === reload + 1);
      expect(answers.length).toBe(reload);
      const a = answers[reload - 1];
      expect(a.status).toBe(303);
      expect(a.location).toMatch(new RegExp(`^${host.origin}/#code=[0-9a-f]{64}$`));
      // The same app: English, the first run done, its address bare.
      await page.getByRole('navigation').getByRole('button', { name: en.nav.config, exact: true }).waitFor();
      expect(await page.getByRole('dialog').count()).toBe(0);
      expect(page.url()).toBe(host.origin + '/');
      await nav(page, en, 'config');
      expect(await page.getByRole('tab', { name: 'English', exact: true }).getAttribute('aria-selected')).toBe('true');
      expect(await page.getByRole('alert').filter({ hasText: en.app.reopenTitle }).count()).toBe(0);
      if (reload === 2) await checkScreen(page, 'en', SHOT_DIR, 'en-1280x800-recarregada');
    }
    // Each reload connected once with a new code; the first connection's
    // page was replaced by the next and never tried again.
    expect(wire.sockets).toBe(3);
    const kept = await page.evaluate(() => JSON.stringify([{ ...localStorage }, { ...sessionStorage }, document.cookie]));
    expect(kept).not.toMatch(/[0-9a-f]{64}/);
    // Coming back wrote nothing.
    expect(wire.commands('salvar_configuracoes').length).toBe(saves);

    // Another site's page sending its window there: refused before any answer.
    const target = `${host.origin}/reabrir`;
    for (const [name, from, status] of [
      ['another site', `http://localhost:${other.port}/?para=${encodeURIComponent(target)}`, 403],
      ['the same site on another port', `http://127.0.0.1:${other.port}/?para=${encodeURIComponent(target)}`, 303],
      ['an address typed by hand', target, 303],
    ] as const) {
      const x = await open(browser, { locale: 'en' });
      const got = reopenAnswers(x.page);
      try {
        await x.page.goto(from);
        await until(`the answer to ${name}`, () => got.length === 1);
        expect(got[0].status, name).toBe(status);
        if (status === 303) {
          expect(got[0].location, name).toBe(`${host.origin}/#recusado`);
          // The request for a new window, and no connection to the app.
          await x.page.getByRole('alert').filter({ hasText: en.app.reopenTitle }).waitFor();
        } else {
          expect(got[0].location, name).toBeNull();
        }
        expect(x.sockets, name).toEqual([]);
        expect(x.page.url(), name).not.toContain('#code=');
      } finally {
        await x.context.close();
      }
    }
    // The player's page kept its connection through all that.
    expect(wire.sockets).toBe(3);
    await nav(page, en, 'inicio');
    expect(o.console.filter((l) => l.startsWith('pageerror') || l.startsWith('error'))).toEqual([]);
    await o.context.close();
  });
});
