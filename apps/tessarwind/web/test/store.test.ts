import { describe, expect, it } from 'vitest';
import { applyPanelEvent, readOverlayEvent } from '../src/store';
import { demoCollection, demoPlayerDetail, demoSettings, demoSnapshot } from '../src/demo';
import { downloadPercent } from '../src/dialogs/UpdateBanner';
import { allHotkeys, setOverlayIn, setPresetIn } from '../src/root/actions';
import { petCatalogFor } from '../src/pets/catalog';
import { detectLanguage } from '../src/texts';

describe('browser language', () => {
  it.each([
    [['de-DE', 'es-MX'], undefined, 'es'],
    [['de'], undefined, 'en'],
    [['pt_PT'], undefined, 'pt-BR'],
    [['PT-br'], undefined, 'pt-BR'],
    [['en-GB', 'pt-BR'], undefined, 'en'],
    [[], 'es', 'en'],
    [undefined, 'es-AR', 'es'],
    [undefined, undefined, 'en'],
  ] as const)('%j / %s gives %s', (list, single, want) => {
    expect(detectLanguage(list, single)).toBe(want);
  });
});

describe('overlay event lines', () => {
  it.each([
    [{ evento: 'painel', painel: 'dps', ligado: true, travado: false }, { kind: 'painel', painel: 'dps', ligado: true, travado: false }],
    [{ evento: 'painel', painel: 'dps', ligado: 'true', travado: false }, null],
    [{ evento: 'painel', painel: 'dps', ligado: true }, null],
    [{ evento: 'painel', painel: 3, ligado: true, travado: true }, null],
    [{ evento: 'atalho_indisponivel', atalho: 'Ctrl+Shift+R', motivo: 'em_uso' }, { kind: 'atalho', atalho: 'Ctrl+Shift+R', motivo: 'em_uso' }],
    [{ evento: 'atalho_indisponivel', atalho: 'Ctrl+Shift+R', motivo: null }, null],
    [{ evento: 'zerado' }, null],
    [['painel'], null],
    ['painel', null],
    [null, null],
  ])('%j', (payload, want) => {
    expect(readOverlayEvent(payload)).toEqual(want);
  });

  it('applies a panel line to that panel only and keeps the preset', () => {
    const s = { ...demoSettings('pt-BR'), preset: 'solo' };
    const after = applyPanelEvent(s, 'dps', false, true);
    expect(after.overlays.map((o) => [o.id, o.enabled, o.locked])).toEqual([
      ['personagens', true, false],
      ['mascotes', true, false],
      ['dps', false, true],
    ]);
    expect(after.preset).toBe('solo');
    expect(applyPanelEvent(s, 'nenhum', true, true)).toBe(s);
  });
});

describe('settings edits', () => {
  const base = demoSettings('pt-BR');

  it('a preset sets which panels show and touches nothing else', () => {
    const s = setPresetIn({ ...base, overlays: base.overlays.map((o) => ({ ...o, locked: true, opacity: 55 })) }, 'pvp');
    expect(s.preset).toBe('pvp');
    expect(s.overlays.map((o) => [o.enabled, o.locked, o.opacity])).toEqual([
      [true, true, 55],
      [false, true, 55],
      [false, true, 55],
    ]);
    expect(setPresetIn(s, 'personalizado').overlays).toEqual(s.overlays);
  });

  it('turning a panel on or off by hand makes the preset custom; other fields keep it', () => {
    const solo = setPresetIn(base, 'solo');
    expect(setOverlayIn(solo, 'dps', { enabled: false }).preset).toBe('personalizado');
    expect(setOverlayIn(solo, 'dps', { opacity: 45 }).preset).toBe('solo');
  });

  it('lists every hotkey for the duplicate check', () => {
    expect(allHotkeys(base)).toEqual([
      'Ctrl+Shift+O',
      'Ctrl+Shift+P',
      'Ctrl+Shift+K',
      'Ctrl+Shift+D',
      'Ctrl+Shift+R',
      'Ctrl+Shift+M',
    ]);
  });
});

