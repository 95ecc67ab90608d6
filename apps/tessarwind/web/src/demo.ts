// Demo mode: the page opened outside the app (no launch code) shows a fixed sample
// of every view, with the real pet catalog. Its game names (monsters, ranks,
// dungeons, classes, skills, pets, maps) come from the catalogs in the page's
// language, as the host translates live data.
import { gameName, PET_CATALOG, petCatalogFor, SOULS_PER_LEVEL, TOP_LEVEL } from './pets/catalog';
import type { Language } from './texts';
import type {
  FightRowView,
  FightView,
  MinimapInfo,
  PetProgress,
  PlayerDetail,
  RadarEntry,
  Settings,
  Snapshot,
  TargetView,
} from './types';

export function demoSettings(language: Language): Settings {
  const panel = (id: string, opacity: number, hotkey: string) => ({
    id,
    enabled: true,
    locked: false,
    opacity,
    scale: 100,
    hotkey,
  });
  return {
    onboarded: false,
    preset: 'personalizado',
    lockHotkey: 'Ctrl+Shift+O',
    overlays: [
      panel('personagens', 80, 'Ctrl+Shift+P'),
      panel('mascotes', 80, 'Ctrl+Shift+K'),
      panel('dps', 85, 'Ctrl+Shift+D'),
    ],
    prefs: {
      startCapture: true,
      recordSessions: false,
      startWithWindows: false,
      minimizeToTray: true,
      hideWhenGameUnfocused: false,
      reduceMotion: false,
      resetHotkey: 'Ctrl+Shift+R',
      markerHotkey: 'Ctrl+Shift+M',
    },
    language,
  };
}

const LEVEL_PICK = [0, 1, 1, 2, 2, 3, 3, 3];

// The demo collection: a fixed spread over the embedded catalog.
export function demoCollection(pets: readonly { id: number }[] = PET_CATALOG): PetProgress[] {
  return pets.map((pet, i) => {
    const h = Math.imul(pet.id, 2654435761) >>> 0;
    const level = i % 23 === 0 ? 0 : LEVEL_PICK[h % 8];
    const souls = level >= TOP_LEVEL ? 0 : Math.floor(h / 256) % SOULS_PER_LEVEL[level];
    return { id: pet.id, level, souls };
  });
}

function target(t: Partial<TargetView>): TargetView {
  return {
    name: null,
    summon: false,
    templateId: null,
    maxHp: null,
    hp: null,
    role: null,
    level: null,
    rank: null,
    dungeon: null,
    furyS: null,
    source: null,
    ...t,
  };
}

function fight(
  id: number | null,
  started: number | null,
  duration: number,
  t: TargetView,
  pvp: boolean,
  rows: [number, string, boolean, number][],
): FightView {
  const list: FightRowView[] = rows.map(([actor, name, isSelf, damage]) => ({
    actor,
    name,
    isSelf,
    damage,
    dps: damage / Math.max(duration, 1),
  }));
  return { id, started, duration, target: t, pvp, total: list.reduce((s, r) => s + r.damage, 0), rows: list };
}

function radarEntry(e: Partial<RadarEntry> & Pick<RadarEntry, 'npc' | 'monster' | 'petId' | 'pet'>): RadarEntry {
  return {
    level: 20,
    petLevel: 0,
    left: 5,
    chance: 1,
    count: null,
    distance: null,
    region: null,
    spawns: null,
    ...e,
  };
}

