import { afterEach, describe, expect, it } from 'vitest';
import { EMPTY_SNAPSHOT, type FightView, type NearbyPlayer, type TargetView } from '../src/types';
import { setCurrentLanguage, TEXTS } from '../src/texts';
import {
  chatText,
  groupDps,
  homeFight,
  occurrenceKeys,
  shownFight,
  targetBadge,
  targetDetails,
  targetLabel,
  targetLife,
} from '../src/screens/fight';
import { playerCounts, shownPlayers } from '../src/screens/players';
import { duplicatesOf, hotkeyWarning, recordKey, type KeyPress } from '../src/screens/hotkey';
import {
  formatMinimapDistance,
  inSquare,
  minimapCentre,
  minimapScale,
  minimapTiles,
  mobColor,
  toScreen,
  visibleTiles,
  ZOOM_FACTORS,
} from '../src/screens/minimap';
import { coverageText } from '../src/screens/home';
import { radarChance } from '../src/screens/pets';
import { versionLine } from '../src/screens/settings';

const pt = TEXTS['pt-BR'];
afterEach(() => setCurrentLanguage('pt-BR'));

function target(t: Partial<TargetView> = {}): TargetView {
  return { name: null, summon: false, templateId: null, maxHp: null, hp: null, role: null, level: null, rank: null, dungeon: null, furyS: null, source: null, ...t };
}

function fight(t: Partial<TargetView> = {}, over: Partial<FightView> = {}): FightView {
  return { id: null, started: null, duration: 60, target: target(t), pvp: false, total: 0, rows: [], ...over };
}

describe('fight labels', () => {
  it.each([
    [{ summon: true, name: 'Bravok' }, 'Invocação de Bravok'],
    [{ summon: true }, 'Invocação de jogador'],
    [{ name: 'Lobo' }, 'Lobo'],
    [{ maxHp: 10 }, 'Monstro'],
    [{}, 'Alvo desconhecido'],
  ])('label of %j', (t, want) => {
    expect(targetLabel(fight(t), pt)).toBe(want);
  });

  it.each([
    [{ role: 'monstro', rank: 'Normal' }, false, null],
    [{ role: 'monstro', rank: 'Elite' }, false, { text: 'Elite', tone: 'none' }],
    [{ role: 'monstro' }, false, null],
    [{ role: 'chefe' }, false, { text: 'Chefe', tone: 'warn' }],
    [{ role: 'nomeado' }, false, { text: 'Nomeado', tone: 'primary' }],
    [{ role: 'chefe' }, true, { text: 'PvP', tone: 'bad' }],
    [{}, false, null],
  ] as const)('badge of %j (pvp %s)', (t, pvp, want) => {
    expect(targetBadge(fight(t, { pvp }), pt)).toEqual(want);
  });

  it('shows the life only with hp and a maximum, and the details by role', () => {
    expect(targetLife(fight({ hp: null, maxHp: 10 }))).toBeNull();
    expect(targetLife(fight({ hp: 5, maxHp: 0 }))).toBeNull();
    expect(targetLife(fight({ hp: 20, maxHp: 10 }))).toEqual({ hp: 20, max: 10, percent: 100, dead: false });
    expect(targetLife(fight({ hp: 0, maxHp: 10 }))?.dead).toBe(true);
    const boss = fight({ role: 'chefe', level: [40, 42], rank: 'Herói', dungeon: 'Orvenna', maxHp: 986_000, furyS: 300 });
    expect(targetDetails(boss, false, pt)).toBe('Nv. 40–42 · Herói · Orvenna · 986 mil de HP · fúria em 5 min 00 s');
    expect(targetDetails(boss, true, pt)).toBe('Nv. 40–42 · Herói · Orvenna');
    const mob = fight({ role: 'monstro', level: [11, 11], rank: 'Elite', maxHp: 1000, hp: 10 });
    expect(targetDetails(mob, false, pt)).toBe('Nv. 11');
  });

  it('sums the rows dps, and writes the chat line', () => {
    const f = fight(
      { role: 'chefe', name: 'X' },
      {
        total: 27_500,
        rows: [
          { actor: 1, name: 'Ana', isSelf: true, damage: 12_375, dps: 12_400 },
          { actor: 2, name: 'Bo', isSelf: false, damage: 9_075, dps: 9_100 },
          { actor: 3, name: 'Cy', isSelf: false, damage: 6_050, dps: null },
        ],
      },
    );
    expect(groupDps(f)).toBe(21_500);
    expect(chatText(f, pt)).toBe('X: 1. Ana 12,4 mil/s (45%) · 2. Bo 9,1 mil/s (33%) · 3. Cy —/s (22%)');
  });

  it('shows the selected fight, falling back to the current, then the newest', () => {
    const cur = fight({}, { id: null });
    const h = [fight({}, { id: 9 }), fight({}, { id: 8 })];
    expect(shownFight(cur, h, 8)).toBe(h[1]);
    expect(shownFight(cur, h, 3)).toBe(cur);
    expect(shownFight(null, h, 3)).toBe(h[0]);
    expect(shownFight(null, [], null)).toBeNull();
    expect(homeFight({ ...EMPTY_SNAPSHOT, dps: { current: null, history: h } })).toBe(h[0]);
  });

  it.each([
    [[], []],
    [[7, 3, 9], ['7-0', '3-0', '9-0']],
    [[7, 3, 7, 7], ['7-0', '3-0', '7-1', '7-2']],
  ])('keys skill rows by id and occurrence: %j', (ids, keys) => {
    expect(occurrenceKeys(ids)).toEqual(keys);
  });

  it('keeps a skill row key when the order changes', () => {
    const before = occurrenceKeys([7, 3, 9]);
    const after = occurrenceKeys([9, 7, 3]);
    expect(after).toEqual([before[2], before[0], before[1]]);
  });
});

