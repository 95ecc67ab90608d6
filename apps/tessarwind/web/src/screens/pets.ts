// The Pets screen's figures and lists: a radar row's drop chance, the
// collection's rows as filtered and searched.
import { formatPercent, MISSING } from '../format';
import { pendingRows, petMatches, type ProgressRow } from '../pets/catalog';

// A radar row's drop chance: "100%" from 1 up, one decimal below 10 %, none above.
export function radarChance(chance: number | null): string {
  if (typeof chance !== 'number' || !Number.isFinite(chance)) return MISSING;
  if (chance >= 1) return '100%';
  return formatPercent(chance, chance < 0.1 ? 1 : 0);
}

export function collectionList(rows: readonly ProgressRow[], type: string, search: string, showMaxed: boolean): ProgressRow[] {
  const list = [...pendingRows(rows), ...(showMaxed ? rows.filter((r) => r.left === null) : [])];
  return list.filter((r) => (type === 'todos' || r.pet.tipo === type) && petMatches(r.pet, search));
}
