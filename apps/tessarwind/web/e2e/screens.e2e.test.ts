// The screens in chromium against a fake bridge: settings edits and their
// saves, overlay lines, the hotkey field, the DPS detail, the minimap, where a
// new screen opens, layout details and the texts of English and Spanish.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { demoPlayerDetail, demoSnapshot } from '../src/demo';
import { SCREENS } from '../src/root/screens';
import { TEXTS } from '../src/texts';
import { EMPTY_SNAPSHOT, type Snapshot } from '../src/types';
import { freezeClock, until } from './browser';
import { defaultSettings } from './fake-bridge';
import { pageHarness } from './harness';
import { portugueseOn, SHOT_SIZES } from './screen-checks';
import { finishOnboarding, nav } from './steps';


const env = pageHarness();

async function start(opts: { clock?: boolean; snapshot?: Snapshot } = {}): Promise<Page> {
  const o = await env.page();
  if (opts.clock) await freezeClock(o.page);
  await o.page.goto(env.bridge.url());
  await until('assinar', () => env.bridge.commands('assinar').length === 1);
  if (opts.snapshot) env.bridge.pushChannel(env.bridge.channelOf('assinar', 'canal'), opts.snapshot);
  return o.page;
}

async function screen(page: Page, name: string): Promise<void> {
  await page.getByRole('navigation').getByRole('button', { name, exact: true }).click();
}

describe('settings edits', () => {
  it('five edits 100 ms apart send one save, 250 ms after the last, and clear the unavailable shortcuts', async () => {
    const page = await start({ clock: true });
    await screen(page, 'Overlays');
    env.bridge.emit('overlay', { evento: 'atalho_indisponivel', atalho: 'Ctrl+Shift+D', motivo: 'em_uso' });
    await page.getByText('Outro programa já usa esta combinação').waitFor();
    const dps = page.getByRole('switch', { name: 'Mostrar DPS' });
    for (let i = 0; i < 5; i++) {
      await dps.click();
      await page.clock.runFor(100);
    }
    expect(await dps.getAttribute('aria-checked')).toBe('true');
    await page.clock.runFor(149);
    expect(env.bridge.commands('salvar_configuracoes').length).toBe(0);
    await page.clock.runFor(1);
    await until('save', () => env.bridge.commands('salvar_configuracoes').length === 1);
    const saved = env.bridge.commands('salvar_configuracoes')[0].args.settings as ReturnType<typeof defaultSettings>;
    expect((saved.overlays as { id: string; enabled: boolean }[]).find((o) => o.id === 'dps')?.enabled).toBe(true);
    expect(saved.preset).toBe('personalizado');
    await page.getByText('Outro programa já usa esta combinação').waitFor({ state: 'detached' });
    await page.clock.runFor(5_000);
    await page.getByRole('button', { name: 'Minimizar' }).click();
    await until('minimize', () => env.bridge.windowOps().includes('minimize'));
    expect(env.bridge.commands('salvar_configuracoes').length).toBe(1);
  });

  it('a "painel" line moves the switch without a save and keeps the preset; a bad one changes nothing', async () => {
    env.bridge.settings = defaultSettings({ preset: 'solo' });
    const page = await start({ clock: true });
    await screen(page, 'Overlays');
    const dps = page.getByRole('switch', { name: 'Mostrar DPS' });
    expect(await dps.getAttribute('aria-checked')).toBe('false');
    env.bridge.emit('overlay', { evento: 'painel', painel: 'dps', ligado: 'sim', travado: true });
    env.bridge.emit('overlay', { evento: 'painel', painel: 'dps', ligado: true, travado: false });
    await page.waitForFunction(() =>
      document.querySelector('[aria-label="Mostrar DPS"]')?.getAttribute('aria-checked') === 'true',
    );
    expect(await page.getByRole('tab', { name: 'Solo' }).getAttribute('aria-selected')).toBe('true');
    await page.clock.runFor(2_000);
    // The next edit saves the line's change with it, and only booleans.
    await page.getByRole('switch', { name: 'Travar Mascotes' }).click();
    await page.clock.runFor(250);
    await until('save', () => env.bridge.commands('salvar_configuracoes').length === 1);
    const overlays = (env.bridge.commands('salvar_configuracoes')[0].args.settings as { overlays: Record<string, unknown>[] }).overlays;
    expect(overlays.map((o) => [o.id, o.enabled, o.locked])).toEqual([
      ['personagens', false, false],
      ['mascotes', false, true],
      ['dps', true, false],
    ]);
  });

  it('a preset turns panels on and off; lock-all locks every panel', async () => {
    const page = await start({ clock: true });
    await screen(page, 'Overlays');
    await page.getByRole('tab', { name: 'PvP' }).click();
    expect(await page.getByRole('switch', { name: 'Mostrar Personagens' }).getAttribute('aria-checked')).toBe('true');
    expect(await page.getByRole('switch', { name: 'Mostrar DPS' }).getAttribute('aria-checked')).toBe('false');
    await page.getByRole('switch', { name: 'Travar Mascotes' }).click();
    await page.getByRole('switch', { name: 'Travar DPS' }).click();
    await page.getByText('Painéis destravados').waitFor();
    await page.getByRole('switch', { name: 'Travar todos', exact: true }).click();
    await page.getByText('Todos travados').waitFor();
    await page.clock.runFor(250);
    await until('save', () => env.bridge.commands('salvar_configuracoes').length === 1);
    const s = env.bridge.commands('salvar_configuracoes')[0].args.settings as { preset: string; overlays: { locked: boolean; enabled: boolean }[] };
    expect(s.preset).toBe('pvp');
    expect(s.overlays.map((o) => [o.enabled, o.locked])).toEqual([
      [true, true],
      [false, true],
      [false, true],
    ]);
  });
});

