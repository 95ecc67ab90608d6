// The Pets screen: the local radar with its minimap, and the collection with
// each pet's progress, type bonus and sources.
import { AlertTriangle, Map as MapIcon, MapPin, PawPrint, Radar, Search } from 'lucide-react';
import { useLayoutEffect, useMemo, useRef, useState } from 'react';
import { formatInt, formatMetres, formatPercent, levelText, MISSING } from '../format';
import { revealInList, useScrollTop } from '../root/scroll';
import { dataSiteUrl, localizeSourceUrl } from '../links';
import {
  collectionCounts,
  dropOrder,
  dropPlace,
  homonymOf,
  PET_TYPES,
  petCatalogFor,
  pendingRows,
  progressRows,
  typeInfoFor,
  typeName,
  type ProgressRow,
} from '../pets/catalog';
import { useLanguage, useTexts } from '../texts';
import type { RadarEntry, RadarInfo } from '../types';
import { Card, Chip, EmptyState, ExternalLink, MarkBold, PageHeader, ProgressBar, Segmented, Stat, Switch } from '../ui/blocks';
import { useRelativeTime } from '../ui/relativeTime';
import { usePageStoreState } from '../usePageStore';
import { MinimapView } from './MinimapView';
import { mobColor } from './minimap';
import { collectionList, radarChance } from './pets';

type View = 'radar' | 'colecao';

export function PetsPage() {
  const t = useTexts();
  const lang = useLanguage();
  const pets = usePageStoreState((s) => s.snapshot.pets);
  const catalog = petCatalogFor(lang);
  const collection = pets.collection;
  const rows = useMemo(() => progressRows(collection, catalog), [collection, catalog]);
  const counts = collectionCounts(rows);
  const pending = useMemo(() => pendingRows(rows), [rows]);
  const [view, setView] = useState<View>('radar');
  const [type, setType] = useState('todos');
  const [search, setSearch] = useState('');
  const [showMaxed, setShowMaxed] = useState(false);
  const [selected, setSelected] = useState<number | null>(null);
  // The pet picked in the radar, for the collection to scroll its list to.
  const picked = useRef<number | null>(null);
  const scrollTop = useScrollTop();
  // Each view opens at its top.
  useLayoutEffect(scrollTop, [view, scrollTop]);

  const pick = (petId: number) => {
    setType('todos');
    setSearch('');
    setSelected(petId);
    picked.current = petId;
    setView('colecao');
  };
  const takePicked = () => {
    const id = picked.current;
    picked.current = null;
    return id;
  };

  const savedAt = useRelativeTime(pets.savedAt);
  const subtitle = pets.ready
    ? t.pets.subtitle + (pets.savedAt !== null ? t.pets.savedAt(savedAt) : '')
    : t.pets.notReady;

  return (
    <div className="screen pets" data-screen="mascotes">
      <PageHeader eyebrow={t.pets.eyebrow} title={t.nav.mascotes} subtitle={subtitle} />
      {pets.error !== null && (
        <div className="callout">
          <AlertTriangle size={16} />
          <span>{pets.error}</span>
        </div>
      )}
      <div className="stats">
        <Stat
          label={t.pets.collection}
          value={pets.ready ? `${counts.obtained}/${counts.size}` : MISSING}
          hint={t.pets.collectionHint}
          tone="primary"
        />
        <Stat label={t.pets.maxed} value={counts.maxed} hint={t.pets.maxedHint} tone="ok" />
        <Stat label={t.pets.pending} value={pending.length} hint={t.pets.pendingHint} />
        <Stat label={t.pets.session} value={`+${pets.session.souls}`} hint={t.pets.sessionHint(pets.session.levelUps)} tone="pet" />
      </div>
      <Segmented
        label={t.pets.view}
        selected={view}
        onChange={setView}
        options={[
          { id: 'radar', label: t.pets.radar },
          { id: 'colecao', label: t.pets.collection },
        ]}
      />
      {view === 'radar' ? (
        <RadarView radar={pets.radar} ready={pets.ready} onPick={pick} />
      ) : (
        <CollectionView
          rows={rows}
          pending={pending}
          lastGain={pets.lastGain}
          type={type}
          setType={setType}
          search={search}
          setSearch={setSearch}
          showMaxed={showMaxed}
          setShowMaxed={setShowMaxed}
          selected={selected}
          setSelected={setSelected}
          takePicked={takePicked}
        />
      )}
    </div>
  );
}

