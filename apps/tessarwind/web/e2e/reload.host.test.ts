// The page on the real backend across reloads: a reloaded page asks the host
// for a new launch code with its own navigation and comes back with the
// player's saved language and first-run state, each time; another site's
// navigation to the same path, a page of the same site on another port and
// an address typed by hand get no code; a window that a page of another
// origin opened with a made-up code and sends back to the page gets none
// either, and the player's window keeps its connection. A reload before the
// host took the page's code, a reload that meets the tray's reopening, and a
// window another origin's page sent to the page with a made-up code, show
// the request for a new window or the app: never the demo, never a new code.
// No page shows the page, an icon or any other answer of the host in a frame.
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { mkdirSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import type { Browser, Page, Response, Route, WebSocket } from 'playwright-core';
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

// Every answer of the reopening path that a page's navigations got (or those
// of every page of a browser context).
function reopenAnswers(of: { on(event: 'response', handler: (r: Response) => void): unknown }): Answer[] {
  const out: Answer[] = [];
  of.on('response', (r) => {
    if (new URL(r.url()).pathname === '/reabrir') out.push({ status: r.status(), location: r.headers().location ?? null });
  });
  return out;
}

// Pages of another origin: "/?para=X" sends its window to X at once;
// "/janela?para=X" opens X in a window of its own on a click and offers
// move(to, push), which sends that window to `to` (in a new history entry
// when `push`, else in the same one) while the page still holds it; "/volta"
// goes back in its window's history; "/quadro?para=X" shows X in a frame and
// counts the frame's loads in `loads`.
async function launcher(): Promise<{ server: Server; port: number }> {
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://x');
    const target = JSON.stringify(url.searchParams.get('para') ?? '');
    const body =
      url.pathname === '/janela'
        ? `<button>abrir</button><script>
            document.querySelector('button').onclick = () => (window.w = open(${target}, 'v'));
            window.move = (to, push) => {
              if (!window.w || window.w.closed) return false;
              if (push) window.w.location.href = to;
              else window.w.location.replace(to);
              return true;
            };
          </script>`
        : url.pathname === '/volta'
          ? '<script>history.back();</script>'
          : url.pathname === '/quadro'
            ? `<script>window.loads = 0;</script><iframe onload="window.loads++"></iframe>
               <script>document.querySelector('iframe').src = ${target};</script>`
            : `<script>location.href = ${target};</script>`;
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(`<!doctype html>${body}`);
  });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
  return { server, port: (server.address() as AddressInfo).port };
}