describe('hotkey field', () => {
  it('records Ctrl/Alt shortcuts by key position, ignores the rest, flags duplicates', async () => {
    const page = await start();
    await screen(page, 'Configurações');
    const reset = page.getByRole('button', { name: 'Ctrl+Shift+R' });
    await reset.click();
    const listening = page.getByRole('button', { name: 'Ctrl ou Alt + tecla…' });
    await listening.waitFor();
    await page.keyboard.press('Shift+K');
    await page.keyboard.press('Control+Enter');
    await page.keyboard.press('Control+Numpad7');
    await listening.waitFor();
    await page.keyboard.press('Control+Escape');
    await page.getByRole('button', { name: 'Ctrl+Shift+R' }).waitFor();
    await page.getByRole('button', { name: 'Ctrl+Shift+R' }).click();
    await page.keyboard.press('Control+Shift+KeyM');
    await page.getByText('Já usado por outro atalho').first().waitFor();
    expect(await page.getByText('Já usado por outro atalho').count()).toBe(2);
    await page.getByRole('button', { name: 'Ctrl+Shift+M' }).first().click();
    await page.keyboard.press('Alt+F12');
    await page.getByRole('button', { name: 'Alt+F12' }).waitFor();
    expect(await page.getByText('Já usado por outro atalho').count()).toBe(0);
    await until('save', () =>
      env.bridge.commands('salvar_configuracoes').some((c) => {
        const prefs = (c.args.settings as { prefs: { resetHotkey: string; markerHotkey: string } }).prefs;
        return prefs.resetHotkey === 'Alt+F12' && prefs.markerHotkey === 'Ctrl+Shift+M';
      }),
    );
  });

  it('one field records at a time, and leaving the screen ends it', async () => {
    const page = await start();
    await screen(page, 'Configurações');
    await page.getByRole('button', { name: 'Ctrl+Shift+R' }).click();
    await page.getByRole('button', { name: 'Ctrl+Shift+M' }).click();
    expect(await page.getByRole('button', { name: 'Ctrl ou Alt + tecla…' }).count()).toBe(1);
    expect(await page.getByRole('button', { name: 'Ctrl+Shift+R' }).count()).toBe(1);
    await screen(page, 'Início');
    await page.keyboard.press('Control+KeyQ');
    await screen(page, 'Configurações');
    await page.getByRole('button', { name: 'Ctrl+Shift+M' }).waitFor();
    expect(await page.getByRole('button', { name: 'Ctrl+Q' }).count()).toBe(0);
  });
});