export function demoSnapshot(nowSeconds: number = Date.now() / 1000, lang: Language = 'pt-BR'): Snapshot {
  const pets = petCatalogFor(lang);
  const npc = (id: number, name: string) => ({ templateId: id, name: gameName(lang, 'npcs', id, name) });
  const term = (name: string) => gameName(lang, 'termos', name, name);
  const cls = (name: string) => gameName(lang, 'classes', name, name);
  const collection = demoCollection(pets);
  const pending = pets.filter((_, i) => collection[i].level < TOP_LEVEL);
  const withDrops = pending.filter((p) => p.drops.length > 0);
  // The radar fields of a pending pet's first drop.
  const entryOf = (p: (typeof pets)[number]) => {
    const c = collection[pets.indexOf(p)];
    const d = p.drops[0];
    return {
      npc: d.npc,
      monster: d.monstro,
      level: d.nivel,
      petId: p.id,
      pet: p.nome,
      petLevel: c.level,
      left: SOULS_PER_LEVEL[c.level] - c.souls,
      chance: d.chance,
    };
  };
  const near: RadarEntry[] = withDrops
    .slice(0, 2)
    .map((p, i) => radarEntry({ ...entryOf(p), count: i === 0 ? 3 : 1, distance: i === 0 ? 42.5 : 118 }));
  const here: RadarEntry[] = withDrops
    .slice(0, 4)
    .map((p) => radarEntry({ ...entryOf(p), region: p.drops[0].subzona ?? null, spawns: p.drops[0].spawns ?? null }));
  const ref = (p: (typeof pets)[number]) => ({ id: p.id, name: p.nome });
  const minimap: MinimapInfo | null =
    withDrops.length === 0
      ? null
      : {
          world: 'demo',
          map: withDrops[0].drops[0].mapa ?? 'Pelora',
          sizeM: 8160,
          tiles: {},
          me: [0.5, 0.5],
          stale: false,
          groups: withDrops.slice(0, 3).map((p, i) => ({
            npc: p.drops[0].npc,
            monster: p.drops[0].monstro,
            pets: [ref(p)],
            strong: i === 2,
            points: [
              [0.5 + 0.03 * (i + 1), 0.5 - 0.02 * (i + 1)],
              [0.5 - 0.025 * (i + 1), 0.5 + 0.03 * i],
            ],
          })),
          mobs: withDrops.slice(0, 2).map((p, i) => ({
            npc: p.drops[0].npc,
            monster: p.drops[0].monstro,
            pets: [ref(p)],
            positions: [[0.5 + 0.006 * (i + 1), 0.5 + 0.004 * (i + 1)]],
          })),
          calibrated: true,
          scaleError: null,
          scaleOk: null,
        };
  const boss = target({
    ...npc(2401500, 'Lorde Espectral'),
    maxHp: 12_386_000,
    hp: 4_210_000,
    role: 'chefe',
    level: [60, 60],
    rank: term('Elite'),
    dungeon: gameName(lang, 'masmorras', 'Cripta de Kelmarch', 'Cripta de Kelmarch'),
    furyS: 600,
  });
  const party: [number, string, boolean, number][] = [
    [1001, 'Aurelina', true, 2_651_000],
    [1002, 'Bravok', false, 2_204_000],
    [1003, 'Cissa', false, 1_512_000],
    [1004, 'Doran', false, 808_000],
  ];
  return {
    capture: {
      connected: true,
      state: 'capturando',
      servers: ['203.0.113.24:7100'],
      failure: null,
      gameBuild: 2_617_001,
      tableBuild: 2_617_001,
      outdated: false,
      coverage: 99.4,
      frames: 18_240,
      layoutErrors: 0,
      error: null,
    },
    character: {
      name: 'Aurelina',
      class: cls('Espiritualista'),
      level: 45,
      server: 2021,
      faction: 'Solari',
      combatPower: 128_300,
      itemPoints: 3_412,
    },
    nearby: [
      { name: 'Aurelina', class: cls('Espiritualista'), level: 45, combatPower: 128_300, itemPoints: 3_412, distance: null, stale: false, side: 'self' },
      { name: 'Bravok', class: cls('Gladiador'), level: 44, combatPower: 101_900, itemPoints: 3_050, distance: 6.1, stale: false, side: 'ally' },
      { name: 'Cissa', class: cls('Clérigo'), level: 45, combatPower: 96_400, itemPoints: 2_980, distance: 11.4, stale: false, side: 'ally' },
      { name: 'Doran', class: cls('Arqueiro'), level: 43, combatPower: 67_100, itemPoints: 2_410, distance: 38.2, stale: true, side: 'ally' },
      { name: 'Kaelthys', class: cls('Assassino'), level: 46, combatPower: 133_700, itemPoints: 3_560, distance: 54.9, stale: false, side: 'enemy' },
      { name: 'Morvessa', class: cls('Mago'), level: 45, combatPower: null, itemPoints: null, distance: 72.3, stale: false, side: 'enemy' },
    ],
    dps: {
      current: fight(null, null, 214, boss, false, party),
      history: [
        fight(3, nowSeconds - 600, 96, target({ ...npc(2000931, 'Lobo Cinzento'), maxHp: 986_000, hp: 0, role: 'monstro', level: [11, 11], rank: term('Normal') }), false, party.slice(0, 3).map(([a, n, s, d]) => [a, n, s, Math.round(d / 6)])),
        fight(2, nowSeconds - 1500, 41, target({ name: 'Kaelthys' }), true, [party[0], party[1]].map(([a, n, s, d]) => [a, n, s, Math.round(d / 20)])),
        fight(1, nowSeconds - 5400, 133, target({ ...npc(2200255, 'Arauto do Crepúsculo'), maxHp: 2_400_000, hp: 0, role: 'chefe', level: [42, 42], rank: term('Elite') }), false, party.map(([a, n, s, d]) => [a, n, s, Math.round(d / 4)])),
      ],
    },
    pets: {
      ready: true,
      savedAt: null,
      equipped: pets[1]?.nome ?? null,
      collection,
      session: { souls: 16, levelUps: 2, obtained: 1 },
      lastGain: near[0]?.petId ?? null,
      error: null,
      radar: {
        map: minimap?.map ?? null,
        region: here[0]?.region ?? null,
        stale: false,
        near,
        here,
        pets: here.length,
        soulsLeft: here.reduce((s, e) => s + e.left, 0),
        best: near[0] ? [near[0].pet, near[0].monster, near[0].left] : null,
        minimap,
      },
    },
  };
}