function CollectionView(props: {
  rows: ProgressRow[];
  pending: ProgressRow[];
  lastGain: number | null;
  type: string;
  setType: (t: string) => void;
  search: string;
  setSearch: (s: string) => void;
  showMaxed: boolean;
  setShowMaxed: (v: boolean) => void;
  selected: number | null;
  setSelected: (id: number) => void;
  takePicked: () => number | null;
}) {
  const t = useTexts();
  const lang = useLanguage();
  const listBox = useRef<HTMLDivElement>(null);
  const { takePicked } = props;
  // A pet picked in the radar is scrolled into the list's view.
  useLayoutEffect(() => {
    const id = takePicked();
    const box = listBox.current;
    const entry = id === null ? null : box?.querySelector<HTMLElement>(`[data-pet="${id}"]`);
    if (box && entry) revealInList(box, entry);
  }, [takePicked]);
  const list = collectionList(props.rows, props.type, props.search, props.showMaxed);
  const shown = list.find((r) => r.pet.id === props.selected) ?? list[0] ?? null;
  const options = [
    { id: 'todos', label: t.pets.all, count: props.pending.length },
    ...PET_TYPES.map((ty) => ({ id: ty, label: typeName(lang, ty), count: props.pending.filter((r) => r.pet.tipo === ty).length })),
  ];
  return (
    <>
      <div className="toolbar">
        <Segmented label={t.pets.type} selected={props.type} options={options} onChange={props.setType} />
        <label className="search">
          <Search size={14} />
          <input type="search" placeholder={t.pets.search} aria-label={t.pets.search} value={props.search} onChange={(e) => props.setSearch(e.currentTarget.value)} />
        </label>
        <span className="toolbar-end">
          <span>{t.pets.showMaxed}</span>
          <Switch checked={props.showMaxed} label={t.pets.showMaxed} onChange={props.setShowMaxed} />
        </span>
      </div>
      <div className="pets-layout">
        <div className="pet-list" ref={listBox}>
          {list.length === 0 ? (
            <EmptyState icon={<Search size={22} />} title={t.pets.nothing} text={t.pets.nothingHint} />
          ) : (
            list.map((r) => (
              <PetListItem key={r.pet.id} row={r} current={shown?.pet.id === r.pet.id} gain={props.lastGain === r.pet.id} onClick={() => props.setSelected(r.pet.id)} />
            ))
          )}
        </div>
        <div className="pet-detail-column">{shown && <PetDetail row={shown} />}</div>
      </div>
    </>
  );
}

export function LevelDots(props: { level: number }) {
  const t = useTexts();
  return (
    <span className="level-dots" role="img" aria-label={t.pets.levelOf(props.level)}>
      {[1, 2, 3].map((n) => (
        <span key={n} className={'level-dot' + (n <= props.level ? ' on' : '')} />
      ))}
    </span>
  );
}

function sourceLine(r: ProgressRow, dungeon: string, unknown: string): string {
  const drop = dropOrder(r.pet)[0];
  if (drop) return `${drop.monstro} ${levelText(drop.nivel)} · ${dropPlace(drop, dungeon)}`;
  if (r.pet.baus[0]) return r.pet.baus[0].nome;
  if (r.pet.outras_fontes[0]) return r.pet.outras_fontes[0];
  return unknown;
}

function PetListItem(props: { row: ProgressRow; current: boolean; gain: boolean; onClick: () => void }) {
  const t = useTexts();
  const r = props.row;
  return (
    <button
      type="button"
      className={'pet-item' + (props.current ? ' current' : '') + (props.gain ? ' gain' : '')}
      aria-pressed={props.current}
      data-pet={r.pet.id}
      onClick={props.onClick}
    >
      <span className="pet-item-head">
        <strong>{r.pet.nome}</strong>
        <LevelDots level={r.level} />
        <span className="pet-text num">{r.need === null ? t.pets.max : `${r.souls}/${r.need}`}</span>
      </span>
      {r.need !== null && <ProgressBar value={r.souls} max={r.need} tone="pet" />}
      <span className="muted small">{sourceLine(r, t.pets.dungeon, t.pets.unknownSource)}</span>
    </button>
  );
}

