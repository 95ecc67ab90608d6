// Benchmark: from the navigation to the page to the first drawn snapshot,
// against the fake bridge (it answers at once and pushes a snapshot as soon as
// the page subscribes). Prints the median and 95th percentile of 30 loads;
// the target is under 500 ms.
// Run: node node_modules/vitest/vitest.mjs run --config vitest.bench.config.ts
import { resolve } from 'node:path';
import { it } from 'vitest';
import { demoSnapshot } from '../src/demo';
import { launch, open } from '../e2e/browser';
import { FakeBridge } from '../e2e/fake-bridge';

const PAGE_DIR = resolve(process.env.KX_PAGE_DIR ?? 'dist');
const RUNS = 30;

function percentile(sorted: number[], p: number): number {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

it('navigation to the first drawn snapshot', async () => {
  const bridge = new FakeBridge(PAGE_DIR);
  await bridge.start();
  const snapshot = demoSnapshot(Date.now() / 1000);
  bridge.handlers.assinar = (call, b) => {
    const ref = call.args.canal as string;
    setImmediate(() => b.pushChannel(Number(ref.split(':')[1]), snapshot));
    return { ok: null };
  };
  const browser = await launch();
  const times: number[] = [];
  try {
    const o = await open(browser);
    for (let i = 0; i < RUNS + 3; i++) {
      await o.page.goto('about:blank');
      await o.page.goto(bridge.url());
      // The time of the first frame drawn after the character's name showed up.
      const t = await o.page.evaluate(
        () =>
          new Promise<number>((done) => {
            const seen = () => document.querySelector('.status-name')?.textContent === 'Aurelina';
            const finish = () => requestAnimationFrame(() => done(performance.now()));
            if (seen()) return finish();
            new MutationObserver((_, obs) => {
              if (seen()) {
                obs.disconnect();
                finish();
              }
            }).observe(document.body, { subtree: true, childList: true, characterData: true });
          }),
      );
      if (i >= 3) times.push(t);
    }
  } finally {
    await browser.close();
    await bridge.stop();
  }
  times.sort((a, b) => a - b);
  console.log(
    `first drawn snapshot (fake bridge, ${RUNS} loads): median ${percentile(times, 50).toFixed(1)} ms, ` +
      `p95 ${percentile(times, 95).toFixed(1)} ms, max ${times[times.length - 1].toFixed(1)} ms (target < 500 ms)`,
  );
}, 300_000);