describe('DPS', () => {
  it('keeps the answer for the fight shown, not a late one for the live fight that ended', async () => {
    const live = demoSnapshot(1_750_000_000);
    const page = await start({ snapshot: live });
    let release: (() => void) | null = null;
    env.bridge.handlers.detalhe_jogador = (call) => {
      const luta = call.args.luta as number | null;
      const d = demoPlayerDetail(live, null, call.args.ator as number);
      if (luta === null) {
        return new Promise((r) => {
          release = () => r({ ok: { ...d, name: 'resposta atrasada' } });
        });
      }
      return { ok: { ...d, name: 'luta encerrada' } };
    };
    await screen(page, 'DPS');
    await page.getByRole('button', { name: 'Aurelina' }).click();
    await until('live request', () => release !== null);
    const ended = { ...live, dps: { current: null, history: [{ ...live.dps.current!, id: 77, started: 1_749_999_700 }, ...live.dps.history] } };
    env.bridge.pushChannel(env.bridge.channelOf('assinar', 'canal'), ended);
    await page.getByRole('heading', { name: 'luta encerrada' }).waitFor();
    (release as unknown as () => void)();
    await until('late answer sent', () => env.bridge.commands('detalhe_jogador').length >= 2);
    await page.getByRole('button', { name: 'Minimizar' }).click();
    await until('minimize', () => env.bridge.windowOps().includes('minimize'));
    expect(await page.getByRole('heading', { name: 'resposta atrasada' }).count()).toBe(0);
    expect(env.bridge.commands('detalhe_jogador').map((c) => c.args.luta)).toContain(77);
  });

  it('resets the fight and copies the ranking for the chat', async () => {
    const s = demoSnapshot(1_750_000_000);
    const o = await env.page();
    await o.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: env.bridge.origin });
    await o.page.goto(env.bridge.url());
    await until('assinar', () => env.bridge.commands('assinar').length === 1);
    env.bridge.pushChannel(env.bridge.channelOf('assinar', 'canal'), s);
    await screen(o.page, 'DPS');
    await o.page.getByRole('button', { name: 'Copiar para o chat' }).click();
    await o.page.waitForFunction(async () => (await navigator.clipboard.readText()).startsWith('Lorde Espectral: 1. Aurelina'));
    const text = await o.page.evaluate(() => navigator.clipboard.readText());
    expect(text).toBe('Lorde Espectral: 1. Aurelina 12,4 mil/s (37%) · 2. Bravok 10,3 mil/s (31%) · 3. Cissa 7,1 mil/s (21%) · 4. Doran 3,8 mil/s (11%)');
    await o.page.getByRole('button', { name: 'Zerar luta' }).click();
    await until('zerar_luta', () => env.bridge.commands('zerar_luta').length === 1);
  });
});