function PetDetail(props: { row: ProgressRow }) {
  const t = useTexts();
  const lang = useLanguage();
  const r = props.row;
  const pet = r.pet;
  const info = typeInfoFor(lang, pet.tipo);
  const homonym = homonymOf(pet, lang);
  const speeds = pet.velocidades;
  return (
    <Card title={pet.nome} icon={<PawPrint size={16} />} aside={<Chip text={typeName(lang, pet.tipo)} tone="pet" />} className="pet-detail">
      <div className="pet-progress-line">
        <LevelDots level={r.level} />
        <span>{r.level === 0 ? t.pets.notObtained : r.level >= 3 ? t.pets.atMax : t.pets.level(r.level)}</span>
      </div>
      {r.need !== null && (
        <>
          <ProgressBar value={r.souls} max={r.need} tone="pet" />
          <div className="muted small num">{t.pets.progress(r.souls, r.need, r.left ?? 0)}</div>
        </>
      )}
      <h3>{t.pets.status(typeName(lang, pet.tipo))}</h3>
      {info && info.bonus_inicial && info.bonus_maximo ? (
        <ul className="bonus-list">
          {[info.bonus_inicial, info.bonus_maximo].map((bonus, i) => (
            <li key={i}>
              <strong>{levelText(bonus.nivel)}</strong> {bonus.atributos.join(' · ')}
            </li>
          ))}
        </ul>
      ) : (
        <div className="muted">{t.pets.noBonus}</div>
      )}
      {info && <div className="muted small">{t.pets.slots(info.espacos_opcao, info.custo_rolagem)}</div>}
      {speeds && (
        <div className="muted small">{t.pets.speeds(formatInt(speeds.andar), formatInt(speeds.correr), formatInt(speeds.planar))}</div>
      )}
      {homonym && (
        <div className="callout">
          <AlertTriangle size={16} />
          <span>
            <MarkBold text={t.pets.homonym(homonym.monster, homonym.other.nome)} />
          </span>
        </div>
      )}
      {pet.drops.length > 0 && (
        <>
          <h3>{t.pets.drops}</h3>
          <table className="data compact">
            <thead>
              <tr>
                <th>{t.pets.monster}</th>
                <th className="n">{t.players.level}</th>
                <th>{t.pets.where}</th>
                <th className="n">{t.pets.chance}</th>
              </tr>
            </thead>
            <tbody>
              {dropOrder(pet).map((d, i) => (
                <tr key={i}>
                  <td>{d.monstro}</td>
                  <td className="n">{d.nivel}</td>
                  <td>{dropPlace(d, t.pets.dungeon)}</td>
                  <td className="n">{formatPercent(d.chance, 0)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </>
      )}
      {pet.missoes.length > 0 && (
        <>
          <h3>{t.pets.quests}</h3>
          <ul className="plain-list">
            {pet.missoes.map((q, i) => (
              <li key={i}>
                <strong>{q.nome}</strong>{' '}
                <span className="muted">
                  {levelText(q.nivel)} · {q.onde}
                </span>
              </li>
            ))}
          </ul>
        </>
      )}
      {pet.baus.length > 0 && (
        <>
          <h3>{t.pets.boxes}</h3>
          <ul className="plain-list">
            {pet.baus.map((bx, i) => (
              <li key={i}>
                {bx.nome} <span className="num">{formatPercent(bx.chance, 2)}</span>
                {bx.origem ? <span className="muted"> · {bx.origem}</span> : null}
              </li>
            ))}
          </ul>
        </>
      )}
      <ExternalLink url={localizeSourceUrl(pet.fonte, lang)} className="small">
        {t.pets.sourcesCredit}
      </ExternalLink>
    </Card>
  );
}

function RadarView(props: { radar: RadarInfo; ready: boolean; onPick: (petId: number) => void }) {
  const t = useTexts();
  const lang = useLanguage();
  const r = props.radar;
  if (!props.ready) {
    return (
      <Card>
        <EmptyState icon={<Radar size={22} />} title={t.radar.waiting} text={t.radar.waitingHint} />
      </Card>
    );
  }
  const mobs = r.minimap?.mobs ?? [];
  const colorOf = (npc: number): string | null => {
    const i = mobs.findIndex((m) => m.npc === npc);
    return i < 0 ? null : mobColor(i);
  };
  const regions: { name: string; entries: RadarEntry[] }[] = [];
  for (const e of r.here) {
    const name = e.region ?? MISSING;
    let g = regions.find((x) => x.name === name);
    if (!g) regions.push((g = { name, entries: [] }));
    g.entries.push(e);
  }
  return (
    <>
      <div className="radar-head">
        <h2>{r.map !== null ? r.map + (r.region !== null ? ` · ${r.region}` : '') : t.radar.unknownPlace}</h2>
        <div className="muted">{r.map !== null ? t.radar.placeHint : t.radar.unknownHint}</div>
      </div>
      <div className="stats">
        <Stat label={t.radar.petsHere} value={r.pets} hint={t.radar.petsHereHint} tone="pet" />
        <Stat label={t.radar.soulsLeft} value={formatInt(r.soulsLeft)} hint={t.radar.soulsLeftHint} />
        <Stat
          label={t.radar.fastest}
          value={r.best ? `~${formatInt(r.best[2])}` : MISSING}
          hint={r.best ? t.radar.fastestHint(r.best[0], r.best[1]) : t.radar.nothingHere}
          tone="ok"
        />
        <Stat label={t.radar.inView} value={r.near.length} hint={t.radar.inViewHint} tone="primary" />
      </div>
      <Card
        title={t.radar.near}
        icon={<MapPin size={16} />}
        aside={r.stale && r.near.length > 0 ? <span className="muted small">{t.radar.approx}</span> : undefined}
      >
        {r.near.length === 0 ? (
          <div className="muted">{t.radar.noneNear}</div>
        ) : (
          <RadarTable
            entries={r.near}
            lastLabel={t.radar.dist}
            last={(e) => (e.distance === null ? MISSING : (r.stale ? '~' : '') + formatMetres(e.distance))}
            colorOf={colorOf}
            onPick={props.onPick}
          />
        )}
      </Card>
      {r.minimap && (
        <Card title={t.radar.minimap} icon={<MapIcon size={16} />} aside={<span className="muted small">{t.radar.minimapHint}</span>}>
          <MinimapView minimap={r.minimap} onPick={props.onPick} />
        </Card>
      )}
      {r.here.length > 0 && (
        <Card title={t.radar.here} icon={<MapIcon size={16} />} aside={<span className="muted small">{t.radar.hereHint(r.here.length)}</span>}>
          {regions.map((g) => {
            const here = r.region !== null && g.name === r.region;
            return (
              <div key={g.name} className="region-group">
                <h3 className={here ? 'primary-text' : undefined}>
                  {g.name} {here && <Chip text={t.radar.youAreHere} tone="ok" />}
                </h3>
                <RadarTable
                  entries={g.entries}
                  lastLabel={t.radar.spawns}
                  last={(e) => (e.spawns === null ? MISSING : String(e.spawns))}
                  colorOf={() => null}
                  onPick={props.onPick}
                />
              </div>
            );
          })}
        </Card>
      )}
      <ExternalLink url={dataSiteUrl(lang, 'varo-2/monsters')} className="small">
        {t.radar.credit}
      </ExternalLink>
    </>
  );
}

// Columns: monster, pet, level, souls left, chance, and the caller's last one.
const RADAR_WIDTHS = ['34%', '29%', '7%', '10%', '10%', '10%'];

// A radar table cell of one text, which it carries as its title as well.
function Cell(props: { text: string; head?: boolean; n?: boolean }) {
  const Tag = props.head ? 'th' : 'td';
  return (
    <Tag className={props.n ? 'n' : undefined} title={props.text}>
      {props.text}
    </Tag>
  );
}

function RadarTable(props: {
  entries: RadarEntry[];
  lastLabel: string;
  last: (e: RadarEntry) => string;
  colorOf: (npc: number) => string | null;
  onPick: (petId: number) => void;
}) {
  const t = useTexts();
  return (
    <table className="data radar-table">
      <colgroup>
        {RADAR_WIDTHS.map((w, i) => (
          <col key={i} style={{ width: w }} />
        ))}
      </colgroup>
      <thead>
        <tr>
          <Cell head text={t.pets.monster} />
          <Cell head text={t.radar.pet} />
          <Cell head n text={t.players.level} />
          <Cell head n text={t.radar.left} />
          <Cell head n text={t.pets.chance} />
          <Cell head n text={props.lastLabel} />
        </tr>
      </thead>
      <tbody>
        {props.entries.map((e, i) => {
          const color = props.colorOf(e.npc);
          const count = e.count !== null && e.count > 1 ? ` ×${e.count}` : '';
          const level = ` · ${levelText(e.level)}`;
          return (
            <tr key={i}>
              <td title={e.monster + count + level}>
                {color !== null && <span className="mob-dot" style={{ background: color }} title={t.radar.mobColor} />}
                <strong>{e.monster}</strong>
                {count}
                <span className="muted small">{level}</span>
              </td>
              <td>
                {/* The whole name, then what the link does. */}
                <button type="button" className="link-button" title={`${e.pet}\n${t.radar.petLink}`} onClick={() => props.onPick(e.petId)}>
                  {e.pet}
                </button>
              </td>
              <Cell n text={e.petLevel > 0 ? String(e.petLevel) : MISSING} />
              <Cell n text={String(e.left)} />
              <Cell n text={radarChance(e.chance)} />
              <Cell n text={props.last(e)} />
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}
