// Benchmark: the page on the real host at a busy raid's rate. traffic-gen
// makes a raid capture (20 players fighting, about 1,000 game messages a
// second); the collector replays it at its pace to tessarwind-host, and the
// page, in headless chromium, shows the DPS screen with a player's detail open.
// Printed: the renderer's processor time (SystemInfo.getProcessInfo) over 60 s
// with unchanged snapshots (no capture) and over 60 s at the raid rate, the
// snapshot period as the page receives it, and the page's part: from a
// snapshot message's arrival to the end of the first frame after it is
// handled; then the raid again with reduced motion (no transitions). Targets:
// idle <= 0.5 % of a core, raid <= 10 %, page's part <= 16 ms.
import { spawn, spawnSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, CDPSession, Page } from 'playwright-core';
import { it } from 'vitest';
import { launch, open } from '../e2e/browser';
import { hostPaths, HostWorld } from '../e2e/host-world';
import { Wire } from '../e2e/wire';

const WINDOW_MS = 60_000;

// Stamps each snapshot message on arrival (a listener added before the
// page's own) and at the first animation frame after the page handled it.
// Once told to follow the fights, it also stamps (wall clock) the frame
// after a snapshot first shows a new current fight, and pairs that stamp with
// the fight's start (its first hit's capture time) when the fight reaches
// the history.
const STAMP = `(() => {
  const parts = [];
  const periods = [];
  const fights = [];
  let last = 0;
  let follow = false;
  let lastHistory = null;
  let hadCurrent = false;
  let drawn = null;
  window.__kxParts = parts;
  window.__kxPeriods = periods;
  window.__kxFights = fights;
  window.__kxFollowFights = () => { follow = true; };
  const frameAfter = (t0, done) => setTimeout(() => requestAnimationFrame(() => done(performance.now(), t0)), 0);
  const Native = WebSocket;
  window.WebSocket = function (url, protocols) {
    const ws = new Native(url, protocols);
    ws.addEventListener('message', (e) => {
      if (typeof e.data !== 'string' || !e.data.startsWith('{"channel"')) return;
      const t0 = performance.now();
      if (last) periods.push(t0 - last);
      last = t0;
      frameAfter(t0, (t1) => parts.push(t1 - t0));
      if (!follow) return;
      const dps = JSON.parse(e.data).data.dps;
      const h0 = dps.history.length > 0 ? dps.history[0] : null;
      const moved = (h0 ? h0.id : null) !== lastHistory;
      if (moved && h0 && hadCurrent && drawn) fights.push({ started: h0.started, target: h0.target.name, drawn });
      if (dps.current && (!hadCurrent || moved)) {
        const mark = { at: 0 };
        drawn = mark;
        frameAfter(t0, (t1) => { mark.at = performance.timeOrigin + t1; });
      }
      lastHistory = h0 ? h0.id : null;
      hadCurrent = dps.current !== null;
    });
    return ws;
  };
  window.WebSocket.prototype = Native.prototype;
  Object.assign(window.WebSocket, { CONNECTING: 0, OPEN: 1, CLOSING: 2, CLOSED: 3 });
})();`;

function percentile(sorted: number[], p: number): number {
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
}

function summary(values: number[]): string {
  const s = [...values].sort((a, b) => a - b);
  return `median ${percentile(s, 50).toFixed(1)} ms, p95 ${percentile(s, 95).toFixed(1)} ms, max ${s[s.length - 1].toFixed(1)} ms (${s.length})`;
}

async function rendererCpu(cdp: CDPSession): Promise<number> {
  const info = (await cdp.send('SystemInfo.getProcessInfo')) as { processInfo: { type: string; cpuTime: number }[] };
  return info.processInfo.filter((p) => p.type === 'renderer').reduce((a, p) => a + p.cpuTime, 0);
}

