// Screenshots of every screen, the first-run dialog, the update banner and
// the request for a new window (a reload the host gave no new code) in the
// three languages at the window's default and smallest sizes against the
// fake bridge, each passing the checks of screen-checks.ts. The pictures go
// to KX_SHOT_DIR for a person to look at.
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, it } from 'vitest';
import { demoPlayerDetail, demoSnapshot } from '../src/demo';
import { TEXTS, type Language } from '../src/texts';
import { freezeClock, launch, open, until, type Opened } from './browser';
import { defaultSettings, FakeBridge } from './fake-bridge';
import { checkScreen, SHOT_SIZES } from './screen-checks';

const PAGE_DIR = resolve(process.env.KX_PAGE_DIR ?? 'dist');
const SHOT_DIR = resolve(process.env.KX_SHOT_DIR ?? 'shots');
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

function check(page: Page, lang: Language, name: string): Promise<void> {
  return checkScreen(page, lang, SHOT_DIR, name);
}

// A page in `lang` at w×h on a frozen clock, loaded and subscribed.
async function loaded(lang: Language, w: number, h: number): Promise<Opened> {
  const o = await open(browser, { width: w, height: h, locale: lang });
  await freezeClock(o.page);
  // Counted before the page loads: it may subscribe before goto returns.
  const before = bridge.commands('assinar').length;
  await o.page.goto(bridge.url());
  await until('assinar', () => bridge.commands('assinar').length === before + 1);
  return o;
}

describe('screenshots', () => {
  for (const lang of ['pt-BR', 'en', 'es'] as const) {
    for (const [w, h] of SHOT_SIZES) {
      it(`${lang} at ${w}×${h}: a reload the host gives no new code asks for a new window`, async () => {
        bridge.settings = defaultSettings({ language: lang });
        const o = await loaded(lang, w, h);
        try {
          bridge.renew = false;
          await o.page.reload();
          await o.page.getByRole('alert').filter({ hasText: TEXTS[lang].app.reopenTitle }).waitFor();
          await check(o.page, lang, `${lang}-${w}x${h}-reaberta`);
        } finally {
          bridge.renew = true;
          await o.context.close();
        }
      });

      it(`${lang} at ${w}×${h}`, async () => {
        const t = TEXTS[lang];
        bridge.settings = defaultSettings({ language: lang, onboarded: false });
        bridge.handlers.verificar_atualizacao = () => ({
          ok: { version: '0.2.0', current: '0.1.0-beta.4', notes: 'Correções do minimapa.', date: null },
        });
        const o = await loaded(lang, w, h);
        try {
          // The host's game names come in the page's language.
          const snapshot = demoSnapshot(Date.now() / 1000, lang);
          bridge.handlers.detalhe_jogador = (call) => ({
            ok: demoPlayerDetail(snapshot, call.args.luta as number | null, call.args.ator as number, lang),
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
          await o.page.locator('table.radar-table').first().scrollIntoViewIfNeeded();
          await check(o.page, lang, `${tag}-mascotes-radar`);
          // A pet picked in the radar: the collection at its top, the pet in the list's view.
          await o.page.locator('table.radar-table .link-button').last().click();
          await o.page.locator('.pet-item.current').waitFor();
          await check(o.page, lang, `${tag}-mascotes-escolhido`);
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