function player(name: string, side: NearbyPlayer['side'], distance: number | null, combatPower: number | null = null): NearbyPlayer {
  return { name, class: 'Mago', level: 1, combatPower, itemPoints: null, distance, stale: false, side };
}

describe('characters', () => {
  const list = [
    player('Eu', 'self', null),
    player('Kaio', 'ally', 11.4, 67_100),
    player('Bia', 'ally', null, 128_300),
    player('Zeka', 'enemy', 6.1),
    player('?', 'unknown', 2),
  ];

  it('counts the others; unknown counts only in view', () => {
    expect(playerCounts(list)).toEqual({ inView: 4, allies: 2, enemies: 1, closest: 2 });
    expect(playerCounts([list[0]])).toEqual({ inView: 0, allies: 0, enemies: 0, closest: null });
  });

  it.each([
    ['todos', '', 'distance', ['Eu', 'Bia', '?', 'Zeka', 'Kaio']],
    ['todos', '', 'combatPower', ['Eu', 'Bia', 'Kaio', 'Zeka', '?']],
    ['aliados', '', 'distance', ['Eu', 'Bia', 'Kaio']],
    ['inimigos', '', 'distance', ['Eu', 'Zeka']],
    ['todos', '  KA ', 'distance', ['Eu', 'Zeka', 'Kaio']],
    ['inimigos', 'nobody', 'distance', ['Eu']],
  ] as const)('filter %s, search %j, sort %s', (filter, search, sort, names) => {
    expect(shownPlayers(list, filter, search, sort).map((p) => p.name)).toEqual(names);
  });
});

function key(code: string, mods: Partial<KeyPress> = {}, keyName = code): KeyPress {
  return { key: keyName, code, ctrlKey: false, altKey: false, shiftKey: false, ...mods };
}

describe('hotkey field', () => {
  it.each([
    [key('KeyK', { shiftKey: true }), { kind: 'ignore' }],
    [key('KeyK', { ctrlKey: true, shiftKey: true }), { kind: 'record', text: 'Ctrl+Shift+K' }],
    [key('F13', { altKey: true }), { kind: 'record', text: 'Alt+F13' }],
    [key('F12', { ctrlKey: true, altKey: true }), { kind: 'record', text: 'Ctrl+Alt+F12' }],
    [key('Digit7', { altKey: true }), { kind: 'record', text: 'Alt+7' }],
    [key('KeyQ', { ctrlKey: true, altKey: true, shiftKey: true }, 'a'), { kind: 'record', text: 'Ctrl+Alt+Shift+Q' }],
    [key('Enter', { ctrlKey: true }), { kind: 'ignore' }],
    [key('Numpad7', { ctrlKey: true }), { kind: 'ignore' }],
    [key('', { ctrlKey: true }, 'Unidentified'), { kind: 'ignore' }],
    [key('F25', { ctrlKey: true }), { kind: 'ignore' }],
    [key('ControlLeft', { ctrlKey: true }, 'Control'), { kind: 'ignore' }],
    [key('MetaLeft', { ctrlKey: true }, 'Meta'), { kind: 'ignore' }],
    [key('Escape', { ctrlKey: true }, 'Escape'), { kind: 'cancel' }],
  ])('%j', (press, want) => {
    expect(recordKey(press)).toEqual(want);
  });

  it('warns of duplicates first, then of what the overlay could not register', () => {
    const all = ['Ctrl+Shift+O', 'Ctrl+Shift+P', 'Ctrl+Shift+K', 'Ctrl+Shift+D', 'Ctrl+Shift+R', 'Ctrl+Shift+R'];
    expect(duplicatesOf('Ctrl+Shift+R', all)).toEqual(['Ctrl+Shift+R']);
    expect(duplicatesOf('Ctrl+Shift+O', all)).toEqual([]);
    const u = { 'Ctrl+Shift+M': 'em_uso', 'Ctrl+Shift+X': 'repetido', 'Ctrl+Q': 'tecla desconhecida' };
    expect(hotkeyWarning('Ctrl+Shift+R', ['Ctrl+Shift+R'], u, pt.keys)).toBe('Já usado por outro atalho');
    expect(hotkeyWarning('Ctrl+Shift+M', [], u, pt.keys)).toBe('Outro programa já usa esta combinação');
    expect(hotkeyWarning('Ctrl+Shift+X', [], u, pt.keys)).toBe('Já usado por outro atalho');
    expect(hotkeyWarning('Ctrl+Q', [], u, pt.keys)).toBe('Indisponível: tecla desconhecida');
    expect(hotkeyWarning('Ctrl+W', [], u, pt.keys)).toBeNull();
    expect(hotkeyWarning('constructor', [], u, pt.keys)).toBeNull();
  });
});

