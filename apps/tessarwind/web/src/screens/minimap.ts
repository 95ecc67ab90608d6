// The minimap's geometry: centre, scale, the tiles in view and distances.
import { formatFixed } from '../format';
import type { MinimapInfo, Point } from '../types';

export const MINIMAP_SIZE = 480;
export const ZOOM_FACTORS: readonly number[] = [1, 2, 4, 8, 16];
export const DEFAULT_ZOOM_STEP = 2;
export const BASE_TILE_ZOOM = 3;
export const DETAIL_TILE_ZOOM = 4;
export const TILE_PIXELS = 256;
export const POINT_MARGIN = 8;
export const MOB_COLORS: readonly string[] = [
  '#ff28dc',
  '#82ff00',
  '#ff2d2d',
  '#aa5aff',
  '#00d26e',
  '#ff82c8',
  '#00ebff',
  '#ffffff',
];

const HALF = MINIMAP_SIZE / 2;

export function usablePoint(p: Point | null | undefined): p is [number, number] {
  return !!p && typeof p[0] === 'number' && typeof p[1] === 'number' && Number.isFinite(p[0]) && Number.isFinite(p[1]);
}

export function minimapCentre(m: Pick<MinimapInfo, 'me' | 'groups'>): [number, number] {
  if (usablePoint(m.me)) return [m.me[0], m.me[1]];
  const pts = m.groups.flatMap((g) => g.points).filter(usablePoint);
  if (pts.length > 0) {
    return [pts.reduce((s, p) => s + p[0], 0) / pts.length, pts.reduce((s, p) => s + p[1], 0) / pts.length];
  }
  return [0.5, 0.5];
}

// Pixels per map unit at a zoom step; null when the map's size is unusable.
export function minimapScale(sizeM: number, step: number): number | null {
  if (!(sizeM > 0) || !Number.isFinite(sizeM)) return null;
  return sizeM / ZOOM_FACTORS[step];
}

export function toScreen(p: [number, number], c: [number, number], s: number): [number, number] {
  return [HALF + (p[0] - c[0]) * s, HALF + (p[1] - c[1]) * s];
}

export function inSquare([x, y]: [number, number]): boolean {
  return x >= -POINT_MARGIN && x <= MINIMAP_SIZE + POINT_MARGIN && y >= -POINT_MARGIN && y <= MINIMAP_SIZE + POINT_MARGIN;
}

export interface Tile {
  z: number;
  x: number;
  y: number;
  left: number;
  top: number;
  side: number;
}

export function visibleTiles(
  tiles: MinimapInfo['tiles'],
  z: number,
  c: [number, number],
  s: number,
): Tile[] {
  const range = tiles[String(z)];
  if (!range) return [];
  const [x0, y0, x1, y1] = range;
  const n = 2 ** z;
  const h = HALF / s;
  const cell = (v: number) => Math.min(Math.max(Math.floor(v * n), 0), n - 1);
  const out: Tile[] = [];
  for (let x = Math.max(cell(c[0] - h), x0); x <= Math.min(cell(c[0] + h), x1); x++) {
    for (let y = Math.max(cell(c[1] - h), y0); y <= Math.min(cell(c[1] + h), y1); y++) {
      out.push({ z, x, y, left: HALF + (x / n - c[0]) * s, top: HALF + (y / n - c[1]) * s, side: s / n + 0.5 });
    }
  }
  return out;
}

// Base tiles always; detail tiles too when one would show at least half its pixels.
export function minimapTiles(tiles: MinimapInfo['tiles'], c: [number, number], s: number): Tile[] {
  const base = visibleTiles(tiles, BASE_TILE_ZOOM, c, s);
  if (s / 16 < TILE_PIXELS / 2) return base;
  return [...base, ...visibleTiles(tiles, DETAIL_TILE_ZOOM, c, s)];
}

export function formatMinimapDistance(m: number): string {
  if (m < 1000) return `${Math.round(m)} m`;
  return `${formatFixed(m / 1000)} km`;
}

export function mobColor(index: number): string {
  return MOB_COLORS[index % MOB_COLORS.length];
}
