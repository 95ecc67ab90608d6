// Benchmark: from the navigation to the page to the first drawn snapshot,
// against the fake bridge (it answers at once and pushes a snapshot as soon as
// the page subscribes) and against the real host (tessarwind-host following a
// collector that replays the raid scene, whose snapshots come on the pump's
// 200 ms period). Prints the median and 95th percentile of 30 loads each; the
// target is under 500 ms.
// Run: node node_modules/vitest/vitest.mjs run --config vitest.bench.config.ts
import { resolve } from 'node:path';
import { it } from 'vitest';
import { demoSnapshot } from '../src/demo';
import { launch, open, type Opened } from '../e2e/browser';
import { FakeBridge } from '../e2e/fake-bridge';
import { hostPaths, HostWorld } from '../e2e/host-world';
import { Wire } from '../e2e/wire';

const PAGE_DIR = resolve(process.env.KX_PAGE_DIR ?? 'dist');
const RUNS = 30;

function percentile(sorted: number[], p: number): number {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

// Loads the page RUNS (+3 warm-up) times, each from an address of its own (a
// launch code is good once); each time, the moment of the first frame drawn
// after the own character's name showed up in the status pill.
async function loads(o: Opened, address: () => string | Promise<string>, name: string): Promise<number[]> {
  const times: number[] = [];
  for (let i = 0; i < RUNS + 3; i++) {
    const url = await address();
    await o.page.goto('about:blank');
    await o.page.goto(url);
    const t = await o.page.evaluate(
      (want) =>
        new Promise<number>((done) => {
          const seen = () => document.querySelector('.status-name')?.textContent === want;
          const finish = () => requestAnimationFrame(() => done(performance.now()));
          if (seen()) return finish();
          new MutationObserver((_, obs) => {
            if (seen()) {
              obs.disconnect();
              finish();
            }
          }).observe(document.body, { subtree: true, childList: true, characterData: true });
        }),
      name,
    );
    if (i >= 3) times.push(t);
  }
  return times.sort((a, b) => a - b);
}

function report(what: string, times: number[]): void {
  console.log(
    `first drawn snapshot (${what}, ${RUNS} loads): median ${percentile(times, 50).toFixed(1)} ms, ` +
      `p95 ${percentile(times, 95).toFixed(1)} ms, max ${times[times.length - 1].toFixed(1)} ms (target < 500 ms)`,
  );
}

it('navigation to the first drawn snapshot, fake bridge', async () => {
  const bridge = new FakeBridge(PAGE_DIR);
  await bridge.start();
  const snapshot = demoSnapshot(Date.now() / 1000);
  bridge.handlers.assinar = (call, b) => {
    const ref = call.args.canal as string;
    setImmediate(() => b.pushChannel(Number(ref.split(':')[1]), snapshot));
    return { ok: null };
  };
  const browser = await launch();
  try {
    const o = await open(browser);
    report('fake bridge', await loads(o, () => bridge.url(), 'Aurelina'));
  } finally {
    await browser.close();
    await bridge.stop();
  }
}, 300_000);

const paths = hostPaths();

it.skipIf(typeof paths === 'string')('navigation to the first drawn snapshot, real host', async () => {
  if (typeof paths === 'string') return;
  const world = new HostWorld(paths);
  const browser = await launch();
  try {
    world.writeSettings({ onboarded: true, language: 'pt-BR' });
    const host = await world.host();
    world.collector('raid.pcapng');
    const o = await open(browser);
    const wire = new Wire(o.page);
    await o.page.goto(await host.address());
    const s = await wire.until('the own character', () => (wire.snapshot?.character ? wire.snapshot : null), 60_000);
    report('real host', await loads(o, host.address, s.character?.name ?? ''));
  } finally {
    await browser.close();
    await world.close();
  }
}, 300_000);