// The page's main-thread split (Performance.getMetrics, seconds).
const SPLIT = ['ScriptDuration', 'RecalcStyleDuration', 'LayoutDuration', 'TaskDuration'] as const;

async function mainThread(page: CDPSession): Promise<Record<string, number>> {
  const m = (await page.send('Performance.getMetrics')) as { metrics: { name: string; value: number }[] };
  return Object.fromEntries(m.metrics.filter((x) => (SPLIT as readonly string[]).includes(x.name)).map((x) => [x.name, x.value]));
}

// Percent of one core the renderers used over the window, and the main
// thread's part of it by kind of work.
async function cpuOver(cdp: CDPSession, page: CDPSession, ms: number): Promise<{ cpu: number; split: string }> {
  const c0 = await rendererCpu(cdp);
  const m0 = await mainThread(page);
  const t0 = Date.now();
  await new Promise((r) => setTimeout(r, ms));
  const c1 = await rendererCpu(cdp);
  const m1 = await mainThread(page);
  const wall = Date.now() - t0;
  const pct = (name: string) => (((m1[name] ?? 0) - (m0[name] ?? 0)) * 1000 * 100) / wall;
  const split = `main thread: tasks ${pct('TaskDuration').toFixed(1)} %, script ${pct('ScriptDuration').toFixed(1)} %, ` +
    `style ${pct('RecalcStyleDuration').toFixed(1)} %, layout ${pct('LayoutDuration').toFixed(1)} %`;
  return { cpu: ((c1 - c0) * 1000 * 100) / wall, split };
}

async function stamps(page: Page): Promise<{ parts: number[]; periods: number[] }> {
  return page.evaluate(() => {
    const w = window as unknown as { __kxParts: number[]; __kxPeriods: number[] };
    const out = { parts: w.__kxParts.splice(0), periods: w.__kxPeriods.splice(0) };
    return out;
  });
}

const paths = hostPaths();
const trafficGen = process.env.KX_TRAFFIC_GEN;
const tables = process.env.KX_TABLES_DIR;
const pipeListen = process.env.KX_PIPE_LISTEN ?? '';