describe('minimap', () => {
  it('draws the groups\' points in the square, zooms, and asks the host for tiles', async () => {
    const s = demoSnapshot(1_750_000_000);
    const m = s.pets.radar.minimap!;
    const withTiles: Snapshot = {
      ...s,
      pets: { ...s.pets, radar: { ...s.pets.radar, minimap: { ...m, world: 'pelora', tiles: { '3': [0, 0, 7, 7], '4': [0, 0, 15, 15] } } } },
    };
    const o = await env.page();
    await o.page.goto(env.bridge.url());
    await until('assinar', () => env.bridge.commands('assinar').length === 1);
    env.bridge.pushChannel(env.bridge.channelOf('assinar', 'canal'), withTiles);
    await screen(o.page, 'Mascotes');
    const map = o.page.getByRole('img', { name: `Minimapa de ${m.map}` });
    await map.waitFor();
    const points = m.groups.reduce((n, g) => n + g.points.length, 0);
    expect(await map.locator('.spawn-point').count()).toBe(points);
    expect(await map.locator('.mob-marker').count()).toBe(m.mobs.length);
    await map.getByText('↔ 1,9 km').waitFor();
    await o.page.getByRole('button', { name: 'Aproximar' }).click();
    await map.getByText('↔ 960 m').waitFor();
    await until('detail tiles', () => o.requests.some((u) => u.includes('/icone/mapas/pelora/4/')));
    expect(o.requests.some((u) => u.includes('/icone/mapas/pelora/3/'))).toBe(true);
    for (let i = 0; i < 4; i++) await o.page.getByRole('button', { name: 'Afastar' }).click();
    await map.getByText('↔ 7,7 km').waitFor();
    expect(await o.page.getByText('Fora do app, o minimapa mostra só os pontos').count()).toBe(0);
  });
});

describe('home', () => {
  it('starts and stops the capture, the pill following the snapshot', async () => {
    const page = await start({ snapshot: { ...EMPTY_SNAPSHOT } });
    await page.getByRole('status').filter({ hasText: 'Captura parada' }).waitFor();
    env.bridge.handlers.iniciar_captura = () => ({ err: 'a permissão de administrador foi negada' });
    await page.getByRole('button', { name: 'Iniciar captura' }).click();
    await page.getByRole('alert').filter({ hasText: 'a permissão de administrador foi negada' }).waitFor();
    env.bridge.pushChannel(env.bridge.channelOf('assinar', 'canal'), demoSnapshot(1_750_000_000));
    await page.getByRole('button', { name: 'Parar captura' }).click();
    await until('parar_captura', () => env.bridge.commands('parar_captura').length === 1);
  });
});

describe('screen changes', () => {
  const content = (page: Page) => page.locator('main.content');
  const scrollTop = (page: Page) => content(page).evaluate((el) => el.scrollTop);
  const scrollDown = (page: Page) => content(page).evaluate((el) => (el.scrollTop = el.scrollHeight));

  it('a new screen opens at its top, wherever the last one was scrolled to', async () => {
    const o = await env.page({ width: 960, height: 620 });
    await o.page.goto(env.bridge.url());
    await until('assinar', () => env.bridge.commands('assinar').length === 1);
    env.bridge.pushChannel(env.bridge.channelOf('assinar', 'canal'), demoSnapshot(1_750_000_000));
    await o.page.getByRole('status').filter({ hasText: 'Em jogo' }).waitFor();
    const moves = [
      ['Configurações', 'config', 'Início', 'inicio'],
      ['Início', 'inicio', 'Mascotes', 'mascotes'],
      ['Mascotes', 'mascotes', 'Overlays', 'overlays'],
      ['Overlays', 'overlays', 'DPS', 'dps'],
    ] as const;
    for (const [from, fromId, to, toId] of moves) {
      await screen(o.page, from);
      await o.page.locator(`[data-screen="${fromId}"]`).waitFor();
      expect(await scrollDown(o.page), `${from} scrolls`).toBeGreaterThan(0);
      await screen(o.page, to);
      await o.page.locator(`[data-screen="${toId}"]`).waitFor();
      expect(await scrollTop(o.page), `${from} → ${to}`).toBe(0);
    }
  });

  it('a pet picked in the radar opens the collection at its top with the pet in view; each view opens at its top', async () => {
    const s = demoSnapshot(1_750_000_000);
    const o = await env.page({ width: 960, height: 620 });
    await o.page.goto(env.bridge.url());
    await until('assinar', () => env.bridge.commands('assinar').length === 1);
    const channel = env.bridge.channelOf('assinar', 'canal');
    env.bridge.pushChannel(channel, s);
    await screen(o.page, 'Mascotes');
    // The radar names a pet out of the collection list's first view.
    await o.page.getByRole('tab', { name: 'Coleção' }).click();
    const items = o.page.locator('.pet-item');
    expect(await items.count()).toBeGreaterThanOrEqual(6);
    const last = items.nth(4);
    const lastId = Number(await last.getAttribute('data-pet'));
    const lastName = await last.locator('strong').first().innerText();
    expect(await last.evaluate((el) => el.getBoundingClientRect().top >= el.parentElement!.getBoundingClientRect().bottom)).toBe(true);
    await o.page.getByRole('tab', { name: 'Radar do local' }).click();
    const radar = s.pets.radar;
    env.bridge.pushChannel(channel, {
      ...s,
      pets: { ...s.pets, radar: { ...radar, here: radar.here.map((e, i) => (i === radar.here.length - 1 ? { ...e, petId: lastId, pet: lastName } : e)) } },
    });
    const link = o.page.locator('table.radar-table .link-button', { hasText: lastName }).last();
    await link.scrollIntoViewIfNeeded();
    expect(await scrollTop(o.page)).toBeGreaterThan(0);
    await link.click();
    const entry = o.page.locator(`.pet-item[data-pet="${lastId}"]`);
    expect(await entry.getAttribute('aria-pressed')).toBe('true');
    expect(await scrollTop(o.page)).toBe(0);
    const boxes = await entry.evaluate((el) =>
      [el, el.parentElement!, el.closest('main')!].map((b) => [b.getBoundingClientRect().top, b.getBoundingClientRect().bottom]),
    );
    const [[top, bottom], ...around] = boxes;
    for (const [t, b] of around) expect(top >= t - 1 && bottom <= b + 1, `the picked pet in view: ${JSON.stringify(boxes)}`).toBe(true);
    // Switching the view by hand opens it at its top too.
    await scrollDown(o.page);
    await o.page.getByRole('tab', { name: 'Radar do local' }).click();
    expect(await scrollTop(o.page)).toBe(0);
  });
});

