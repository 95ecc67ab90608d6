// The minimap of the radar: one north-up SVG square around the character with
// the map's tiles, the spawn points of pending pets, the pet monsters in view
// and the character, a zoom of five steps, a legend and notes on the scale.
import { Minus, Plus } from 'lucide-react';
import { useState } from 'react';
import { mapTileUrl } from '../links';
import { useTexts } from '../texts';
import type { MinimapInfo } from '../types';
import { usePageStoreState } from '../usePageStore';
import {
  DEFAULT_ZOOM_STEP,
  formatMinimapDistance,
  inSquare,
  MINIMAP_SIZE,
  minimapCentre,
  minimapScale,
  minimapTiles,
  mobColor,
  toScreen,
  usablePoint,
  ZOOM_FACTORS,
} from './minimap';

const PET_COLOR = '#e8b86a';
const STRONG_COLOR = '#fff200';

export function MinimapView(props: { minimap: MinimapInfo; onPick: (petId: number) => void }) {
  const t = useTexts();
  const m = props.minimap;
  const [step, setStep] = useState(DEFAULT_ZOOM_STEP);
  const s = minimapScale(m.sizeM, step);
  const c = minimapCentre(m);
  const iconBase = usePageStoreState((st) => st.iconBase);
  const tilesAvailable = mapTileUrl(iconBase, m.world, 3, 0, 0) !== null;
  const mobIndex = new Map<number, number>();
  m.mobs.forEach((mob, i) => {
    if (!mobIndex.has(mob.npc)) mobIndex.set(mob.npc, i);
  });
  const ordered = [...m.groups.filter((g) => !g.strong), ...m.groups.filter((g) => g.strong)];
  const firstPet = (pets: { id: number }[]) => {
    if (pets[0]) props.onPick(pets[0].id);
  };

  return (
    <div className="minimap">
      <svg
        className="minimap-svg"
        viewBox={`0 0 ${MINIMAP_SIZE} ${MINIMAP_SIZE}`}
        role="img"
        aria-label={t.minimap.label(m.map)}
      >
        <rect x={0} y={0} width={MINIMAP_SIZE} height={MINIMAP_SIZE} fill="#121a24" />
        {s !== null && (
          <>
            {minimapTiles(m.tiles, c, s).map((tile) => {
              const url = mapTileUrl(iconBase, m.world, tile.z, tile.x, tile.y);
              return url === null ? null : (
                <image
                  key={`${tile.z}/${tile.x}/${tile.y}`}
                  className="minimap-tile"
                  href={url}
                  x={tile.left}
                  y={tile.top}
                  width={tile.side}
                  height={tile.side}
                  preserveAspectRatio="none"
                />
              );
            })}
            {ordered.map((g, gi) =>
              g.points.filter(usablePoint).map((p, pi) => {
                const at = toScreen(p, c, s);
                if (!inSquare(at)) return null;
                const mi = mobIndex.get(g.npc);
                const fill = g.strong ? STRONG_COLOR : mi !== undefined ? mobColor(mi) : PET_COLOR;
                const names = g.pets.map((x) => x.name).join(', ');
                return (
                  <circle
                    key={`g${gi}-${pi}`}
                    className={'spawn-point' + (g.strong ? ' strong' : '')}
                    data-npc={g.npc}
                    cx={at[0]}
                    cy={at[1]}
                    r={g.strong ? 4.5 : 3.5}
                    fill={fill}
                    stroke={g.strong ? '#6b5a00' : '#0b1117'}
                    strokeWidth={g.strong ? 1.6 : 1}
                    onClick={() => firstPet(g.pets)}
                  >
                    <title>{`${g.monster}\n${names}${g.strong ? ` (${t.minimap.strongTag})` : ''}\n${t.minimap.clickPet}`}</title>
                  </circle>
                );
              }),
            )}
            {m.mobs.map((mob, i) =>
              mob.positions.filter(usablePoint).map((p, pi) => {
                const at = toScreen(p, c, s);
                if (!inSquare(at)) return null;
                return (
                  <g key={`m${i}-${pi}`} className="mob-marker" data-npc={mob.npc} onClick={() => firstPet(mob.pets)}>
                    <title>{`${mob.monster} (${t.minimap.inViewTag})\n${mob.pets.map((x) => x.name).join(', ')}`}</title>
                    <circle cx={at[0]} cy={at[1]} r={9} fill="rgba(0,0,0,0.82)" />
                    <circle cx={at[0]} cy={at[1]} r={7} fill={mobColor(i)} stroke="#fff" strokeWidth={2} />
                  </g>
                );
              }),
            )}
            {usablePoint(m.me) && (
              <circle className="me-marker" cx={toScreen(m.me, c, s)[0]} cy={toScreen(m.me, c, s)[1]} r={6} fill="#51bfff" stroke="#fff" strokeWidth={2} />
            )}
          </>
        )}
        <text x={468} y={20} className="north-mark" textAnchor="middle" dominantBaseline="central">
          N
        </text>
        <text x={10} y={470} className="scale-text">
          {`${m.map} · ↔ ${formatMinimapDistance(MINIMAP_SIZE * ZOOM_FACTORS[step])}`}
        </text>
      </svg>
      <div className="minimap-bar">
        <button type="button" className="icon-button" aria-label={t.minimap.zoomOut} title={t.minimap.zoomOut} onClick={() => setStep(Math.min(4, step + 1))}>
          <Minus size={16} />
        </button>
        <button type="button" className="icon-button" aria-label={t.minimap.zoomIn} title={t.minimap.zoomIn} onClick={() => setStep(Math.max(0, step - 1))}>
          <Plus size={16} />
        </button>
        <div className="minimap-legend">
          <span>
            <i className="legend-dot" style={{ background: PET_COLOR }} />
            {t.minimap.legendPoint}
          </span>
          <span>
            <i className="legend-dot" style={{ background: STRONG_COLOR }} />
            {t.minimap.legendStrong}
          </span>
          <span>
            <i className="legend-dot" style={{ background: '#51bfff' }} />
            {t.minimap.legendMe}
          </span>
          <span>{t.minimap.legendMobs}</span>
        </div>
      </div>
      <div className="minimap-notes">
        {usablePoint(m.me) && m.groups.length === 0 && <div>{t.minimap.noneInRadius}</div>}
        {!usablePoint(m.me) && <div>{t.minimap.noPosition}</div>}
        {m.scaleOk === false && <div className="warn-text">{t.minimap.scaleOff(formatMinimapDistance(m.scaleError ?? 0))}</div>}
        {m.scaleOk === null && !m.calibrated && <div>{t.minimap.scaleUnchecked}</div>}
        {!tilesAvailable && <div>{t.minimap.noTiles}</div>}
      </div>
    </div>
  );
}