// A sample detail for a player of a demo fight.
export function demoPlayerDetail(
  snapshot: Snapshot,
  fightId: number | null,
  actor: number,
  lang: Language = 'pt-BR',
): PlayerDetail | null {
  const f = fightId === null ? snapshot.dps.current : snapshot.dps.history.find((h) => h.id === fightId);
  const row = f?.rows.find((r) => r.actor === actor);
  if (!f || !row) return null;
  const player = snapshot.nearby.find((p) => p.name === row.name);
  const skill = (id: number, name: string) => gameName(lang, 'skills', id, name);
  const skills = [
    { id: 16_010_000, name: skill(16_010_000, 'Chicote Espiritual'), part: 0.46, hits: 38 },
    { id: 16_100_000, name: skill(16_100_000, 'Invocação: Espírito do Fogo'), part: 0.31, hits: 21 },
    { id: 11_050_000, name: null, part: 0.15, hits: 12 },
  ];
  const casts = Array.from({ length: 9 }, (_, i) => {
    const s = skills[i % skills.length];
    const damage = i === 4 ? 0 : Math.round((row.damage * s.part) / 3);
    return { at: 2.5 + i * (f.duration / 10), id: s.id, name: s.name, icon: null, hits: i === 4 ? 0 : 1 + (i % 3), damage };
  });
  const castSum = casts.reduce((s, c) => s + c.damage, 0);
  return {
    actor,
    name: row.name,
    isSelf: row.isSelf,
    class: player?.class ?? null,
    level: player?.level ?? null,
    combatPower: player?.combatPower ?? null,
    itemPoints: player?.itemPoints ?? null,
    damage: row.damage,
    dps: row.dps,
    share: f.total > 0 ? row.damage / f.total : 0,
    hits: skills.reduce((s, k) => s + k.hits, 0),
    skills: skills.map((k) => ({
      id: k.id,
      name: k.name,
      source: null,
      icon: null,
      damage: Math.round(row.damage * k.part),
      hits: k.hits,
      share: k.part,
    })),
    casts,
    castsCut: false,
    withoutCast: Math.max(0, row.damage - castSum),
  };
}
