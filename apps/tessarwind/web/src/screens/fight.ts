// Labels and figures of a fight record, shared by the DPS and Home screens,
// the fight each screen shows, and the keys of a player's skill rows.
import { formatCompact, formatDuration, formatPercent, levelText } from '../format';
import type { Texts } from '../texts';
import type { FightView, Snapshot } from '../types';
import type { Tone } from '../ui/blocks';

// The fight picked from the history when it is still kept, else the current
// one, else the latest kept.
export function shownFight(
  current: FightView | null,
  history: readonly FightView[],
  selected: number | null,
): FightView | null {
  if (selected !== null) {
    const h = history.find((f) => f.id === selected);
    if (h) return h;
  }
  return current ?? history[0] ?? null;
}

// The fight the Home screen shows: the current one, else the latest kept.
export function homeFight(s: Snapshot): FightView | null {
  return s.dps.current ?? s.dps.history[0] ?? null;
}

export function targetLabel(f: FightView, t: Texts): string {
  const target = f.target;
  if (target.summon) return target.name ? t.target.summonOf(target.name) : t.target.playerSummon;
  if (target.name) return target.name;
  if (target.maxHp !== null) return t.target.monster;
  return t.target.unknown;
}

export function targetBadge(f: FightView, t: Texts): { text: string; tone: Tone } | null {
  if (f.pvp) return { text: 'PvP', tone: 'bad' };
  const role = f.target.role;
  if (role === null) return null;
  if (role === 'monstro') return f.target.rank && f.target.rank !== 'Normal' ? { text: f.target.rank, tone: 'none' } : null;
  if (role === 'chefe') return { text: t.target.boss, tone: 'warn' };
  return { text: t.target.named, tone: role === 'nomeado' ? 'primary' : 'none' };
}

export interface TargetLife {
  hp: number;
  max: number;
  percent: number;
  dead: boolean;
}

export function targetLife(f: FightView): TargetLife | null {
  const { hp, maxHp } = f.target;
  if (hp === null || maxHp === null || maxHp === 0) return null;
  return { hp, max: maxHp, percent: Math.min(100, (hp / maxHp) * 100), dead: hp === 0 };
}

export function targetDetails(f: FightView, short: boolean, t: Texts): string {
  const target = f.target;
  const parts: string[] = [];
  if (target.level) {
    const [a, b] = target.level;
    parts.push(levelText(a === b ? a : `${a}–${b}`));
  }
  if (target.rank && target.role !== 'monstro') parts.push(target.rank);
  if (target.dungeon) parts.push(target.dungeon);
  if (!short) {
    if (target.maxHp !== null && targetLife(f) === null) parts.push(t.target.hp(formatCompact(target.maxHp)));
    if (target.furyS !== null) parts.push(t.target.furyIn(formatDuration(target.furyS)));
  }
  return parts.join(' · ');
}

export function rowShare(damage: number, total: number): number {
  return total > 0 ? damage / total : 0;
}

// The sum of the rows' damage per second (a missing dps adds nothing).
export function groupDps(f: FightView): number {
  return f.rows.reduce((s, r) => s + (typeof r.dps === 'number' && Number.isFinite(r.dps) ? r.dps : 0), 0);
}

// The ranking as one line for the game's chat.
export function chatText(f: FightView, t: Texts): string {
  const rows = f.rows.map(
    (r, i) => `${i + 1}. ${r.name} ${formatCompact(r.dps)}/s (${formatPercent(rowShare(r.damage, f.total), 0)})`,
  );
  return `${targetLabel(f, t)}: ${rows.join(' · ')}`;
}

export function twoDigits(n: number): string {
  return String(n).padStart(2, '0');
}

// Row keys that follow a skill when the order changes: its id, and which
// occurrence of that id it is.
export function occurrenceKeys(ids: readonly number[]): string[] {
  const seen = new Map<number, number>();
  return ids.map((id) => {
    const n = seen.get(id) ?? 0;
    seen.set(id, n + 1);
    return `${id}-${n}`;
  });
}
