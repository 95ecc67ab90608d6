// The page against the real backend: tessarwind-host follows a collector that
// replays the short raid scene at its recorded pace on a pipe of its own, with
// the fake overlay as its overlay. The reference for every screen is the last
// snapshot the page received (its WebSocket frames, as chromium saw them) and
// the generator's events and expectations of the scene.
import { mkdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import type { Browser, Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { formatCompact, formatDuration, formatInt, formatMetres, formatPercent } from '../src/format';
import { setCurrentLanguage, TEXTS, type Language } from '../src/texts';
import type { FightView, NearbyPlayer, Snapshot } from '../src/types';
import { chromiumMissing, launch, open, skipWhenMissing, type Opened } from './browser';
import { hostPaths, HostWorld, type HostPaths, type Proc } from './host-world';
import { checkScreen, SHOT_SIZES } from './screen-checks';
import { finishOnboarding, nav } from './steps';
import { Wire } from './wire';

const SHOT_DIR = resolve(process.env.KX_SHOT_DIR ?? 'shots-host');
const paths = hostPaths();
const missing = chromiumMissing() ?? (typeof paths === 'string' ? paths : null);

interface SceneFacts {
  world: string;
  map: string;
  own_name: string;
  pets_in_view: { npc: number; pet: number }[];
  fights: { target: string; pvp: boolean; players: number; complete: boolean }[];
}

function sceneFacts(p: HostPaths): SceneFacts {
  return (JSON.parse(readFileSync(join(p.sampleDir, 'raid-short.expected.json'), 'utf8')) as { scene: SceneFacts }).scene;
}

// The characters of the scene: "character entity=N name=X" lines of the events file.
function characterNames(p: HostPaths): Set<string> {
  const names = new Set<string>();
  for (const m of readFileSync(join(p.sampleDir, 'raid-short.events.txt'), 'utf8').matchAll(/ character entity=\d+ name=(.+?) self=/g))
    names.add(m[1]);
  return names;
}

async function texts(l: Locator): Promise<string[]> {
  return (await l.allInnerTexts()).map((s) => s.trim());
}

function escaped(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

function statValue(page: Page, label: string): Locator {
  return page
    .locator('.stat')
    .filter({ has: page.locator('.stat-label', { hasText: new RegExp(`^${escaped(label)}$`) }) })
    .locator('.stat-value');
}

// The independent order of the characters table: the own row, then the
// others by distance (a missing one first), equal keys in snapshot order; no
// table at all when no other player passes (the own row alone shows none).
function expectedPlayerOrder(nearby: NearbyPlayer[], keep: (p: NearbyPlayer) => boolean): string[] {
  const others = nearby
    .map((p, i) => ({ p, i }))
    .filter(({ p }) => p.side !== 'self' && keep(p))
    .sort((a, b) => (a.p.distance ?? -1) - (b.p.distance ?? -1) || a.i - b.i)
    .map(({ p }) => p.name);
  if (others.length === 0) return [];
  return [...nearby.filter((p) => p.side === 'self').map((p) => p.name), ...others];
}

// Answers the page's update check with a version, as an update server would;
// the host of a test build has none configured.
const OFFER_UPDATE = `(() => {
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function (data) {
    if (typeof data === 'string' && data.includes('"verificar_atualizacao"')) {
      const m = JSON.parse(data);
      const reply = JSON.stringify({ id: m.id, ok: { version: '0.2.0', current: '0.1.0-beta.4', notes: 'Correções do minimapa.', date: null } });
      queueMicrotask(() => this.dispatchEvent(new MessageEvent('message', { data: reply })));
      return;
    }
    return send.call(this, data);
  };
})();`;

describe.skipIf(skipWhenMissing(missing))('the page on the real backend, following the raid scene', () => {
  const p = paths as HostPaths;
  let world: HostWorld;
  let browser: Browser;
  let host: Awaited<ReturnType<HostWorld['host']>>;
  let collector: Proc;
  let o: Opened;
  let wire: Wire;
  let page: Page;
  const pt = TEXTS['pt-BR'];

  beforeAll(async () => {
    mkdirSync(SHOT_DIR, { recursive: true });
    world = new HostWorld(p);
    browser = await launch();
    host = await world.host();
    o = await open(browser, { locale: 'pt-BR' });
    page = o.page;
    wire = new Wire(page);
  });

  afterAll(async () => {
    await browser?.close();
    await world?.close();
  });

  it('loads the settings, saves the browser language at once, and the first-run dialog saves once', async () => {
    await page.goto(await host.address());
    // A first start: no language yet, so the page saves the browser's at once.
    const loaded = (await wire.answered('carregar_configuracoes')).ok as { settings: { language: unknown; onboarded: boolean } };
    expect(loaded.settings.language).toBeNull();
    expect(loaded.settings.onboarded).toBe(false);
    await wire.answered('salvar_configuracoes');
    expect((wire.commands('salvar_configuracoes')[0].args.settings as { language: string }).language).toBe('pt-BR');
    await wire.until('assinar', () => wire.commands('assinar').length === 1);
    expect(world.settingsFile()?.language).toBe('pt-BR');

    await finishOnboarding(page, pt);
    await wire.until('the dialog\'s save', () => wire.commands('salvar_configuracoes').length === 2);
    await wire.answered('salvar_configuracoes');
    expect(world.settingsFile()?.onboarded).toBe(true);
    // Snapshots flow before any capture: the pill says the capture is stopped.
    await page.getByRole('status').filter({ hasText: pt.status.stopped }).waitFor();
  });

  // (How often snapshots come is the raid-rate benchmark's figure.)
  it('follows the capture: snapshots keep coming, the pill names the own character', async () => {
    const facts = sceneFacts(p);
    collector = world.collector();
    const s = await wire.until('a capturing snapshot with the own character', () =>
      wire.snapshot?.capture.state === 'capturando' && wire.snapshot.character ? wire.snapshot : null,
    );
    expect(s.character?.name).toBe(facts.own_name);
    await page.getByRole('status').filter({ hasText: pt.status.inGame }).locator('.status-name', { hasText: facts.own_name }).waitFor();
    await wire.moreSnapshots(10);
  });

  it('switches the language at once, and the host\'s texts follow', async () => {
    await nav(page, pt, 'config');
    const saves = wire.commands('salvar_configuracoes').length;
    await page.getByRole('tab', { name: 'English', exact: true }).click();
    await page.getByRole('navigation').getByRole('button', { name: TEXTS.en.nav.inicio, exact: true }).waitFor();
    await page.getByRole('heading', { name: TEXTS.en.settings.title }).waitFor();
    await wire.until('the save', () => wire.commands('salvar_configuracoes').length === saves + 1);
    expect((wire.commands('salvar_configuracoes').at(-1)?.args.settings as { language: string }).language).toBe('en');
    await wire.answered('salvar_configuracoes');
    // A snapshot built after the save carries the host's English texts.
    await wire.moreSnapshots(2);
    expect(wire.snapshot?.character?.class).toBe('Sorcerer');
    await page.getByRole('tab', { name: 'Português', exact: true }).click();
    await page.getByRole('navigation').getByRole('button', { name: pt.nav.inicio, exact: true }).waitFor();
    await wire.until('the save', () => wire.commands('salvar_configuracoes').length === saves + 2);
    await wire.answered('salvar_configuracoes');
    await wire.moreSnapshots(2);
    expect(wire.snapshot?.character?.class).toBe('Mago');
  });

  it('Overlays: a switch reaches the overlay, its lines come back without a save, posicao_padrao reaches it', async () => {
    await nav(page, pt, 'overlays');
    const saves = () => wire.commands('salvar_configuracoes').length;
    const before = saves();
    await page.getByRole('switch', { name: pt.home.show('DPS') }).click();
    await wire.until('the save', () => saves() === before + 1);
    await wire.until('the overlay\'s painel line', () =>
      world.overlayLines().some((l) => l.cmd === 'painel' && l.painel === 'dps' && l.ligado === true),
    );

    // The overlay's shortcut shows the characters panel: the switch follows, nothing is saved.
    world.overlayDo('hotkey personagens');
    const chars = page.getByRole('switch', { name: pt.home.show(pt.overlayInfo.personagens.label) });
    await expect.poll(() => chars.getAttribute('aria-checked'), { timeout: 60_000 }).toBe('true');
    await wire.moreSnapshots(3); // longer than the page's 250 ms save delay
    expect(saves()).toBe(before + 1);

    world.overlayDo('emit {"evento":"atalho_indisponivel","atalho":"Ctrl+Shift+K","motivo":"em_uso"}');
    await page.locator('.overlay-card').nth(1).getByText(pt.keys.taken).waitFor();

    await page.locator('.overlay-card').nth(1).getByRole('button', { name: pt.overlays.resetPosition }).click();
    await wire.until('posicao_padrao at the overlay', () =>
      world.overlayLines().some((l) => l.cmd === 'posicao_padrao' && l.painel === 'mascotes'),
    );
  });

  it('DPS: a player\'s skills and sequence load for the boss fight, and refresh while it runs', async () => {
    const BOSS = 'Arauto do Crepúsculo';
    const running = () => {
      const c = wire.snapshot?.dps.current;
      return c && c.target.name === BOSS && c.rows.length >= 5 ? c : null;
    };
    const kept = () => wire.snapshot?.dps.history.find((f) => f.target.name === BOSS) ?? null;
    const detail = page.locator('.player-detail');
    const dps = statValue(page, 'DPS');
    // The replay keeps its pace while the page is driven: on a slow machine
    // the fight may end before (or while) its live detail is checked. Then the
    // detail of that fight is checked from the history, by its number.
    const fromHistory = async (fight: FightView) => {
      const top = fight.rows[0];
      await page.locator('.fight-entry').filter({ has: page.locator('strong', { hasText: BOSS }) }).first().click();
      await page.locator('table.ranking').getByRole('button', { name: top.name, exact: true }).click();
      await detail.getByRole('heading', { name: top.name }).waitFor();
      await detail.locator('table.skills tbody tr').first().waitFor();
      await detail.locator('.cast-strip > *').first().waitFor();
      await wire.until('the detail of the kept boss fight', () =>
        wire.commands('detalhe_jogador').some((c) => c.args.ator === top.actor && c.args.luta === fight.id),
      );
      expect(await detail.getByText(pt.dps.inProgress).count()).toBe(0);
    };
    const seen = await wire.until('the boss fight with its raid', () => running() ?? kept(), 60_000);
    await nav(page, pt, 'dps');
    try {
      if (!running()) throw new Error('the boss fight ended before its detail was opened');
      const top = seen.rows[0];
      await page.locator('table.ranking').getByRole('button', { name: top.name, exact: true }).click();
      await detail.getByRole('heading', { name: top.name }).waitFor();
      await detail.locator('table.skills tbody tr').first().waitFor();
      await detail.locator('.cast-strip > *').first().waitFor();
      const first = await dps.innerText();
      const asked = () => wire.commands('detalhe_jogador').filter((c) => c.args.ator === top.actor && c.args.luta === null).length;
      await wire.until('three detail requests', () => asked() >= 3, 60_000);
      await expect.poll(() => dps.innerText(), { timeout: 60_000 }).not.toBe(first);
      expect(await detail.getByText(pt.dps.inProgress).count()).toBe(1);
    } catch (e) {
      const fight = kept();
      if (!fight) throw e;
      await fromHistory(fight);
    }
    await detail.getByRole('button', { name: pt.dps.ranking }).click();
  });

  it('the scene ends: the fights of the scene are in the history, every ranking name is a character', async () => {
    expect(await collector.exitCode(90_000)).toBe(0);
    await wire.until('the lost link', () => wire.snapshot?.capture.connected === false);
    const facts = sceneFacts(p);
    const s = wire.snapshot as Snapshot;
    // The complete fights, newest first; the last one still runs.
    const complete = facts.fights.filter((f) => f.complete).map((f) => f.target).reverse();
    const history = s.dps.history.map((f) => f.target.name);
    expect(history.slice(0, 2)).toEqual(complete.slice(0, 2));
    expect(complete.slice(0, history.length)).toEqual(history);
    expect(s.dps.current?.target.name).toBe(facts.fights.at(-1)?.target);
    // The running fight's monster is well down by its own hit-point messages.
    const running = s.dps.current?.target;
    expect(running?.hp).not.toBeNull();
    expect(running?.maxHp).toBeGreaterThan(0);
    expect((running?.hp ?? 0) / (running?.maxHp ?? 1)).toBeLessThan(0.75);
    const boss = s.dps.history[0];
    expect(boss.rows.length).toBe(facts.fights.find((f) => f.target === boss.target.name)?.players);
    const names = characterNames(p);
    for (const f of [s.dps.current as FightView, ...s.dps.history])
      for (const r of f.rows) expect(names.has(r.name) || /^#\d+$/.test(r.name), r.name).toBe(true);
  });

  it('DPS: fights and rankings in the snapshot\'s order with formatted figures', async () => {
    setCurrentLanguage('pt-BR');
    const s = wire.snapshot as Snapshot;
    await nav(page, pt, 'dps');
    const fights = [s.dps.current as FightView, ...s.dps.history];
    const entries = page.locator('.fight-entry');
    await expect.poll(() => texts(entries.locator('strong'))).toEqual(fights.map((f) => f.target.name));
    expect(await entries.nth(0).getByText(pt.dps.now, { exact: true }).count()).toBe(1);
    for (let i = 0; i < fights.length; i++) {
      const f = fights[i];
      await entries.nth(i).click();
      const rows = page.locator('table.ranking tbody tr');
      await expect.poll(() => texts(rows.locator('.link-button'))).toEqual(f.rows.map((r) => r.name));
      const cells = await rows.evaluateAll((trs) => trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.innerText.trim())));
      expect(cells).toEqual(
        f.rows.map((r, k) => [
          String(k + 1).padStart(2, '0'),
          r.name,
          formatInt(r.dps),
          formatCompact(r.damage),
          formatPercent(f.total > 0 ? r.damage / f.total : 0),
        ]),
      );
      expect(await statValue(page, pt.dps.totalDamage).innerText()).toBe(formatCompact(f.total));
      expect(await statValue(page, pt.dps.participants).innerText()).toBe(String(f.rows.length).padStart(2, '0'));
      expect(await page.locator('.stat', { hasText: pt.dps.totalDamage }).locator('.stat-hint').innerText()).toBe(
        pt.dps.inTime(formatDuration(f.duration)),
      );
    }
  });

  it('Characters: own row first, counts, faction filters and the search', async () => {
    const s = wire.snapshot as Snapshot;
    await nav(page, pt, 'personagens');
    const others = s.nearby.filter((n) => n.side !== 'self');
    expect(others.length).toBeGreaterThan(3);
    expect(await statValue(page, pt.players.inView).innerText()).toBe(String(others.length).padStart(2, '0'));
    const allies = others.filter((n) => n.side === 'ally').length;
    const enemies = others.filter((n) => n.side === 'enemy').length;
    expect(await statValue(page, pt.players.allies).innerText()).toBe(String(allies).padStart(2, '0'));
    expect(await statValue(page, pt.players.enemies).innerText()).toBe(String(enemies).padStart(2, '0'));
    const distances = others.map((n) => n.distance).filter((d): d is number => d !== null);
    expect(await statValue(page, pt.players.closest).innerText()).toBe(formatMetres(Math.min(...distances)));
    const names = page.locator('table.data tbody .player-name');
    expect(await texts(names)).toEqual(expectedPlayerOrder(s.nearby, () => true));
    expect(await page.locator('table.data tbody tr').first().getAttribute('class')).toContain('self');
    const self = s.nearby.find((n) => n.side === 'self') as NearbyPlayer;
    const ownCells = await page.locator('table.data tbody tr').first().locator('td').allInnerTexts();
    expect(ownCells.slice(1).map((c) => c.trim())).toEqual([
      self.class,
      String(self.level),
      formatInt(self.combatPower),
      formatInt(self.itemPoints),
      formatMetres(self.distance),
    ]);

    const faction = page.getByRole('tablist', { name: pt.players.faction });
    await faction.getByRole('tab', { name: new RegExp(`^${pt.players.allies}`) }).click();
    expect(await texts(names)).toEqual(expectedPlayerOrder(s.nearby, (n) => n.side === 'ally'));
    await faction.getByRole('tab', { name: new RegExp(`^${pt.players.enemies}`) }).click();
    expect(await texts(names)).toEqual(expectedPlayerOrder(s.nearby, (n) => n.side === 'enemy'));
    expect(await page.getByText(pt.players.noneFiltered).count()).toBe(enemies === 0 ? 1 : 0);
    await faction.getByRole('tab', { name: new RegExp(`^${pt.players.all}`) }).click();
    const probe = others[others.length - 1].name.slice(1, 4);
    await page.getByRole('searchbox', { name: pt.players.search }).fill(`  ${probe.toUpperCase()} `);
    await expect
      .poll(() => texts(names))
      .toEqual(expectedPlayerOrder(s.nearby, (n) => n.name.toLowerCase().includes(probe.toLowerCase())));
  });

  it('Pets: radar, minimap points in the square, zoom, the tiles through the host, the collection', async () => {
    const s = wire.snapshot as Snapshot;
    const facts = sceneFacts(p);
    const radar = s.pets.radar;
    await nav(page, pt, 'mascotes');
    expect(s.pets.ready).toBe(true);
    expect(radar.map).toBe(facts.map);
    await page.getByRole('heading', { name: `${facts.map} · ${radar.region}` }).waitFor();
    expect(await statValue(page, pt.radar.petsHere).innerText()).toBe(String(radar.pets));
    expect(await statValue(page, pt.radar.soulsLeft).innerText()).toBe(formatInt(radar.soulsLeft));
    expect(await statValue(page, pt.radar.inView).innerText()).toBe(String(radar.near.length));
    expect(await statValue(page, pt.pets.session).innerText()).toBe(`+${s.pets.session.souls}`);
    // Every monster the scene leaves in view with a pending pet is near.
    for (const pv of facts.pets_in_view) expect(radar.near.some((n) => n.npc === pv.npc && n.petId === pv.pet)).toBe(true);
    const nearTable = page.locator('.card', { hasText: pt.radar.near }).locator('table.radar-table tbody tr');
    expect(await nearTable.count()).toBe(radar.near.length);
    for (let i = 0; i < radar.near.length; i++) {
      expect(await nearTable.nth(i).locator('td').first().innerText()).toContain(radar.near[i].monster);
    }

    // Minimap: the groups' points that fall in the square (8 px margin) at the
    // default 4 m per pixel, around the character.
    const m = radar.minimap;
    expect(m).not.toBeNull();
    if (!m) return;
    expect(m.world).toBe(facts.world);
    const all = m.groups.flatMap((g) => g.points);
    const c =
      m.me && m.me[0] !== null && m.me[1] !== null
        ? [m.me[0], m.me[1]]
        : [all.reduce((a, q) => a + (q[0] ?? 0), 0) / all.length, all.reduce((a, q) => a + (q[1] ?? 0), 0) / all.length];
    const scale = m.sizeM / 4;
    const inside = all
      .filter((q) => q[0] !== null && q[1] !== null)
      .map((q) => [240 + ((q[0] as number) - c[0]) * scale, 240 + ((q[1] as number) - c[1]) * scale])
      .filter(([x, y]) => x >= -8 && x <= 488 && y >= -8 && y <= 488);
    expect(inside.length).toBeGreaterThan(0);
    const map = page.getByRole('img', { name: pt.minimap.label(m.map) });
    const drawn = await map
      .locator('.spawn-point')
      .evaluateAll((els) => els.map((e) => [Number(e.getAttribute('cx')), Number(e.getAttribute('cy'))]));
    const key = (q: number[]) => `${q[0].toFixed(1)},${q[1].toFixed(1)}`;
    expect(drawn.map(key).sort()).toEqual(inside.map(key).sort());
    await map.getByText('↔ 1,9 km').waitFor();
    // The base tiles around the character came from the host's icon path.
    const tiles = new Map<string, number>();
    o.page.on('response', (r) => {
      if (r.url().includes('/icone/mapas/')) tiles.set(r.url(), r.status());
    });
    await page.getByRole('button', { name: pt.minimap.zoomIn }).click();
    await map.getByText('↔ 960 m').waitFor();
    await wire.until('detail tiles', () => [...tiles.keys()].some((u) => u.includes(`/icone/mapas/${m.world}/4/`)));
    const shown = await map.locator('image').evaluateAll((els) => els.map((e) => e.getAttribute('href')));
    expect(shown.some((h) => h?.startsWith(`/icone/mapas/${m.world}/3/`))).toBe(true);
    for (const href of shown) {
      const r = await page.request.get(host.origin + href);
      expect(r.status(), href as string).toBe(200);
      expect(r.headers()['content-type']).toBe('image/webp');
    }
    for (const [url, status] of tiles) expect(status, url).toBe(200);
    for (let i = 0; i < 4; i++) await page.getByRole('button', { name: pt.minimap.zoomOut }).click();
    await map.getByText('↔ 7,7 km').waitFor();

    await page.getByRole('tab', { name: pt.pets.collection }).click();
    const catalog = (JSON.parse(readFileSync(join(process.env.KX_MODEL_DATA_DIR ?? '', 'mascotes.json'), 'utf8')) as {
      mascotes: { id: number; tipo: string }[];
    }).mascotes;
    const counted = catalog.filter((x) => x.tipo !== 'Especial');
    const obtained = counted.filter((x) => s.pets.collection.some((e) => e.id === x.id && e.level >= 1)).length;
    expect(await statValue(page, pt.pets.collection).innerText()).toBe(`${obtained}/${counted.length}`);
    const pending = catalog.filter((x) => (s.pets.collection.find((e) => e.id === x.id)?.level ?? 0) < 3).length;
    expect(await statValue(page, pt.pets.pending).innerText()).toBe(String(pending));
    expect(await page.locator('.pet-list button').count()).toBe(pending);
  });

  it('screenshots of every screen, the dialog and the banner in three languages at two sizes', async () => {
    await o.context.close();
    for (const lang of ['pt-BR', 'en', 'es'] as const) {
      const t = TEXTS[lang];
      const shot = await open(browser, { locale: lang, width: SHOT_SIZES[0][0], height: SHOT_SIZES[0][1] });
      try {
        const w = new Wire(shot.page);
        await shot.page.addInitScript(OFFER_UPDATE);
        await shot.page.clock.install();
        await shot.page.goto(await host.address());
        await w.until('assinar', () => w.commands('assinar').length === 1);
        const current = (await w.answered('carregar_configuracoes')).ok as { settings: { language: Language } };
        await nav(shot.page, TEXTS[current.settings.language], 'config');
        await shot.page.getByRole('tab', { name: { 'pt-BR': 'Português', en: 'English', es: 'Español' }[lang], exact: true }).click();
        if (current.settings.language !== lang) {
          await w.until('the language saved', () => w.commands('salvar_configuracoes').length === 1);
          await w.answered('salvar_configuracoes');
          await w.moreSnapshots(2);
        }
        await nav(shot.page, t, 'inicio');
        await shot.page.clock.fastForward(10_000);
        await shot.page.getByText(t.update.available('0.2.0')).waitFor();
        for (const [wd, ht] of SHOT_SIZES) {
          await shot.page.setViewportSize({ width: wd, height: ht });
          await checkScreen(shot.page, lang, SHOT_DIR, `${lang}-${wd}x${ht}-banner`);
        }
        await shot.page.getByRole('button', { name: t.update.later }).click();
        for (const [wd, ht] of SHOT_SIZES) {
          await shot.page.setViewportSize({ width: wd, height: ht });
          const tag = `${lang}-${wd}x${ht}`;
          for (const id of ['inicio', 'overlays', 'personagens', 'dps', 'mascotes', 'config'] as const) {
            await nav(shot.page, t, id);
            await checkScreen(shot.page, lang, SHOT_DIR, `${tag}-${id}`);
          }
          await nav(shot.page, t, 'mascotes');
          await shot.page.getByRole('tab', { name: t.pets.collection }).click();
          await shot.page.locator('.pet-detail').waitFor();
          await checkScreen(shot.page, lang, SHOT_DIR, `${tag}-mascotes-colecao`);
          await nav(shot.page, t, 'dps');
          await shot.page.locator('table.ranking .link-button').first().click();
          await shot.page.locator('.player-detail table.skills tbody tr').first().waitFor();
          await checkScreen(shot.page, lang, SHOT_DIR, `${tag}-dps-detalhe`);
          await nav(shot.page, t, 'config');
          await shot.page.getByRole('button', { name: t.settings.reviewWelcome }).click();
          await shot.page.getByRole('dialog').waitFor();
          await checkScreen(shot.page, lang, SHOT_DIR, `${tag}-dialog`);
          await finishOnboarding(shot.page, t);
        }
        expect(shot.console.filter((l) => l.startsWith('pageerror') || l.startsWith('error'))).toEqual([]);
        for (const url of shot.requests) expect(url.startsWith(host.origin + '/'), url).toBe(true);
        if (lang === 'es') {
          // "Reiniciar combate" closes the fight that still runs into the history.
          const before = w.snapshot as Snapshot;
          const running = before.dps.current as FightView;
          await nav(shot.page, t, 'dps');
          await shot.page.getByRole('button', { name: t.dps.reset }).click();
          const after = await w.until('the fight in the history', () =>
            w.snapshot && w.snapshot.dps.current === null && w.snapshot.dps.history.length === Math.min(20, before.dps.history.length + 1)
              ? w.snapshot
              : null,
          );
          expect(after.dps.history[0].target.name).toBe(running.target.name);
          expect(after.dps.history[0].rows.map((r) => r.name)).toEqual(running.rows.map((r) => r.name));
          await expect.poll(() => shot.page.locator('.fight-entry').count()).toBe(after.dps.history.length);
          expect(await shot.page.locator('.fight-entry').getByText(t.dps.now, { exact: true }).count()).toBe(0);
          expect(await shot.page.getByRole('button', { name: t.dps.reset }).isDisabled()).toBe(true);
        }
      } finally {
        await shot.context.close();
      }
    }
  });
});
