// The page's pet catalog (built from the programs' own game data documents)
// and the progress rows the Pets and Home screens show.
import { NAMES_EN, NAMES_ES, PET_DOCUMENT } from 'virtual:pet-catalog';
import type { Language } from '../texts';
import type { PetProgress } from '../types';

export interface CatalogDrop {
  npc: number;
  monstro: string;
  nivel: number;
  chance: number;
  subzona?: string | null;
  mapa?: string | null;
  spawns?: number | null;
  instancia?: boolean | null;
}

export interface CatalogQuest {
  id?: number | null;
  nome: string;
  tipo?: string | null;
  nivel: number;
  onde: string;
}

export interface CatalogBox {
  item?: number | null;
  nome: string;
  chance: number;
  origem?: string | null;
}

export interface Speeds {
  andar: number;
  correr: number;
  planar: number;
}

export interface CatalogPet {
  id: number;
  nome: string;
  tipo: string;
  drops: CatalogDrop[];
  missoes: CatalogQuest[];
  baus: CatalogBox[];
  outras_fontes: string[];
  fonte: string;
  velocidades?: Speeds | null;
}

export interface TypeBonus {
  nivel: number;
  atributos: string[];
}

export interface TypeInfo {
  bonus_inicial: TypeBonus | null;
  bonus_maximo: TypeBonus | null;
  espacos_opcao: string;
  custo_rolagem: string;
}

export interface PetDocument {
  mascotes: CatalogPet[];
  tipos?: Record<string, TypeInfo> | null;
}

interface DropNames {
  monstro?: string | null;
  subzona?: string | null;
  mapa?: string | null;
}

interface PetNames {
  nome?: string | null;
  drops?: Record<string, DropNames> | null;
  baus?: Record<string, { nome?: string | null; origem?: string | null }> | null;
  missoes?: Record<string, { nome?: string | null; tipo?: string | null; onde?: string | null }> | null;
  outras_fontes?: string[] | null;
}

interface TypeNames {
  nome?: string | null;
  bonus_inicial?: string[] | null;
  bonus_maximo?: string[] | null;
  espacos_opcao?: string | null;
  custo_rolagem?: string | null;
}

export interface NamesDocument {
  mascotes?: Record<string, PetNames> | null;
  npcs?: Record<string, { nome?: string | null } | null> | null;
  mapas?: Record<string, string | null> | null;
  tipos?: Record<string, TypeNames | null> | null;
  masmorras?: Record<string, string | null> | null;
  termos?: Record<string, string | null> | null;
  skills?: Record<string, string | null> | null;
  classes?: Record<string, string | null> | null;
}

export const SOULS_PER_LEVEL: readonly number[] = [5, 25, 75];
export const TOP_LEVEL = 3;
export const PET_TYPES: readonly string[] = ['Feral', 'Intelectual', 'Natural', 'Variante', 'Especial'];

export const PET_CATALOG: readonly CatalogPet[] = (PET_DOCUMENT as PetDocument).mascotes;
export const PET_TYPE_INFO: Readonly<Record<string, TypeInfo>> = (PET_DOCUMENT as PetDocument).tipos ?? {};
export const PET_NAMES: Readonly<Record<'en' | 'es', NamesDocument>> = {
  en: NAMES_EN as NamesDocument,
  es: NAMES_ES as NamesDocument,
};

// A translated text: present and not empty, else the Portuguese one.
function text(translated: string | null | undefined, original: string): string {
  return typeof translated === 'string' && translated !== '' ? translated : original;
}

function entry<T>(map: Record<string, T> | null | undefined, key: string | number): T | undefined {
  if (!map) return undefined;
  const v = Object.prototype.hasOwnProperty.call(map, String(key)) ? map[String(key)] : undefined;
  return v === null ? undefined : v;
}

export function translatePet(pet: CatalogPet, names: NamesDocument): CatalogPet {
  const own = entry(names.mascotes, pet.id);
  const drops = pet.drops.map((d) => {
    const dn = entry(own?.drops, d.npc);
    const out: CatalogDrop = { ...d, monstro: text(dn?.monstro ?? entry(names.npcs, d.npc)?.nome, d.monstro) };
    if (d.subzona) out.subzona = text(dn?.subzona, d.subzona);
    if (d.mapa) out.mapa = text(dn?.mapa ?? entry(names.mapas, d.mapa), d.mapa);
    return out;
  });
  const missoes = pet.missoes.map((q) => {
    const qn = q.id === undefined || q.id === null ? undefined : entry(own?.missoes, q.id);
    return {
      ...q,
      nome: text(qn?.nome, q.nome),
      tipo: q.tipo == null ? q.tipo : text(qn?.tipo, q.tipo),
      onde: text(qn?.onde, q.onde),
    };
  });
  const baus = pet.baus.map((b) => {
    const bn = b.item === undefined || b.item === null ? undefined : entry(own?.baus, b.item);
    const out: CatalogBox = { ...b, nome: text(bn?.nome, b.nome) };
    if (b.origem) out.origem = text(bn?.origem, b.origem);
    return out;
  });
  const tr = own?.outras_fontes;
  const outras = Array.isArray(tr) && tr.length === pet.outras_fontes.length ? tr.map((t, i) => text(t, pet.outras_fontes[i])) : pet.outras_fontes;
  return { ...pet, nome: text(own?.nome, pet.nome), drops, missoes, baus, outras_fontes: outras };
}