describe('layout', () => {
  const cases = (['pt-BR', 'en', 'es'] as const).flatMap((lang) => SHOT_SIZES.map(([w, h]) => [lang, w, h] as const));

  it.each(cases)('%s at %i×%i: settings rows, slider tracks, the view switch and the radar columns', async (lang, w, h) => {
    const t = TEXTS[lang];
    env.bridge.settings = defaultSettings({ language: lang });
    const o = await env.page({ width: w, height: h, locale: lang });
    await o.page.goto(env.bridge.url());
    await until('assinar', () => env.bridge.commands('assinar').length === 1);
    env.bridge.pushChannel(env.bridge.channelOf('assinar', 'canal'), demoSnapshot(1_750_000_000, lang));
    const go = (id: keyof typeof t.nav & string) =>
      o.page.getByRole('navigation').getByRole('button', { name: t.nav[id] as string, exact: true }).click();

    // Settings: no separator above a card's first row; the language row is only its text.
    await go('config');
    const firstRows = await o.page.locator('[data-screen="config"] .card').evaluateAll((cards) =>
      cards
        .map((c) => c.querySelector('.setting-row'))
        .filter((r): r is Element => r !== null)
        .map((r) => getComputedStyle(r).borderTopWidth),
    );
    expect(firstRows.length).toBeGreaterThan(0);
    expect(firstRows.every((b) => b === '0px'), `first rows' borders ${firstRows}`).toBe(true);
    const language = o.page.locator('[data-screen="config"] .card').filter({ has: o.page.getByRole('tablist', { name: t.settings.language }) });
    expect(await language.locator('.setting-row .setting-text').innerText()).toBe(t.settings.languageText);

    // Overlays: the slider tracks start at one distance from their card's left edge.
    await go('overlays');
    const offsets = await o.page.locator('.overlay-card').evaluateAll((cards) =>
      cards.flatMap((c) => [...c.querySelectorAll('input[type="range"]')].map((i) => i.getBoundingClientRect().left - c.getBoundingClientRect().left)),
    );
    expect(offsets.length).toBe(6);
    for (const x of offsets) expect(Math.abs(x - offsets[0]), `track offsets ${offsets}`).toBeLessThan(0.5);

    // Pets: the view switch is as wide as its options.
    await go('mascotes');
    const spare = await o.page.locator('[data-screen="mascotes"] > .segmented').evaluate((seg) => {
      const tabs = [...seg.querySelectorAll('button')];
      return seg.getBoundingClientRect().width - (tabs[tabs.length - 1].getBoundingClientRect().right - tabs[0].getBoundingClientRect().left);
    });
    expect(spare).toBeLessThan(12);

    // Radar tables: the columns' shares, and a cut cell ends in an ellipsis with its whole text in its title.
    const tables = await o.page.locator('table.radar-table').evaluateAll((list) =>
      list.map((table) => {
        const width = table.getBoundingClientRect().width;
        const shares = [...table.querySelectorAll('thead th')].map((th) => th.getBoundingClientRect().width / width);
        const cut = [...table.querySelectorAll('th, td, td .link-button')]
          .filter((el) => el.scrollWidth > el.clientWidth + 1 && el.querySelector('.link-button') === null)
          .map((el) => {
            const style = getComputedStyle(el);
            const title = (el as HTMLElement).title.split('\n')[0];
            return { text: el.textContent, title, ellipsis: style.textOverflow === 'ellipsis' && style.overflow === 'hidden' };
          });
        return { shares, cut };
      }),
    );
    expect(tables.length).toBeGreaterThan(0);
    for (const { shares, cut } of tables) {
      shares.forEach((s, i) => expect(Math.abs(s - [0.34, 0.29, 0.07, 0.1, 0.1, 0.1][i]), `column ${i}: ${shares}`).toBeLessThan(0.01));
      for (const c of cut) expect(c, 'a cut cell').toEqual({ text: c.text, title: c.text, ellipsis: true });
    }
  });
});