// Waits until the page, sent back to its address in window `w`, decided how
// it was opened: it asked for a new code (an answer of the reopening path in
// `answers`), or drew itself in a new document of its origin, or its old
// document came back from the back-forward cache.
async function decided(w: Page, origin: string, answers: Answer[], what: string): Promise<void> {
  const drawn = async () => {
    try {
      return await w.evaluate((origin) => {
        const me = window as unknown as { before?: boolean; restored?: boolean };
        if (me.restored) return true;
        return location.origin === origin && !me.before && (document.getElementById('root')?.childElementCount ?? 0) > 0;
      }, origin);
    } catch {
      return false; // between two documents
    }
  };
  const end = Date.now() + 60_000;
  while (answers.length === 0 && !(await drawn())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The demo's invented character and server: a page that shows them passes
// for the app.
const DEMO_TEXTS = ['Aurelina', '203.0.113.24'];

// Checks that the page in `w`, drawn, shows nothing of the demo and asks
// for a new window.
async function asksForANewWindow(w: Page, what: string): Promise<void> {
  await w.waitForFunction(() => (document.getElementById('root')?.childElementCount ?? 0) > 0);
  const noDemo = async () => {
    const text = await w.locator('body').innerText();
    for (const demo of DEMO_TEXTS) expect(text, what).not.toContain(demo);
  };
  await noDemo();
  await w.getByRole('alert').filter({ hasText: en.app.reopenTitle }).waitFor();
  await noDemo();
}

// What the page in `w` shows once a document other than the one flagged by
// `flag` has drawn itself: the demo, the request for a new window, or the
// app once the host took its code (the opened mark in its history entry).
type Shown = 'demo' | 'reopen' | 'app';

async function flag(w: Page): Promise<void> {
  await w.evaluate(() => ((window as unknown as { before: boolean }).before = true));
}

async function shown(w: Page, what: string): Promise<Shown> {
  const end = Date.now() + 60_000;
  for (;;) {
    let got: Shown | null = null;
    try {
      got = await w.evaluate(
        ([demoTexts, reopenTitle]) => {
          if ((window as unknown as { before?: boolean }).before) return null;
          if ((document.getElementById('root')?.childElementCount ?? 0) === 0) return null;
          const text = document.body.innerText;
          if (document.querySelector('.demo-note') || demoTexts.some((d) => text.includes(d))) return 'demo';
          if ([...document.querySelectorAll('[role="alert"]')].some((e) => e.textContent?.includes(reopenTitle))) return 'reopen';
          const mark = (history.state as { tessarwind?: unknown } | null)?.tessarwind;
          return mark === 'aberta' ? 'app' : null;
        },
        [DEMO_TEXTS, en.app.reopenTitle] as const,
      );
    } catch {
      // between two documents
    }
    if (got) return got;
    if (Date.now() > end) throw new Error(`timed out waiting for what ${what} shows`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Holds the page's main thread in a synchronous request until the returned
// function answers it: whatever the browser is sent meanwhile reaches it
// before the page can commit anything.
async function holdMainThread(w: Page, origin: string): Promise<() => Promise<void>> {
  const path = `${origin}/espera`;
  let held: Route | null = null;
  await w.route(path, (r) => {
    held = r;
  });
  await w.evaluate(() => {
    setTimeout(() => {
      const x = new XMLHttpRequest();
      x.open('GET', '/espera', false);
      try {
        x.send();
      } catch {
        // only the wait matters
      }
    });
  });
  await until('the page held in its request', () => held !== null);
  return async () => {
    // The document that asked may be gone by then, its request with it.
    await (held as Route | null)?.fulfill({ status: 204 }).catch(() => {});
    await w.unroute(path);
  };
}

describe.skipIf(skipWhenMissing(missing))('the page on the real backend across reloads', () => {
  const p = paths as HostPaths;
  let world: HostWorld;
  let browser: Browser;
  let other: { server: Server; port: number };
  let host: Awaited<ReturnType<HostWorld['host']>>;

  beforeAll(async () => {
    world = new HostWorld(p);
    host = await world.host();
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

  it("gives no code to a window another origin's page opened and sends back; the player's window keeps its connection", async () => {
    // The player's window.
    const o = await open(browser, { locale: 'en' });
    const wire = new Wire(o.page);
    const sockets: WebSocket[] = [];
    o.page.on('websocket', (ws) => sockets.push(ws));
    await o.page.goto(await host.address());
    await wire.until('assinar', () => wire.commands('assinar').length === 1);

    // Another user's page on the same site, another port, opens the page's
    // address with a code that only looks right, on one click.
    const x = await open(browser, { locale: 'en' });
    const minted = reopenAnswers(x.context);
    const attacker = `http://127.0.0.1:${other.port}`;
    await x.page.goto(`${attacker}/janela?para=${encodeURIComponent(`${host.origin}/#code=${'ab'.repeat(32)}`)}`);
    const [w] = await Promise.all([x.context.waitForEvent('page'), x.page.getByRole('button').click()]);
    const reopen = w.getByRole('alert').filter({ hasText: en.app.reopenTitle });
    await reopen.waitFor();
    expect(w.url()).toBe(host.origin + '/');

    // Then sends that window back to the page's entry, again and again: to
    // the bare address, and to a page of its own that goes back.
    const moves = [
      ['the bare address', `${host.origin}/`, false],
      ['its own page going back', `${attacker}/volta`, true],
    ] as const;
    const held: string[] = [];
    for (const round of [1, 2]) {
      for (const [how, to, push] of moves) {
        await w.evaluate(() => {
          const me = window as unknown as { before: boolean; restored: boolean };
          me.before = true;
          window.addEventListener('pageshow', (e) => (me.restored = e.persisted));
        });
        const moved = await x.page.evaluate(
          ([to, push]) => (window as unknown as { move(to: string, push: boolean): boolean }).move(to, push),
          [to, push] as const,
        );
        if (!moved) continue;
        // It could: wait for the page's decision in that window (a request
        // for a new code, or the page drawn without one).
        const what = `the window after ${how}, round ${round}`;
        held.push(what);
        await decided(w, host.origin, minted, what);
        expect(minted, `${what}: codes minted for the other page's window`).toEqual([]);
      }
    }
    expect(minted).toEqual([]);

    // The player's window still has its one connection, and it still works.
    await wire.moreSnapshots(2);
    expect(wire.sockets).toBe(1);
    expect(sockets[0].isClosed()).toBe(false);
    expect(await o.page.getByRole('alert').filter({ hasText: en.app.replaced }).count()).toBe(0);
    await checkScreen(o.page, 'en', SHOT_DIR, 'en-1280x800-janela-mantida');
    await w.screenshot({ path: resolve(SHOT_DIR, 'en-1280x800-janela-de-outra-origem.png') });
    expect(o.console.filter((l) => l.startsWith('pageerror') || l.startsWith('error'))).toEqual([]);
    // The page's opener policy took the window out of the other page's
    // reach as soon as the page loaded in it: it could move it nowhere, and
    // the window still asks for a new window.
    expect(held, 'moves of the window the other page could make').toEqual([]);
    await reopen.waitFor();
    await x.context.close();
    await o.context.close();
  });

  it('asks for a new window after a reload before the host took the code, never showing the demo', async () => {
    const o = await open(browser, { locale: 'en' });
    const page = o.page;
    const wire = new Wire(page);
    const answers = reopenAnswers(page);
    // The host's answers reach the page up to its "ready", which is held
    // back with everything after it while `hold` lasts: the host took the
    // code, the page does not know it yet.
    let hold = true;
    let held = 0;
    await page.routeWebSocket(/\/ws$/, (ws) => {
      const server = ws.connectToServer();
      ws.onMessage((m) => server.send(m));
      server.onMessage((m) => {
        if (hold && (held > 0 || (typeof m === 'string' && 'ready' in (JSON.parse(m) as object)))) {
          held++;
          return;
        }
        ws.send(m);
      });
    });
    await page.goto(await host.address());
    await until("the host's ready, held back", () => held > 0);
    expect(page.url()).toBe(host.origin + '/');

    for (const reload of [1, 2]) {
      await page.reload();
      await asksForANewWindow(page, `reload ${reload}`);
      expect(page.url()).toBe(host.origin + '/');
      if (reload === 1) await checkScreen(page, 'en', SHOT_DIR, 'en-1280x800-recarregada-antes-do-ready');
    }
    // Nothing asked the host for a code, and no connection after the first.
    expect(answers).toEqual([]);
    expect(o.sockets).toHaveLength(1);

    // The tray opens the window again (a new address with a code, in the
    // same document): the page connects, and once the host took that code
    // a reload asks for a new one as always.
    hold = false;
    await page.goto(await host.address());
    await wire.until('assinar after the tray', () => wire.commands('assinar').length === 1);
    await page.reload();
    await wire.until('assinar after the reload', () => wire.commands('assinar').length === 2);
    expect(answers.map((a) => a.status)).toEqual([303]);
    expect(answers[0].location).toMatch(new RegExp(`^${host.origin}/#code=[0-9a-f]{64}$`));
    expect(await page.getByRole('alert').filter({ hasText: en.app.reopenTitle }).count()).toBe(0);
    expect(o.console.filter((l) => l.startsWith('pageerror'))).toEqual([]);
    await o.context.close();
  });

  it('never shows the demo in a window reloaded as the tray opens it again, nor at any later reload', async () => {
    // The tray's "Open" sends the live window to a new address of the page
    // (only its fragment differs) and the window is reloaded at once: in the
    // first rounds the page's main thread is held until the reload reached
    // the browser, which then reloads the entry before the new address
    // committed (and without the entry's state); in the others the reloads
    // go as they come, one or five in a row. Whatever the window shows then
    // and at each later reload, it is never the demo; once the tray opened
    // it again it is the app.
    const rounds = [
      ['held', 1],
      ['held', 1],
      ['held', 5],
      ...Array.from({ length: 8 }, (_, i) => ['at once', i % 4 === 3 ? 5 : 1] as const),
    ] as const;
    const tally: Record<string, number> = {};
    let pictured = false;
    for (const [i, [how, reloads]] of rounds.entries()) {
      const what = `round ${i + 1} (${how}, ${reloads} reload${reloads > 1 ? 's' : ''})`;
      const o = await open(browser, { locale: 'en' });
      const page = o.page;
      const minted = reopenAnswers(page);
      await page.goto(await host.address());
      expect(await shown(page, `${what}, the first load`)).toBe('app');
      const tray = await host.address();

      const navigations: string[] = [];
      page.on('request', (r) => {
        if (r.isNavigationRequest() && r.frame() === page.mainFrame()) navigations.push(r.url());
      });
      await flag(page);
      const release = how === 'held' ? await holdMainThread(page, host.origin) : null;
      // Some of these navigations are cut short by the next one (their
      // promises fail): settled from the start, so no failure goes unhandled.
      const sent = Promise.allSettled([page.goto(tray), ...Array.from({ length: reloads }, () => page.reload())]);
      if (release) {
        await until(`${what}: the reload at the browser`, () => navigations.length > 0);
        await release();
      }
      await sent;
      const first = await shown(page, what);
      expect(first, what).not.toBe('demo');
      tally[first] = (tally[first] ?? 0) + 1;
      if (first === 'reopen') {
        expect(page.url(), what).toBe(host.origin + '/');
        expect(minted, `${what}: codes minted`).toEqual([]);
        if (!pictured) {
          pictured = true;
          await checkScreen(page, 'en', SHOT_DIR, 'en-1280x800-recarregada-na-reabertura');
        }
      }
      // Each later reload shows the same: never the demo.
      for (const again of [1, 2]) {
        await flag(page);
        await page.reload();
        expect(await shown(page, `${what}, reload ${again} after`), `${what}, reload ${again} after`).toBe(first);
      }
      // The tray opens the window again: the app.
      await flag(page);
      await page.goto(await host.address());
      expect(await shown(page, `${what}, opened again from the tray`)).toBe('app');
      expect(o.console.filter((l) => l.startsWith('pageerror')), what).toEqual([]);
      await o.context.close();
    }
    // The race was met (the held rounds at least reload the entry without
    // its state), or this test no longer tries what it is for.
    expect(tally.reopen ?? 0, `rounds that met the race: ${JSON.stringify(tally)}`).toBeGreaterThanOrEqual(1);

    // A tab that the app never opened still shows the demo at the same address.
    const x = await open(browser, { locale: 'en' });
    await x.page.goto(host.origin + '/');
    expect(await shown(x.page, 'a tab the app never opened')).toBe('demo');
    await x.context.close();
  }, 600_000);

  it("mints nothing for a made-up code that another origin's page sent its own window to, through a reload or going back", async () => {
    const x = await open(browser, { locale: 'en' });
    const w = x.page;
    const minted = reopenAnswers(x.context);
    const attacker = `http://127.0.0.1:${other.port}`;
    await w.goto(`${attacker}/?para=${encodeURIComponent(`${host.origin}/#code=${'cd'.repeat(32)}`)}`);
    await asksForANewWindow(w, 'the made-up code');
    expect(w.url()).toBe(host.origin + '/');

    const moves = [
      ['a reload', () => w.reload()],
      ["the other page's history.back()", () => w.goto(`${attacker}/volta`)],
    ] as const;
    for (const [how, move] of moves) {
      await w.evaluate(() => {
        const me = window as unknown as { before: boolean; restored: boolean };
        me.before = true;
        window.addEventListener('pageshow', (e) => (me.restored = e.persisted));
      });
      await move();
      await decided(w, host.origin, minted, `the window after ${how}`);
      expect(minted, `${how}: codes minted for the other page's window`).toEqual([]);
      await asksForANewWindow(w, how);
      expect(w.url(), how).toBe(host.origin + '/');
    }
    await w.screenshot({ path: resolve(SHOT_DIR, 'en-1280x800-codigo-inventado-de-volta.png') });
    expect(x.sockets).toHaveLength(1);
    await x.context.close();
  });

  it('is shown in no frame, of the same site or another: not the page, an icon or a missing file', async () => {
    // The host answers the same site's frame (another site's it refuses
    // before any answer); the browser shows none of its answers there, but
    // its own error page in their place.
    const icon = readdirSync(join(p.programDir, 'icones', 'skills')).find((f) => f.endsWith('.webp'));
    expect(icon, 'a skill icon in the program folder').toBeDefined();
    for (const [what, path, answer] of [
      ['the page', '/', 200],
      ['an icon', `/icone/skills/${icon}`, 200],
      ['a missing file', '/nada.html', 404],
    ] as const) {
      for (const [name, from, status] of [
        ['the same site on another port', `http://127.0.0.1:${other.port}`, answer],
        ['another site', `http://localhost:${other.port}`, 403],
      ] as const) {
        const x = await open(browser, { locale: 'en' });
        const label = `${what}, in a frame of ${name}`;
        try {
          const target = `${host.origin}${path}`;
          const answers: number[] = [];
          x.page.on('response', (r) => {
            if (r.url() === target) answers.push(r.status());
          });
          await x.page.goto(`${from}/quadro?para=${encodeURIComponent(target)}`);
          await x.page.waitForFunction(() => (window as unknown as { loads: number }).loads > 0);
          expect.soft(answers, label).toEqual([status]);
          const framed = x.page.frames().filter((f) => f !== x.page.mainFrame());
          expect(framed, label).toHaveLength(1);
          expect.soft(framed[0].url().startsWith(host.origin), `${label}: ${framed[0].url()}`).toBe(false);
          // The frame never read the page's document: none of its files was asked for.
          expect(x.requests.filter((u) => u.startsWith(`${host.origin}/assets/`)), label).toEqual([]);
        } finally {
          await x.context.close();
        }
      }
    }
  });
});