it.skipIf(typeof paths === 'string' || !trafficGen || !tables || !pipeListen)('the page at a raid\'s rate', async () => {
  if (typeof paths === 'string' || !trafficGen || !tables || !pipeListen) return;
  const world = new HostWorld(paths);
  let browser: Browser | undefined;
  try {
    const table = join(tables, readdirSync(tables).filter((f) => f.endsWith('.json')).sort().at(-1) as string);
    const capture = join(world.root, 'busy-raid.pcapng');
    const gen = spawnSync(trafficGen, ['--table', table, '--seed', '7', '--scene', 'raid', '--players', '20', '--rate', '1000',
      '--seconds', '300', '--out', capture], { encoding: 'utf8' });
    if (gen.status !== 0) throw new Error(`traffic-gen: ${gen.stderr}`);
    console.log(gen.stderr.trim());
    world.writeSettings({ onboarded: true, language: 'pt-BR' });
    const host = await world.host();
    browser = await launch();
    const o = await open(browser);
    const cdp = await browser.newBrowserCDPSession();
    const pageCdp = await o.context.newCDPSession(o.page);
    await pageCdp.send('Performance.enable');
    await o.page.addInitScript(STAMP);
    const wire = new Wire(o.page);
    await o.page.goto(host.url);
    await wire.moreSnapshots(5);

    // Idle: no capture, every snapshot the same text.
    await stamps(o.page);
    const idle = await cpuOver(cdp, pageCdp, WINDOW_MS);
    const idleStamps = await stamps(o.page);

    // The raid: the DPS screen with the top player's detail open. A second
    // reader of the pipe stamps each hit's arrival (wall clock, by its capture time).
    world.collector(capture);
    await wire.until('the collector\'s link', () => wire.snapshot?.capture.connected === true, 60_000);
    await o.page.evaluate(() => (window as unknown as { __kxFollowFights: () => void }).__kxFollowFights());
    const hits = new Map<number, number>();
    const listener = spawn(pipeListen, ['--pipe', world.pipe], { env: world.env, stdio: ['ignore', 'pipe', 'inherit'] });
    let rest = '';
    listener.stdout.on('data', (b: Buffer) => {
      const now = Date.now();
      const lines = (rest + b.toString('utf8')).split('\n');
      rest = lines.pop() ?? '';
      for (const l of lines) {
        if (!l.includes('"kind":"hit"')) continue;
        const t = (JSON.parse(l) as { t: number }).t;
        if (!hits.has(t)) hits.set(t, now);
      }
    });
    await wire.until('a fight with the raid', () => ((wire.snapshot?.dps.current?.rows.length ?? 0) >= 10 ? true : null), 200_000);
    const openDetail = async () => {
      await o.page.getByRole('navigation').getByRole('button', { name: 'DPS', exact: true }).click();
      await o.page.locator('table.ranking .link-button').first().click();
      await o.page.locator('.player-detail table.skills tbody tr').first().waitFor();
    };
    await openDetail();
    await stamps(o.page);
    const busy = await cpuOver(cdp, pageCdp, WINDOW_MS);
    const busyStamps = await stamps(o.page);
    const s = wire.snapshot;
    // The same with "Reduzir animações" on: the bars' transitions off.
    await o.page.getByRole('navigation').getByRole('button', { name: 'Configurações', exact: true }).click();
    await o.page.getByRole('switch', { name: 'Reduzir animações' }).click();
    await openDetail();
    await stamps(o.page);
    const still = await cpuOver(cdp, pageCdp, WINDOW_MS);
    const stillStamps = await stamps(o.page);
    // The boss fight reaches the history when the scene's last fight starts.
    const fights = await o.page
      .waitForFunction(() => {
        const f = (window as unknown as { __kxFights: { started: number; target: string; drawn: { at: number } }[] }).__kxFights;
        return f.length >= 3 ? f : null;
      }, undefined, { timeout: 200_000, polling: 1000 })
      .then((h) => h.jsonValue());
    listener.kill();
    const latencies = (fights ?? []).map((f) => {
      const hit = hits.get(f.started);
      return `${f.target}: ${hit === undefined ? 'first hit not seen' : `${(f.drawn.at - hit).toFixed(0)} ms`}`;
    });
    console.log(
      [
        `renderer CPU, unchanged snapshots, ${WINDOW_MS / 1000} s: ${idle.cpu.toFixed(2)} % of a core (target <= 0.5 %); ${idle.split}`,
        `renderer CPU, raid rate, DPS with a detail open, ${WINDOW_MS / 1000} s: ${busy.cpu.toFixed(2)} % of a core (target <= 10 %); ${busy.split}` +
          ` [${s?.dps.current?.rows.length ?? 0} in the fight, ${s?.nearby.length ?? 0} in view, ${(s?.dps.history.length ?? 0) + 1} fights]`,
        `snapshot period at the page, idle: ${summary(idleStamps.periods)}`,
        `snapshot period at the page, raid: ${summary(busyStamps.periods)}`,
        `page's part (message in -> next frame), idle: ${summary(idleStamps.parts)}`,
        `page's part (message in -> next frame), raid: ${summary(busyStamps.parts)} (target <= 16 ms)`,
        `renderer CPU, raid rate, reduced motion, ${WINDOW_MS / 1000} s: ${still.cpu.toFixed(2)} % of a core; ${still.split}; ` +
          `page's part: ${summary(stillStamps.parts)}`,
        `fight's first hit at the pipe -> the fight first drawn (targets: median <= 120 ms, p95 <= 220 ms): ${latencies.join(', ')}`,
      ].join('\n'),
    );
  } finally {
    await browser?.close();
    await world.close();
  }
}, 900_000);