describe('demo data', () => {
  it('spreads the catalog over the levels by the fixed rule', () => {
    const pets = [{ id: 1001 }, { id: 1002 }, { id: 1003 }];
    const c = demoCollection(pets);
    expect(c[0]).toEqual({ id: 1001, level: 0, souls: (Math.floor((Math.imul(1001, 2654435761) >>> 0) / 256)) % 5 });
    const h = Math.imul(1002, 2654435761) >>> 0;
    const level = [0, 1, 1, 2, 2, 3, 3, 3][h % 8];
    expect(c[1].level).toBe(level);
    expect(c[1].souls).toBe(level === 3 ? 0 : Math.floor(h / 256) % [5, 25, 75][level]);
  });

  it('shows a capturing state with the stated people and fights', () => {
    const s = demoSnapshot(1_750_000_000);
    expect(s.capture.servers).toEqual(['203.0.113.24:7100']);
    expect(s.nearby.map((p) => p.side)).toEqual(['self', 'ally', 'ally', 'ally', 'enemy', 'enemy']);
    expect(s.nearby.filter((p) => p.stale).length).toBe(1);
    expect(s.nearby.filter((p) => p.side === 'enemy' && p.combatPower === null).length).toBe(1);
    expect(s.dps.current?.duration).toBe(214);
    expect(s.dps.current?.rows.length).toBe(4);
    expect(s.dps.current?.target.role).toBe('chefe');
    expect(s.dps.history.length).toBe(3);
    expect(s.dps.history.filter((f) => f.pvp).length).toBe(1);
    expect(s.pets.session).toEqual({ souls: 16, levelUps: 2, obtained: 1 });
    expect(s.pets.radar.minimap).not.toBeNull();
  });

  // As the host does with live data, the game names come in the page's language.
  it.each([
    ['pt-BR', 'Lorde Espectral', 'Elite', 'Cripta de Kelmarch', 'Espiritualista', 'Lobo Cinzento', 'Chicote Espiritual'],
    ['en', 'Spectral Lord', 'Elite', 'Kelmarch Crypt', 'Spiritualist', 'Grey Wolf', 'Spirit Lash'],
    ['es', 'Señor Espectral', 'Élite', 'Cripta de Kelmarch', 'Espiritualista', 'Lobo Gris', 'Látigo Espiritual'],
  ] as const)('names the game data in %s', (lang, boss, rank, dungeon, cls, wolf, skill) => {
    const s = demoSnapshot(1_750_000_000, lang);
    const target = s.dps.current!.target;
    expect([target.name, target.rank, target.dungeon]).toEqual([boss, rank, dungeon]);
    expect(s.character?.class).toBe(cls);
    expect(s.dps.history.map((f) => f.target.name)).toContain(wolf);
    const byId = new Map(petCatalogFor(lang).map((p) => [p.id, p]));
    for (const e of [...s.pets.radar.near, ...s.pets.radar.here]) {
      const pet = byId.get(e.petId)!;
      expect(e.pet).toBe(pet.nome);
      expect(e.monster).toBe(pet.drops[0].monstro);
    }
    expect(s.pets.radar.minimap?.groups.map((g) => g.pets[0].name)).toEqual(
      s.pets.radar.minimap?.groups.map((g) => byId.get(g.pets[0].id)!.nome),
    );
    const detail = demoPlayerDetail(s, null, 1001, lang);
    expect(detail?.skills[0].name).toBe(skill);
  });
});

describe('update progress', () => {
  it.each([
    [{ fase: 'baixando', recebido: 512, total: 2048 }, 25],
    [{ fase: 'baixando', recebido: 2047, total: 2048 }, 99],
    [{ fase: 'baixando', recebido: 4096, total: 2048 }, 100],
    [{ fase: 'baixando', recebido: 10, total: null }, undefined],
    [{ fase: 'baixando', recebido: 10, total: 0 }, undefined],
    [{ fase: 'instalando' }, undefined],
  ] as const)('%j', (p, want) => {
    expect(downloadPercent(p)).toBe(want);
  });
});
