// Screenshots of every screen, the first-run dialog and the update banner in
// the three languages at the window's default and smallest sizes, each
// checked for leftovers: no "undefined", "NaN", "null", "[object", text key or
// Brazilian Portuguese table text on an English or Spanish screen, and a
// document that never scrolls. The pictures go to KX_SHOT_DIR for a person to
// look at.
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { demoPlayerDetail, demoSnapshot } from '../src/demo';
import { TEXTS, type Language } from '../src/texts';
import { freezeClock, launch, open, until } from './browser';
import { defaultSettings, FakeBridge } from './fake-bridge';

const PAGE_DIR = resolve(process.env.KX_PAGE_DIR ?? 'dist');
const SHOT_DIR = resolve(process.env.KX_SHOT_DIR ?? 'shots');
const SIZES = [
  [1280, 800],
  [960, 620],
] as const;
const SECTIONS = 'common|format|nav|status|titlebar|app|update|keys|overlayInfo|home|onboarding|overlays|settings|target|dps|players|pets|radar|minimap';
const TEXT_KEY = new RegExp(`\\b(${SECTIONS})\\.[a-z][A-Za-z]+\\b`);

function plainTexts(t: unknown, prefix = ''): Map<string, string> {
  const out = new Map<string, string>();
  for (const [k, v] of Object.entries(t as Record<string, unknown>)) {
    const path = prefix ? `${prefix}.${k}` : k;
    if (typeof v === 'string') out.set(path, v);
    else if (typeof v === 'object' && v !== null && !Array.isArray(v)) for (const [p, s] of plainTexts(v, path)) out.set(p, s);
  }
  return out;
}

// Portuguese table texts that the language has in other words.
function foreignLeftovers(lang: Language): string[] {
  if (lang === 'pt-BR') return [];
  const pt = plainTexts(TEXTS['pt-BR']);
  const other = plainTexts(TEXTS[lang]);
  return [...pt].filter(([path, text]) => text.length >= 6 && other.get(path) !== text && path !== 'locale').map(([, text]) => text);
}

let browser: Browser;
let bridge: FakeBridge;

beforeAll(async () => {
  browser = await launch();
  bridge = new FakeBridge(PAGE_DIR);
  await bridge.start();
  mkdirSync(SHOT_DIR, { recursive: true });
});

afterAll(async () => {
  await bridge?.stop();
  await browser?.close();
});

async function check(page: Page, lang: Language, name: string): Promise<void> {
  const text = await page.evaluate(() => document.body.innerText);
  for (const bad of ['undefined', 'NaN', 'null', '[object']) expect(text, `${name}: ${bad}`).not.toContain(bad);
  expect(text.match(TEXT_KEY)?.[0] ?? null, `${name}: text key`).toBeNull();
  const left = foreignLeftovers(lang).filter((pt) =>
    new RegExp(`(^|[^\\p{L}])${pt.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}([^\\p{L}]|$)`, 'u').test(text),
  );
  expect(left, `${name}: Portuguese text`).toEqual([]);
  const scroll = await page.evaluate(() => ({
    doc: document.documentElement.scrollHeight - window.innerHeight,
    docW: document.documentElement.scrollWidth - window.innerWidth,
  }));
  expect(scroll.doc, `${name}: document scrolls`).toBeLessThanOrEqual(0);
  expect(scroll.docW, `${name}: document scrolls sideways`).toBeLessThanOrEqual(0);
  await page.screenshot({ path: join(SHOT_DIR, `${name}.png`) });
}

describe('screenshots', () => {
  for (const lang of ['pt-BR', 'en', 'es'] as const) {
    for (const [w, h] of SIZES) {
      it(`${lang} at ${w}×${h}`, async () => {
        const t = TEXTS[lang];
        bridge.settings = defaultSettings({ language: lang, onboarded: false });
        bridge.handlers.verificar_atualizacao = () => ({
          ok: { version: '0.2.0', current: '0.1.0-beta.4', notes: 'Correções do minimapa.', date: null },
        });
        const o = await open(browser, { width: w, height: h, locale: lang });
        try {
          await freezeClock(o.page);
          await o.page.goto(bridge.url());
          const before = bridge.commands('assinar').length;
          await until('assinar', () => bridge.commands('assinar').length === before + 1);
          const snapshot = demoSnapshot(Date.now() / 1000);
          bridge.handlers.detalhe_jogador = (call) => ({
            ok: demoPlayerDetail(snapshot, call.args.luta as number | null, call.args.ator as number),
          });
          bridge.pushChannel(bridge.channelOf('assinar', 'canal'), snapshot);
          const tag = `${lang}-${w}x${h}`;
          const dialog = o.page.getByRole('dialog');
          await dialog.waitFor();
          await o.page.getByRole('status').filter({ hasText: t.status.inGame }).waitFor();
          await check(o.page, lang, `${tag}-dialog`);
          await dialog.getByRole('checkbox').check();
          await dialog.getByRole('button', { name: t.onboarding.next }).click();
          await dialog.getByRole('button', { name: t.onboarding.next }).click();
          await dialog.getByRole('button', { name: t.onboarding.start }).click();
          await o.page.clock.runFor(10_000);
          await o.page.getByText(t.update.available('0.2.0')).waitFor();
          await check(o.page, lang, `${tag}-banner`);
          await o.page.getByRole('button', { name: t.update.later }).click();
          for (const id of ['inicio', 'overlays', 'personagens', 'dps', 'mascotes', 'config'] as const) {
            await o.page.getByRole('navigation').getByRole('button', { name: t.nav[id], exact: true }).click();
            await o.page.locator(`[data-screen="${id}"]`).waitFor();
            await check(o.page, lang, `${tag}-${id}`);
          }
          await o.page.getByRole('navigation').getByRole('button', { name: t.nav.mascotes, exact: true }).click();
          await o.page.getByRole('tab', { name: t.pets.collection }).click();
          await check(o.page, lang, `${tag}-mascotes-colecao`);
          await o.page.getByRole('navigation').getByRole('button', { name: 'DPS', exact: true }).click();
          await o.page.locator('table.ranking .link-button').first().click();
          await o.page.locator('.player-detail').waitFor();
          await check(o.page, lang, `${tag}-dps-detalhe`);
        } finally {
          await o.context.close();
        }
      });
    }
  }
});
