// Benchmark: the page on the real host at a busy raid's rate. traffic-gen
// makes a raid capture (20 players fighting, about 1,000 game messages a
// second); the collector replays it at its pace to tessarwind-host, and the
// page, in headless chromium, shows the DPS screen with a player's detail open.
// Printed: the renderer's processor time (SystemInfo.getProcessInfo) with
// unchanged snapshots (no capture) and over 60 s at the raid rate, the
// snapshot period as the page receives it, and the page's part: from a
// snapshot message's arrival to the end of the first frame after it is
// handled; then the raid again with reduced motion (no transitions). Targets:
// idle <= 0.5 % of a core, raid <= 10 %, page's part <= 16 ms.
//
// The idle figure is the page as it runs in the window: without the stamp
// script. The stamps ask for an animation frame after every message (five a
// second), a frame the page itself never asks for when a snapshot repeats the
// last one (its link drops a repeated text before parsing it); those frames
// alone cost about half a percent of a core. So the idle part measures four
// kinds in turn: the page with and without the stamps, and, for reference,
// a script that only subscribes to the snapshots (in place of the page's) with
// and without them.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, CDPSession, Page } from 'playwright-core';
import { it } from 'vitest';
import { launch, open } from '../e2e/browser';
import { hostPaths, HostWorld } from '../e2e/host-world';
import { Wire } from '../e2e/wire';

const WINDOW_MS = 60_000;
const IDLE_ROUNDS = 3;
const IDLE_WINDOW_MS = 20_000;
const TRACE_MS = 15_000;
const SHORT_RAIDS = 5;
const SNAPSHOT_PERIOD_MS = 200;
const SHORT_RAID_S = 40;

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

// In place of the page's script: a script that only subscribes to the
// snapshots and does nothing with them, in the page's own document (a
// document of another origin may not reach the loopback host). With the stamp
// script it shows what the stamps cost on their own.
const EMPTY_SCRIPT = `const code = /^#code=([0-9a-f]{64})$/.exec(location.hash)[1];
const ws = new WebSocket('ws://' + location.host + '/ws');
ws.onopen = () => ws.send(JSON.stringify({ code }));
ws.onmessage = (e) => {
  if (typeof e.data === 'string' && e.data.startsWith('{"ready"')) {
    ws.send(JSON.stringify({ id: 1, cmd: 'assinar', args: { canal: '__CHANNEL__:1' } }));
  }
};`;

function percentile(sorted: number[], p: number): number {
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
}

function summary(values: number[]): string {
  const s = [...values].sort((a, b) => a - b);
  return `median ${percentile(s, 50).toFixed(1)} ms, p95 ${percentile(s, 95).toFixed(1)} ms, max ${s[s.length - 1].toFixed(1)} ms (${s.length})`;
}

// Processor time (seconds) of each renderer process by its id.
async function rendererCpu(cdp: CDPSession): Promise<Map<number, number>> {
  const info = (await cdp.send('SystemInfo.getProcessInfo')) as { processInfo: { type: string; id: number; cpuTime: number }[] };
  return new Map(info.processInfo.filter((p) => p.type === 'renderer').map((p) => [p.id, p.cpuTime]));
}

// What the renderers that lived through the window used in it (a page
// closed or opened in between neither adds nor removes a process's total).
function cpuBetween(c0: Map<number, number>, c1: Map<number, number>): number {
  let sum = 0;
  for (const [id, t] of c1) if (c0.has(id)) sum += t - (c0.get(id) as number);
  return sum;
}

// The page's main-thread split (Performance.getMetrics: seconds, and how many
// style recalculations and layouts ran).
const SPLIT = ['ScriptDuration', 'RecalcStyleDuration', 'LayoutDuration', 'TaskDuration', 'RecalcStyleCount', 'LayoutCount'] as const;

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
    `style ${pct('RecalcStyleDuration').toFixed(1)} %, layout ${pct('LayoutDuration').toFixed(1)} %; ` +
    `${(m1.RecalcStyleCount ?? 0) - (m0.RecalcStyleCount ?? 0)} style recalculations, ${(m1.LayoutCount ?? 0) - (m0.LayoutCount ?? 0)} layouts`;
  return { cpu: (cpuBetween(c0, c1) * 1000 * 100) / wall, split };
}