describe('minimap geometry', () => {
  it('centres on the character, else on the groups, else the middle', () => {
    expect(minimapCentre({ me: [0.2, 0.3], groups: [] })).toEqual([0.2, 0.3]);
    const g = { npc: 1, monster: 'm', pets: [], strong: false, points: [[0.1, 0.2], [0.3, 0.4]] as [number, number][] };
    expect(minimapCentre({ me: null, groups: [g] })).toEqual([0.2, 0.30000000000000004]);
    expect(minimapCentre({ me: null, groups: [] })).toEqual([0.5, 0.5]);
  });

  it('scales by the zoom step and draws nothing without a usable size', () => {
    expect(minimapScale(8160, 2)).toBe(2040);
    expect(minimapScale(0, 2)).toBeNull();
    expect(minimapScale(Number.NaN, 2)).toBeNull();
    expect(minimapScale(-5, 2)).toBeNull();
    const [x, y] = toScreen([0.6, 0.5], [0.5, 0.5], 2040);
    expect(x).toBeCloseTo(444);
    expect(y).toBe(240);
  });

  it('keeps points up to 8 px outside the square', () => {
    expect(inSquare([-7, 100])).toBe(true);
    expect(inSquare([-9, 100])).toBe(false);
    expect(inSquare([100, 487])).toBe(true);
    expect(inSquare([100, 489])).toBe(false);
  });

  it('adds detail tiles only when they show at least 128 px', () => {
    const tiles = { '3': [0, 0, 7, 7], '4': [0, 0, 15, 15] } as Record<string, [number, number, number, number]>;
    const c: [number, number] = [0.5, 0.5];
    const s2 = minimapScale(8160, 2)!;
    const atStep2 = minimapTiles(tiles, c, s2);
    expect(atStep2.every((t) => t.z === 3)).toBe(true);
    expect(atStep2[0].side).toBeCloseTo(255.5);
    expect(atStep2.length).toBeGreaterThanOrEqual(4);
    expect(atStep2.length).toBeLessThanOrEqual(9);
    const atStep1 = minimapTiles(tiles, c, minimapScale(8160, 1)!);
    expect(atStep1.some((t) => t.z === 4 && t.side === 8160 / 2 / 16 + 0.5)).toBe(true);
    expect(visibleTiles({}, 3, c, s2)).toEqual([]);
    // Ranges bound the tiles: only column 4 and row 4 exist here.
    expect(visibleTiles({ '3': [4, 4, 4, 4] }, 3, c, s2).map((t) => [t.x, t.y])).toEqual([[4, 4]]);
  });

  it('writes the view width per step and the scale error', () => {
    expect(ZOOM_FACTORS.map((f) => formatMinimapDistance(480 * f))).toEqual(['480 m', '960 m', '1,9 km', '3,8 km', '7,7 km']);
    expect(formatMinimapDistance(1240)).toBe('1,2 km');
    expect(formatMinimapDistance(640)).toBe('640 m');
    expect([0, 2, 8, 10].map(mobColor)).toEqual(['#ff28dc', '#ff2d2d', '#ff28dc', '#ff2d2d']);
  });
});

describe('small texts', () => {
  it.each([
    [0.0393, '3,9%'],
    [0.5, '50%'],
    [1, '100%'],
    [1.5, '100%'],
    [0.1, '10%'],
    [null, '—'],
  ])('radar chance %s', (c, want) => {
    expect(radarChance(c)).toBe(want);
  });

  it('writes the coverage as JavaScript does, and the About line', () => {
    expect(coverageText(98.7)).toBe('98.7');
    expect(coverageText(100)).toBe('100');
    expect(coverageText(null)).toBeNull();
    expect(versionLine(pt, null, null)).toBe('Versão 0.1.0 · tabela de protocolo lida quando a captura iniciar');
    expect(versionLine(pt, 7, 9)).toBe('Versão 0.1.0 · tabela de protocolo build 7 · jogo build 9');
  });
});
