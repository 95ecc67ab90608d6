// The screens in chromium against a fake bridge: settings edits and their
// saves, overlay lines, the hotkey field, the DPS detail and the minimap.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { demoPlayerDetail, demoSnapshot } from '../src/demo';
import { EMPTY_SNAPSHOT, type Snapshot } from '../src/types';
import { freezeClock, until } from './browser';
import { defaultSettings } from './fake-bridge';
import { pageHarness } from './harness';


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
    await o.page.waitForFunction(async () => (await navigator.clipboard.readText()).startsWith('Guardião de Orvenna: 1. Aurelina'));
    const text = await o.page.evaluate(() => navigator.clipboard.readText());
    expect(text).toBe('Guardião de Orvenna: 1. Aurelina 12,4 mil/s (37%) · 2. Bravok 10,3 mil/s (31%) · 3. Cissa 7,1 mil/s (21%) · 4. Doran 3,8 mil/s (11%)');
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