// A game name outside the pet catalog in the page's language: a monster or a
// skill by its id, a dungeon, a rank or type term or a class by its Portuguese
// name; the Portuguese name when the names document has none.
export type GameNameKind = 'npcs' | 'skills' | 'masmorras' | 'termos' | 'classes';

export function gameName(
  lang: Language,
  kind: GameNameKind,
  key: string | number,
  original: string,
  names: Readonly<Record<'en' | 'es', NamesDocument>> = PET_NAMES,
): string {
  if (lang === 'pt-BR') return original;
  const doc = names[lang];
  if (kind === 'npcs') return text(entry(doc.npcs, key)?.nome, original);
  return text(entry(doc[kind], key), original);
}

const translated = new Map<string, readonly CatalogPet[]>();

export function petCatalogFor(lang: Language, catalog: readonly CatalogPet[] = PET_CATALOG): readonly CatalogPet[] {
  if (lang === 'pt-BR') return catalog;
  if (catalog !== PET_CATALOG) return catalog.map((p) => translatePet(p, PET_NAMES[lang]));
  let list = translated.get(lang);
  if (!list) {
    list = catalog.map((p) => translatePet(p, PET_NAMES[lang]));
    translated.set(lang, list);
  }
  return list;
}

export function typeName(lang: Language, type: string, names: Readonly<Record<'en' | 'es', NamesDocument>> = PET_NAMES): string {
  if (lang === 'pt-BR') return type;
  return text(entry(names[lang].tipos, type)?.nome, type);
}

export function typeInfoFor(
  lang: Language,
  type: string,
  info: Readonly<Record<string, TypeInfo>> = PET_TYPE_INFO,
  names: Readonly<Record<'en' | 'es', NamesDocument>> = PET_NAMES,
): TypeInfo | undefined {
  const base = entry(info, type);
  if (!base) return undefined;
  if (lang === 'pt-BR') return base;
  const tn = entry(names[lang].tipos, type);
  if (!tn) return base;
  const bonus = (b: TypeBonus | null, list: string[] | null | undefined): TypeBonus | null =>
    b === null || b === undefined ? null : { nivel: b.nivel, atributos: Array.isArray(list) ? list : b.atributos };
  return {
    bonus_inicial: bonus(base.bonus_inicial, tn.bonus_inicial),
    bonus_maximo: bonus(base.bonus_maximo, tn.bonus_maximo),
    espacos_opcao: text(tn.espacos_opcao, base.espacos_opcao),
    custo_rolagem: text(tn.custo_rolagem, base.custo_rolagem),
  };
}

export interface ProgressRow {
  pet: CatalogPet;
  level: number;
  souls: number;
  need: number | null;
  left: number | null;
}

export function progressRows(collection: readonly PetProgress[], pets: readonly CatalogPet[]): ProgressRow[] {
  const byId = new Map<number, PetProgress>();
  for (const c of collection) if (!byId.has(c.id)) byId.set(c.id, c);
  return pets.map((pet) => {
    const c = byId.get(pet.id);
    const level = c ? c.level : 0;
    const souls = c ? c.souls : 0;
    const need = level < TOP_LEVEL ? SOULS_PER_LEVEL[level] ?? null : null;
    const left = need === null ? null : Math.max(0, need - souls);
    return { pet, level, souls, need, left };
  });
}

export function pendingRows(rows: readonly ProgressRow[]): ProgressRow[] {
  return rows
    .filter((r) => r.left !== null)
    .sort((a, b) => (a.left as number) - (b.left as number) || b.level - a.level || a.pet.id - b.pet.id);
}

export function collectionCounts(rows: readonly ProgressRow[]): { obtained: number; size: number; maxed: number } {
  let obtained = 0;
  let size = 0;
  let maxed = 0;
  for (const r of rows) {
    if (r.pet.tipo !== 'Especial') {
      size++;
      if (r.level >= 1) obtained++;
    }
    if (r.level >= TOP_LEVEL) maxed++;
  }
  return { obtained, size, maxed };
}

export function dropOrder(pet: CatalogPet): CatalogDrop[] {
  return [...pet.drops.filter((d) => !d.instancia), ...pet.drops.filter((d) => d.instancia)];
}

export function dropPlace(drop: CatalogDrop, dungeonText: string): string {
  return drop.subzona && drop.mapa ? `${drop.subzona}, ${drop.mapa}` : dungeonText;
}

export function petMatches(pet: CatalogPet, search: string): boolean {
  const q = search.trim().toLowerCase();
  if (q === '') return true;
  return pet.nome.toLowerCase().includes(q) || pet.drops.some((d) => d.monstro.toLowerCase().includes(q));
}

// A pet that bears the name of a monster dropping another pet: hunting that
// monster gives souls of the other one.
export function homonymOf(
  pet: CatalogPet,
  lang: Language,
  catalog: readonly CatalogPet[] = PET_CATALOG,
): { monster: string; other: CatalogPet } | null {
  const own = catalog.find((p) => p.id === pet.id);
  if (!own) return null;
  const name = own.nome.toLowerCase();
  for (const other of catalog) {
    if (other.id === pet.id) continue;
    const drop = other.drops.find((d) => d.monstro.toLowerCase() === name);
    if (!drop) continue;
    const local = petCatalogFor(lang, catalog).find((p) => p.id === other.id) ?? other;
    const localDrop = local.drops.find((d) => d.npc === drop.npc);
    return { monster: localDrop?.monstro ?? pet.nome, other: local };
  }
  return null;
}