interface TraceEvent {
  name: string;
  ph: string;
  pid: number;
  tid: number;
  ts: number;
  dur?: number;
  args?: { name?: string };
}

// What a long task of the page's main thread was made of (nested kinds count
// within their parents too).
const TASK_PARTS = new Set([
  'EventDispatch', 'TimerFire', 'FireAnimationFrame', 'FunctionCall', 'RunMicrotasks', 'UpdateLayoutTree', 'Layout',
  'PrePaint', 'Paint', 'Layerize', 'MajorGC', 'MinorGC', 'v8.compile', 'ParseHTML', 'HitTest',
]);

// The page's main-thread tasks over a window, from a trace: how many, how many
// took 8 and 16 ms or more, and the five longest with what they were made of.
async function longTasks(browser: Browser, ms: number): Promise<string> {
  await browser.startTracing(undefined, { categories: ['toplevel', 'devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8'] });
  await new Promise((r) => setTimeout(r, ms));
  const events = (JSON.parse((await browser.stopTracing()).toString('utf8')) as { traceEvents: TraceEvent[] }).traceEvents;
  const mains = new Set(
    events.filter((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`),
  );
  const onMain = events.filter((e) => e.ph === 'X' && e.dur !== undefined && mains.has(`${e.pid}:${e.tid}`));
  const tasks = onMain.filter((e) => e.name === 'RunTask').sort((a, b) => (b.dur as number) - (a.dur as number));
  const at = (us: number) => tasks.filter((e) => (e.dur as number) >= us).length;
  const longest = tasks.slice(0, 5).map((task) => {
    const parts = new Map<string, number>();
    for (const e of onMain) {
      if (!TASK_PARTS.has(e.name) || e.pid !== task.pid || e.tid !== task.tid) continue;
      if (e.ts < task.ts || e.ts + (e.dur as number) > task.ts + (task.dur as number)) continue;
      parts.set(e.name, (parts.get(e.name) ?? 0) + (e.dur as number));
    }
    const top = [...parts].sort((a, b) => b[1] - a[1]).slice(0, 4).map(([n, d]) => `${n} ${(d / 1000).toFixed(1)}`);
    return `${((task.dur as number) / 1000).toFixed(1)} ms (${top.join(', ')})`;
  });
  return `${tasks.length} tasks in ${ms / 1000} s, ${at(8_000)} of 8 ms or more, ${at(16_000)} of 16 ms or more; longest: ${longest.join('; ')}`;
}

async function stamps(page: Page): Promise<{ parts: number[]; periods: number[] }> {
  return page.evaluate(() => {
    const w = window as unknown as { __kxParts: number[]; __kxPeriods: number[] };
    const out = { parts: w.__kxParts.splice(0), periods: w.__kxPeriods.splice(0) };
    return out;
  });
}

// A second reader of the collector's pipe that stamps (wall clock) each hit's
// arrival by its capture time. It connects as soon as the collector's pipe
// exists (a reader started before that fails at once and is started again).
function hitStamps(pipeListen: string, world: HostWorld): { hits: Map<number, number>; stop: () => void } {
  const hits = new Map<number, number>();
  const end = Date.now() + 30_000;
  let stopped = false;
  let child: ChildProcess | null = null;
  const start = () => {
    if (stopped) return;
    const c = spawn(pipeListen, ['--pipe', world.pipe], { env: world.env, stdio: ['ignore', 'pipe', 'ignore'] });
    child = c;
    let rest = '';
    c.stdout.on('data', (b: Buffer) => {
      const now = Date.now();
      const lines = (rest + b.toString('utf8')).split('\n');
      rest = lines.pop() ?? '';
      for (const l of lines) {
        if (!l.includes('"kind":"hit"')) continue;
        const t = (JSON.parse(l) as { t: number }).t;
        if (!hits.has(t)) hits.set(t, now);
      }
    });
    c.on('exit', (code) => {
      if (code !== 0 && !stopped && Date.now() < end) setTimeout(start, 20);
    });
  };
  start();
  return {
    hits,
    stop: () => {
      stopped = true;
      child?.kill();
    },
  };
}

interface FightSeen {
  started: number;
  target: string;
  drawn: { at: number };
}

// Waits until the stamp script has paired `n` fights.
async function fightsSeen(page: Page, n: number, ms: number): Promise<FightSeen[]> {
  const h = await page.waitForFunction(
    (count) => {
      const f = (window as unknown as { __kxFights: FightSeen[] }).__kxFights;
      return f.length >= count ? f : null;
    },
    n,
    { timeout: ms, polling: 250 },
  );
  return (await h.jsonValue()) as FightSeen[];
}

// Each fight's first hit at the pipe to the frame that first drew it.
function firstHitWaits(fights: FightSeen[], hits: Map<number, number>, waits: number[]): string[] {
  return fights.map((f) => {
    const hit = hits.get(f.started);
    if (hit !== undefined) waits.push(f.drawn.at - hit);
    return `${f.target}: ${hit === undefined ? 'first hit not seen' : `${(f.drawn.at - hit).toFixed(0)} ms`}`;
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
    const cdp = await browser.newBrowserCDPSession();

    // Idle: no capture, every snapshot the same text. Each kind of page in
    // its own context (the host serves one page at a time), the kinds taken
    // in turn over several rounds, so that a change in the machine's load
    // falls on all of them; each kind is measured for 60 s in all.
    const idleKinds = ['page, stamped', 'page, no stamps', 'empty page, stamped', 'empty page, no stamps'] as const;
    const idleCpu = new Map<string, number[]>(idleKinds.map((k) => [k, []]));
    const idleSplit = new Map<string, string>();
    let idleStamps = { parts: [] as number[], periods: [] as number[] };
    for (let round = 0; round < IDLE_ROUNDS; round++) {
      for (const kind of idleKinds) {
        const q = await open(browser);
        try {
          const stamped = kind.endsWith(', stamped');
          if (stamped) await q.page.addInitScript(STAMP);
          if (kind.startsWith('empty page')) {
            await q.context.route(/\/assets\/[^/]*\.js$/, (r) => r.fulfill({ contentType: 'text/javascript', body: EMPTY_SCRIPT }));
          }
          const qCdp = await q.context.newCDPSession(q.page);
          await qCdp.send('Performance.enable');
          const qWire = new Wire(q.page);
          await q.page.goto(await host.address());
          await qWire.moreSnapshots(5);
          await new Promise((r) => setTimeout(r, 3_000));
          if (stamped) await stamps(q.page);
          const m = await cpuOver(cdp, qCdp, IDLE_WINDOW_MS);
          idleCpu.get(kind)?.push(m.cpu);
          idleSplit.set(kind, m.split);
          if (kind === 'page, stamped') {
            const st = await stamps(q.page);
            idleStamps = { parts: idleStamps.parts.concat(st.parts), periods: idleStamps.periods.concat(st.periods) };
          }
        } finally {
          await q.context.close();
        }
      }
    }

    const o = await open(browser);
    const pageCdp = await o.context.newCDPSession(o.page);
    await pageCdp.send('Performance.enable');
    await o.page.addInitScript(STAMP);
    const wire = new Wire(o.page);
    await o.page.goto(await host.address());
    await wire.moreSnapshots(5);

    // The raid: the DPS screen with the top player's detail open. A second
    // reader of the pipe stamps each hit's arrival (wall clock, by its capture time).
    const collector = world.collector(capture);
    const pipeHits = hitStamps(pipeListen, world);
    await wire.until('the collector\'s link', () => wire.snapshot?.capture.connected === true, 60_000);
    await o.page.evaluate(() => (window as unknown as { __kxFollowFights: () => void }).__kxFollowFights());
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
    const busyTasks = await longTasks(browser, TRACE_MS);
    const s = wire.snapshot;
    // The same with "Reduzir animações" on: the bars' transitions off.
    await o.page.getByRole('navigation').getByRole('button', { name: 'Configurações', exact: true }).click();
    await o.page.getByRole('switch', { name: 'Reduzir animações' }).click();
    await openDetail();
    await stamps(o.page);
    const still = await cpuOver(cdp, pageCdp, WINDOW_MS);
    const stillStamps = await stamps(o.page);
    // The boss fight reaches the history when the scene's last fight starts.
    const fights = await fightsSeen(o.page, 3, 200_000);
    pipeHits.stop();
    const waits: number[] = [];
    const latencies = firstHitWaits(fights, pipeHits.hits, waits);
    await collector.stop();
    await o.context.close();

    // More first hits: a short raid at the same rate (four fights in 40 s),
    // replayed to a host of its own each time (a replay starts the capture's
    // clock again), the page in a context of its own. The scene's fights
    // start a whole number of snapshot periods apart, so within one replay
    // they meet the snapshot pump at about the same point of its period; each
    // replay starts after a random part of a period, or the benchmark's own
    // steps (started just after a snapshot) would set that point every time.
    const short = join(world.root, 'short-raid.pcapng');
    const genShort = spawnSync(trafficGen, ['--table', table, '--seed', '11', '--scene', 'raid', '--players', '20', '--rate', '1000',
      '--seconds', String(SHORT_RAID_S), '--out', short], { encoding: 'utf8' });
    if (genShort.status !== 0) throw new Error(`traffic-gen: ${genShort.stderr}`);
    for (let i = 0; i < SHORT_RAIDS; i++) {
      const w = new HostWorld(paths);
      let q: Awaited<ReturnType<typeof open>> | undefined;
      let replayHits: ReturnType<typeof hitStamps> | undefined;
      try {
        w.writeSettings({ onboarded: true, language: 'pt-BR' });
        const h = await w.host();
        q = await open(browser);
        await q.page.addInitScript(STAMP);
        const qWire = new Wire(q.page);
        await q.page.goto(await h.address());
        await qWire.moreSnapshots(2);
        await q.page.evaluate(() => (window as unknown as { __kxFollowFights: () => void }).__kxFollowFights());
        await new Promise((r) => setTimeout(r, Math.random() * SNAPSHOT_PERIOD_MS));
        w.collector(short);
        replayHits = hitStamps(pipeListen, w);
        latencies.push(...firstHitWaits(await fightsSeen(q.page, 3, 120_000), replayHits.hits, waits));
      } finally {
        replayHits?.stop();
        await q?.context.close();
        await w.close();
      }
    }
    console.log(
      [
        ...idleKinds.map((k) => {
          const v = idleCpu.get(k) ?? [];
          return `renderer CPU, unchanged snapshots, ${k}, ${IDLE_ROUNDS} x ${IDLE_WINDOW_MS / 1000} s: ` +
            `${v.map((x) => x.toFixed(2)).join(' / ')} % of a core, mean ${(v.reduce((a, x) => a + x, 0) / v.length).toFixed(2)} % ` +
            `${k === 'page, no stamps' ? '(target <= 0.5 %)' : '(reference)'}; last round's ${idleSplit.get(k)}`;
        }),
        `renderer CPU, raid rate, DPS with a detail open, ${WINDOW_MS / 1000} s: ${busy.cpu.toFixed(2)} % of a core (target <= 10 %); ${busy.split}` +
          ` [${s?.dps.current?.rows.length ?? 0} in the fight, ${s?.nearby.length ?? 0} in view, ${(s?.dps.history.length ?? 0) + 1} fights]`,
        `snapshot period at the page, idle: ${summary(idleStamps.periods)}`,
        `snapshot period at the page, raid: ${summary(busyStamps.periods)}`,
        `page's part (message in -> next frame), idle: ${summary(idleStamps.parts)}`,
        `page's part (message in -> next frame), raid: ${summary(busyStamps.parts)} (target <= 16 ms)`,
        `the page's main thread at the raid rate, DPS with a detail open: ${busyTasks}`,
        `renderer CPU, raid rate, reduced motion, ${WINDOW_MS / 1000} s: ${still.cpu.toFixed(2)} % of a core; ${still.split}; ` +
          `page's part: ${summary(stillStamps.parts)}`,
        `fight's first hit at the pipe -> the fight first drawn (targets: median <= 120 ms, p95 <= 220 ms): ` +
          `${waits.length > 0 ? summary(waits) : 'none seen'}; ${latencies.join(', ')}`,
      ].join('\n'),
    );
  } finally {
    await browser?.close();
    await world.close();
  }
}, 1_200_000);