describe('languages', () => {
  it.each(['en', 'es'] as const)('the demo in %s shows no Portuguese on any screen, nor after a switch of language', async (lang) => {
    const t = TEXTS[lang];
    const o = await env.page({ locale: lang });
    await o.page.goto(env.bridge.url(null));
    await finishOnboarding(o.page, t);
    const visit = async (tt: typeof t, l: 'en' | 'es') => {
      for (const id of SCREENS) {
        await nav(o.page, tt, id);
        if (id === 'mascotes') {
          await o.page.getByRole('tab', { name: tt.pets.collection }).click();
          expect(portugueseOn(await o.page.evaluate(() => document.body.innerText), l), `${l} ${id} collection`).toEqual([]);
          await o.page.getByRole('tab', { name: tt.pets.radar }).click();
        }
        expect(portugueseOn(await o.page.evaluate(() => document.body.innerText), l), `${l} ${id}`).toEqual([]);
      }
    };
    await visit(t, lang);
    const other = lang === 'en' ? 'es' : 'en';
    await o.page.getByRole('tab', { name: other === 'en' ? 'English' : 'Español' }).click();
    await visit(TEXTS[other], other);
  });

  it.each(['en', 'es'] as const)('in %s the link\'s own notices are in that language', async (lang) => {
    const t = TEXTS[lang];
    env.bridge.settings = defaultSettings({ language: lang });
    const o = await env.page({ locale: lang });
    await o.page.goto(env.bridge.url());
    await until('assinar', () => env.bridge.commands('assinar').length === 1);
    env.bridge.drop(4000);
    const alert = o.page.getByRole('alert');
    await alert.filter({ hasText: t.app.backendError(t.app.replaced) }).waitFor();
    expect(portugueseOn(await alert.innerText(), lang)).toEqual([]);
    await o.page.getByRole('button', { name: t.home.startCapture }).click();
    await alert.filter({ hasText: t.app.lost }).waitFor();
    expect(portugueseOn(await alert.innerText(), lang)).toEqual([]);
  });
});
