import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import {
  collectionCounts,
  dropOrder,
  dropPlace,
  homonymOf,
  PET_CATALOG,
  PET_NAMES,
  PET_TYPES,
  petCatalogFor,
  petMatches,
  pendingRows,
  progressRows,
  translatePet,
  typeInfoFor,
  typeName,
  type CatalogPet,
  type NamesDocument,
  type TypeInfo,
} from '../src/pets/catalog';
import { collectionList } from '../src/screens/pets';
import { petCatalogSource } from '../plugins/pet-catalog';

function pet(id: number, over: Partial<CatalogPet> = {}): CatalogPet {
  return { id, nome: `Pet ${id}`, tipo: 'Feral', drops: [], missoes: [], baus: [], outras_fontes: [], fonte: 'https://s/pt_BR/p', ...over };
}

describe('progress rows', () => {
  const pets = [pet(1), pet(2), pet(3), pet(4, { tipo: 'Especial' }), pet(5)];
  const rows = progressRows(
    [
      { id: 2, level: 2, souls: 80 },
      { id: 3, level: 1, souls: 24 },
      { id: 4, level: 3, souls: 0 },
      { id: 5, level: 1, souls: 24 },
    ],
    pets,
  );

  it('gives a missing pet level 0 with 5 souls to go, and none to go at the top', () => {
    expect(rows[0]).toMatchObject({ level: 0, souls: 0, need: 5, left: 5 });
    expect(rows[1]).toMatchObject({ level: 2, souls: 80, need: 75, left: 0 });
    expect(rows[3]).toMatchObject({ level: 3, need: null, left: null });
  });

  it('orders pending rows by souls left, then the higher level, then the lower id', () => {
    expect(pendingRows(rows).map((r) => r.pet.id)).toEqual([2, 3, 5, 1]);
  });

  it('counts the collection without the specials, but maxed with them', () => {
    expect(collectionCounts(rows)).toEqual({ obtained: 3, size: 4, maxed: 1 });
  });

  it('lists pending pets, the top ones on request, filtered by type and text', () => {
    expect(collectionList(rows, 'todos', '', false).map((r) => r.pet.id)).toEqual([2, 3, 5, 1]);
    expect(collectionList(rows, 'todos', '', true).map((r) => r.pet.id)).toEqual([2, 3, 5, 1, 4]);
    expect(collectionList(rows, 'Especial', '', false)).toEqual([]);
    expect(collectionList(rows, 'Especial', 'x', true).map((r) => r.pet.id)).toEqual([]);
    expect(collectionList(rows, 'todos', ' PET 5 ', false).map((r) => r.pet.id)).toEqual([5]);
  });
});

