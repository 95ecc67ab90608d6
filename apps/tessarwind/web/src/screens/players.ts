// The Characters screen's counts, filter, search and order.
import type { NearbyPlayer } from '../types';

export type SideFilter = 'todos' | 'aliados' | 'inimigos';
export type PlayerSort = 'distance' | 'combatPower' | 'itemPoints';

export function playerCounts(nearby: readonly NearbyPlayer[]) {
  const others = nearby.filter((p) => p.side !== 'self');
  const distances = others.map((p) => p.distance).filter((d): d is number => typeof d === 'number');
  return {
    inView: others.length,
    allies: others.filter((p) => p.side === 'ally').length,
    enemies: others.filter((p) => p.side === 'enemy').length,
    closest: distances.length > 0 ? Math.min(...distances) : null,
  };
}

export function shownPlayers(
  nearby: readonly NearbyPlayer[],
  filter: SideFilter,
  search: string,
  sort: PlayerSort,
): NearbyPlayer[] {
  const q = search.trim().toLowerCase();
  const self = nearby.filter((p) => p.side === 'self');
  const others = nearby.filter(
    (p) =>
      p.side !== 'self' &&
      (filter === 'todos' || (filter === 'aliados' ? p.side === 'ally' : p.side === 'enemy')) &&
      p.name.toLowerCase().includes(q),
  );
  const key = (p: NearbyPlayer): number =>
    sort === 'distance' ? (p.distance ?? -1) : sort === 'combatPower' ? -(p.combatPower ?? 0) : -(p.itemPoints ?? 0);
  // Array.prototype.sort is stable: equal keys keep the snapshot's order.
  return [...self, ...others.sort((a, b) => key(a) - key(b))];
}
