// The Characters screen: the own character and the players in view.
import { ArrowDownUp, Search, Users } from 'lucide-react';
import { useState } from 'react';
import { formatInt, formatMetres, MISSING } from '../format';
import { useTexts } from '../texts';
import { Card, Chip, EmptyState, PageHeader, Segmented, Stat, type Tone } from '../ui/blocks';
import { usePageStoreState } from '../usePageStore';
import { twoDigits } from './fight';
import { playerCounts, shownPlayers, type PlayerSort, type SideFilter } from './players';

const SIDE_TONES: Record<string, Tone> = { self: 'primary', ally: 'ok', enemy: 'bad', unknown: 'none' };

export function PlayersPage() {
  const t = useTexts();
  const nearby = usePageStoreState((s) => s.snapshot.nearby);
  const [filter, setFilter] = useState<SideFilter>('todos');
  const [search, setSearch] = useState('');
  const [sort, setSort] = useState<PlayerSort>('distance');
  const counts = playerCounts(nearby);
  const rows = shownPlayers(nearby, filter, search, sort);
  const hasOthers = rows.some((p) => p.side !== 'self');
  const sortHeader = (key: PlayerSort, label: string) => (
    <th className="n">
      <button type="button" className="sort-button" aria-pressed={sort === key} onClick={() => setSort(key)}>
        {label}
        <ArrowDownUp size={11} />
      </button>
    </th>
  );
  return (
    <div className="screen players" data-screen="personagens">
      <PageHeader eyebrow={t.players.eyebrow} title={t.nav.personagens} subtitle={t.players.subtitle} />
      <div className="stats">
        <Stat label={t.players.inView} value={twoDigits(counts.inView)} hint={t.players.inViewHint} />
        <Stat label={t.players.allies} value={twoDigits(counts.allies)} hint={t.players.alliesHint} tone="ok" />
        <Stat label={t.players.enemies} value={twoDigits(counts.enemies)} hint={t.players.enemiesHint} tone="bad" />
        <Stat
          label={t.players.closest}
          value={counts.closest === null ? MISSING : formatMetres(counts.closest)}
          hint={t.players.closestHint}
          tone="primary"
        />
      </div>
      <Card
        title={
          <Segmented
            label={t.players.faction}
            selected={filter}
            onChange={setFilter}
            options={[
              { id: 'todos', label: t.players.all, count: counts.inView },
              { id: 'aliados', label: t.players.allies, count: counts.allies },
              { id: 'inimigos', label: t.players.enemies, count: counts.enemies },
            ]}
          />
        }
        aside={
          <label className="search">
            <Search size={14} />
            <input type="search" placeholder={t.players.search} aria-label={t.players.search} value={search} onChange={(e) => setSearch(e.currentTarget.value)} />
          </label>
        }
      >
        {hasOthers ? (
          <table className="data">
            <thead>
              <tr>
                <th>{t.players.player}</th>
                <th>{t.players.class}</th>
                <th className="n">{t.players.level}</th>
                {sortHeader('combatPower', t.players.cp)}
                {sortHeader('itemPoints', t.players.items)}
                {sortHeader('distance', t.players.distance)}
              </tr>
            </thead>
            <tbody>
              {rows.map((p, i) => (
                <tr key={i} className={(p.side === 'self' ? 'self' : '') + (p.stale ? ' stale' : '')}>
                  <td>
                    <span className={`player-name side-${p.side}`}>{p.name}</span>{' '}
                    <Chip text={t.players.side[p.side]} tone={SIDE_TONES[p.side]} />
                  </td>
                  <td className="muted">{p.class}</td>
                  <td className="n">{p.level ?? MISSING}</td>
                  <td className="n">{formatInt(p.combatPower)}</td>
                  <td className="n">{formatInt(p.itemPoints)}</td>
                  <td className="n">{formatMetres(p.distance)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        ) : (
          <EmptyState
            icon={<Users size={22} />}
            title={t.players.nobody}
            text={counts.inView > 0 ? t.players.noneFiltered : t.players.noneYet}
          />
        )}
      </Card>
    </div>
  );
}
