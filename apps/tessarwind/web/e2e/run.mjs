// Runs the browser tests, or reports them skipped (exit 77) when Debian's
// chromium is not installed (in CI, CI=true, that fails instead: CI installs
// every program the tests start). "--host" runs the tests against the real
// backend (vitest.host.config.ts) instead of the fake bridge's.
import { existsSync } from 'node:fs';
import { spawnSync } from 'node:child_process';

const chromium = process.env.KX_CHROMIUM || '/usr/bin/chromium';
if (!existsSync(chromium)) {
  const ci = process.env.CI === 'true';
  console.log(`${ci ? 'FAIL' : 'skipped'}: ${chromium} not found (Debian package chromium)`);
  process.exit(ci ? 1 : 77);
}
const args = process.argv.slice(2);
const host = args[0] === '--host';
const r = spawnSync(
  process.execPath,
  ['node_modules/vitest/vitest.mjs', 'run', '--config', host ? 'vitest.host.config.ts' : 'vitest.e2e.config.ts', ...args.slice(host ? 1 : 0)],
  { stdio: 'inherit' },
);
process.exit(r.status ?? 1);