describe('catalog texts', () => {
  const wolf = { npc: 10, monstro: 'Lobo', nivel: 11, chance: 1, subzona: 'Campos', mapa: 'Pelora' };
  const inside = { npc: 11, monstro: 'Golem', nivel: 30, chance: 1, subzona: null, mapa: null, instancia: true };
  const fox = pet(1, {
    nome: 'Raposa',
    drops: [inside, wolf, { npc: 12, monstro: 'Urso', nivel: 20, chance: 0.5, subzona: '', mapa: 'Pelora' }],
    missoes: [{ id: 5, nome: 'Missão', tipo: 'Campanha', nivel: 12, onde: 'Vila' }],
    baus: [{ item: 7, nome: 'Baú', chance: 0.05, origem: 'Loja' }, { item: 8, nome: 'Baú 2', chance: 1 }],
    outras_fontes: ['Loja aleatória'],
  });
  const names: NamesDocument = {
    mascotes: {
      '1': {
        nome: 'Fox',
        drops: { '10': { monstro: 'Wolf', subzona: 'Fields', mapa: null }, '12': { subzona: 'Ignored' } },
        missoes: { '5': { nome: 'Quest', tipo: null, onde: 'Village' } },
        baus: { '7': { nome: 'Chest', origem: 'Shop' }, '8': { nome: '', origem: 'Nowhere' } },
        outras_fontes: ['Random shop', 'extra'],
      },
    },
    npcs: { '11': { nome: 'Golem EN' }, '12': { nome: 'Bear' } },
    mapas: { Pelora: 'Pelora EN' },
    tipos: null,
  };

  it('translates what the names document has, keeps the rest, never fills an empty place', () => {
    const en = translatePet(fox, names);
    expect(en.nome).toBe('Fox');
    expect(en.drops.map((d) => [d.monstro, d.subzona, d.mapa])).toEqual([
      ['Golem EN', null, null],
      ['Wolf', 'Fields', 'Pelora EN'],
      ['Bear', '', 'Pelora EN'],
    ]);
    expect(en.missoes[0]).toMatchObject({ nome: 'Quest', tipo: 'Campanha', onde: 'Village' });
    expect(en.baus.map((b) => [b.nome, b.origem])).toEqual([
      ['Chest', 'Shop'],
      ['Baú 2', undefined],
    ]);
    expect(en.outras_fontes).toEqual(['Loja aleatória']);
    expect(translatePet(pet(9), names).nome).toBe('Pet 9');
  });

  it('puts drops outside instances first and names a place for each', () => {
    expect(dropOrder(fox).map((d) => d.npc)).toEqual([10, 12, 11]);
    expect(dropPlace(wolf, 'masmorra')).toBe('Campos, Pelora');
    expect(dropPlace(inside, 'masmorra')).toBe('masmorra');
  });

  it('matches the name or a drop monster', () => {
    expect(petMatches(fox, '  lob ')).toBe(true);
    expect(petMatches(fox, 'RAPOSA')).toBe(true);
    expect(petMatches(fox, 'vila')).toBe(false);
    expect(petMatches(fox, '   ')).toBe(true);
  });

  it('warns when a pet bears the name of a monster that drops another pet', () => {
    const catalog = [fox, pet(2, { nome: 'lobo' }), pet(3, { nome: 'Gato' })];
    const h = homonymOf(catalog[1], 'pt-BR', catalog);
    expect(h?.monster).toBe('Lobo');
    expect(h?.other.id).toBe(1);
    expect(homonymOf(catalog[2], 'pt-BR', catalog)).toBeNull();
  });

  it('gives type names and bonuses in the language', () => {
    const info: Record<string, TypeInfo> = {
      Feral: { bonus_inicial: { nivel: 1, atributos: ['Vida +20'] }, bonus_maximo: { nivel: 3, atributos: ['Vida +60'] }, espacos_opcao: '2', custo_rolagem: '10' },
      Especial: { bonus_inicial: null, bonus_maximo: null, espacos_opcao: '4', custo_rolagem: '25' },
    };
    const docs = {
      en: { tipos: { Feral: { nome: 'Fera', bonus_inicial: ['Health +20'], bonus_maximo: null, espacos_opcao: '2 slots', custo_rolagem: '' } } },
      es: {},
    } as Record<'en' | 'es', NamesDocument>;
    expect(typeName('en', 'Feral', docs)).toBe('Fera');
    expect(typeName('en', 'Natural', docs)).toBe('Natural');
    expect(typeName('pt-BR', 'Feral', docs)).toBe('Feral');
    expect(typeInfoFor('en', 'Feral', info, docs)).toEqual({
      bonus_inicial: { nivel: 1, atributos: ['Health +20'] },
      bonus_maximo: { nivel: 3, atributos: ['Vida +60'] },
      espacos_opcao: '2 slots',
      custo_rolagem: '10',
    });
    expect(typeInfoFor('es', 'Especial', info, docs)).toBe(info.Especial);
  });
});

describe('the catalog built from the programs\' data', () => {
  const dataDir = process.env.KX_MODEL_DATA_DIR || join(__dirname, '..', '..', '..', '..', 'libs', 'varo-model', 'data');

  it('holds the pet document\'s pets in ascending id order, with every type known', () => {
    const doc = JSON.parse(readFileSync(join(dataDir, 'mascotes.json'), 'utf8')) as { mascotes: { id: number }[] };
    expect(PET_CATALOG.map((p) => p.id)).toEqual(doc.mascotes.map((p) => p.id));
    for (let i = 1; i < PET_CATALOG.length; i++) expect(PET_CATALOG[i].id).toBeGreaterThan(PET_CATALOG[i - 1].id);
    for (const p of PET_CATALOG) expect(PET_TYPES).toContain(p.tipo);
  });

  it('translates every pet\'s name in both languages', () => {
    for (const lang of ['en', 'es'] as const) {
      const list = petCatalogFor(lang);
      expect(list.length).toBe(PET_CATALOG.length);
      list.forEach((p, i) => {
        expect(PET_NAMES[lang].mascotes?.[String(p.id)]?.nome, `${lang} ${p.id}`).toBeTruthy();
        expect(p.nome).not.toBe('');
        expect(p.id).toBe(PET_CATALOG[i].id);
      });
      expect(petCatalogFor(lang)).toBe(list);
    }
  });

  it('puts only the members the page reads into the script', () => {
    const { code } = petCatalogSource(dataDir);
    expect(code).not.toContain('licenca');
    expect(code).not.toContain('gerado_em');
    expect(code).not.toContain('lingua');
    expect(code).toContain('mascotes');
  });
});
