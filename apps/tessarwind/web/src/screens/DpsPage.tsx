// The DPS screen: the fights kept, the target, the ranking, a text for the
// game's chat, and one player's skills and casts.
import { ArrowLeft, Crown, ExternalLink as LinkIcon, Gauge, History, ListOrdered, Skull, Swords, Zap } from 'lucide-react';
import { memo, useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../store';
import {
  formatCompact,
  formatDuration,
  formatFixed,
  formatInt,
  formatPercent,
  levelText,
  MISSING,
} from '../format';
import { dataSiteUrl, localizeSourceUrl, skillIconUrl } from '../links';
import { useLanguage, useTexts } from '../texts';
import { keepUnchanged } from '../bridge/keep';
import type { CastView, FightRowView, FightView, PlayerDetail, SkillView } from '../types';
import { Card, Chip, EmptyState, ExternalLink, PageHeader, ProgressBar, Stat } from '../ui/blocks';
import { useRelativeTime } from '../ui/relativeTime';
import { usePageStore, usePageStoreState } from '../usePageStore';
import {
  chatText,
  groupDps,
  occurrenceKeys,
  rowShare,
  shownFight,
  targetBadge,
  targetDetails,
  targetLabel,
  targetLife,
  twoDigits,
} from './fight';

export const DETAIL_REFRESH_MS = 1_000;

export function DpsPage() {
  const t = useTexts();
  const b = usePageStore();
  const { current, history } = usePageStoreState((s) => s.snapshot.dps);
  const [selected, setSelected] = useState<number | null>(null);
  const [actor, setActor] = useState<number | null>(null);
  const fight = shownFight(current, history, selected);
  const live = fight !== null && fight === current;
  const highlighted = live ? null : (fight?.id ?? null);

  const select = useCallback((key: number | null) => {
    setSelected(key);
    setActor(null);
  }, []);
  const back = useCallback(() => setActor(null), []);

  const copy = () => {
    if (!fight) return;
    const text = chatText(fight, t);
    if (navigator.clipboard) navigator.clipboard.writeText(text).catch(() => {});
  };

  return (
    <div className="screen dps" data-screen="dps">
      <PageHeader
        eyebrow={t.dps.eyebrow}
        title="DPS"
        subtitle={t.dps.subtitle}
        actions={
          <>
            <button type="button" className="button" disabled={current === null} onClick={() => void b.resetFight()}>
              {t.dps.reset}
            </button>
            <button type="button" className="button" disabled={fight === null} onClick={copy}>
              {t.dps.copy}
            </button>
          </>
        }
      />
      <div className="dps-layout">
        <Card title={t.dps.recent} icon={<History size={16} />} className="fight-list">
          <div className="fight-entries">
            {[...(current ? [current] : []), ...history].map((f) => {
              const key = f === current ? null : f.id;
              return (
                <FightEntry
                  key={key === null ? 'current' : `h${key}`}
                  fight={f}
                  entry={key}
                  now={f === current}
                  highlighted={key === highlighted && fight !== null}
                  ended={f.started !== null ? f.started + f.duration : null}
                  onSelect={select}
                />
              );
            })}
          </div>
        </Card>
        <div className="dps-main">
          {fight === null || fight.rows.length === 0 ? (
            <Card>
              <EmptyState icon={<Swords size={22} />} title={t.dps.noFight} text={t.dps.noFightHint} />
            </Card>
          ) : actor !== null ? (
            <PlayerDetailView fight={fight} live={live} actor={actor} onBack={back} />
          ) : (
            <>
              <TargetBanner fight={fight} live={live} />
              <FightStats fight={fight} />
              <Ranking fight={fight} onOpen={setActor} />
            </>
          )}
        </div>
      </div>
    </div>
  );
}

// One fight of the list; redrawn only when its own figures change.
const FightEntry = memo(function FightEntry(props: {
  fight: FightView;
  entry: number | null;
  now: boolean;
  highlighted: boolean;
  ended: number | null;
  onSelect: (entry: number | null) => void;
}) {
  const t = useTexts();
  const f = props.fight;
  const badge = targetBadge(f, t);
  const when = useRelativeTime(props.ended);
  return (
    <button
      type="button"
      className={'fight-entry' + (props.highlighted ? ' current' : '')}
      aria-current={props.highlighted ? 'true' : undefined}
      onClick={() => props.onSelect(props.entry)}
    >
      <strong>{targetLabel(f, t)}</strong>
      <span className="fight-entry-line">
        {props.now && <Chip text={t.dps.now} tone="ok" />}
        {badge && <Chip text={badge.text} tone={badge.tone} />}
        <span className="muted">
          {formatDuration(f.duration)}
          {props.ended !== null ? ` · ${when}` : ''}
        </span>
      </span>
    </button>
  );
});

function TargetBanner(props: { fight: FightView; live: boolean }) {
  const t = useTexts();
  const lang = useLanguage();
  const f = props.fight;
  const badge = targetBadge(f, t);
  const life = targetLife(f);
  const details = targetDetails(f, false, t);
  const role = f.target.role;
  return (
    <section className={'target-banner' + (role === 'chefe' ? ' boss' : '')}>
      <span className={`target-icon role-${role ?? 'none'}`}>{role === 'chefe' ? <Crown size={22} /> : <Skull size={22} />}</span>
      <div className="target-body">
        <div className="target-head">
          <h2>{targetLabel(f, t)}</h2>
          {badge && <Chip text={badge.text} tone={badge.tone} />}
          {props.live && <Chip text={t.dps.inProgress} tone="ok" />}
        </div>
        {details !== '' && <div className="muted">{details}</div>}
        {life && (
          <div className="life">
            <ProgressBar value={life.hp} max={life.max} tone="enemy" />
            <span className="small num">
              {life.dead
                ? t.dps.defeatedHp(formatCompact(life.max))
                : t.dps.lifeOf(formatPercent(life.percent / 100), formatCompact(life.hp), formatCompact(life.max))}
            </span>
          </div>
        )}
        {role === null && !f.pvp && !f.target.summon && f.target.templateId !== null && (
          <div className="muted small">{t.dps.unnamed(f.target.templateId)}</div>
        )}
        {f.target.source && (
          <ExternalLink url={localizeSourceUrl(f.target.source, lang)} className="small">
            {t.dps.targetCredit}
          </ExternalLink>
        )}
      </div>
    </section>
  );
}

function FightStats(props: { fight: FightView }) {
  const t = useTexts();
  const f = props.fight;
  const first = f.rows[0];
  return (
    <div className="stats">
      <Stat label={t.dps.groupDps} value={formatCompact(groupDps(f))} hint={t.dps.groupDpsHint} tone="primary" />
      <Stat label={t.dps.totalDamage} value={formatCompact(f.total)} hint={t.dps.inTime(formatDuration(f.duration))} />
      <Stat label={t.dps.participants} value={twoDigits(f.rows.length)} hint={t.dps.participantsHint} />
      <Stat
        label={t.dps.biggest}
        value={first ? formatPercent(rowShare(first.damage, f.total)) : MISSING}
        hint={first?.name}
        tone="ok"
      />
    </div>
  );
}

// A bar against the top row and the share with one decimal.
function ShareCell(props: { value: number; max: number; share: number | null }) {
  return (
    <td>
      <div className="share-cell">
        <ProgressBar value={props.value} max={props.max} />
        <span className="num">{formatPercent(props.share)}</span>
      </div>
    </td>
  );
}

function Ranking(props: { fight: FightView; onOpen: (actor: number) => void }) {
  const t = useTexts();
  const f = props.fight;
  const top = f.rows[0]?.damage ?? 0;
  return (
    <Card title={t.dps.ranking} icon={<ListOrdered size={16} />}>
      <table className="data ranking">
        <thead>
          <tr>
            <th>#</th>
            <th>{t.dps.player}</th>
            <th className="n">DPS</th>
            <th className="n">{t.dps.damage}</th>
            <th>{t.dps.share}</th>
          </tr>
        </thead>
        <tbody>
          {f.rows.map((r, i) => (
            <RankingRow key={r.actor} row={r} place={i + 1} top={top} total={f.total} onOpen={props.onOpen} />
          ))}
        </tbody>
      </table>
    </Card>
  );
}

const RankingRow = memo(function RankingRow(props: {
  row: FightRowView;
  place: number;
  top: number;
  total: number;
  onOpen: (actor: number) => void;
}) {
  const t = useTexts();
  const r = props.row;
  return (
    <tr className={r.isSelf ? 'self' : undefined}>
      <td className="num muted">{twoDigits(props.place)}</td>
      <td>
        <button type="button" className="link-button" title={t.dps.playerLink} onClick={() => props.onOpen(r.actor)}>
          {r.name}
        </button>
      </td>
      <td className="n">{formatInt(r.dps)}</td>
      <td className="n">{formatCompact(r.damage)}</td>
      <ShareCell value={r.damage} max={props.top} share={rowShare(r.damage, props.total)} />
    </tr>
  );
});

export function SkillIcon(props: { icon: number | null; name: string | null; size?: number }) {
  const b = usePageStore();
  const iconBase = usePageStoreState((s) => s.iconBase);
  const url = props.icon === null ? null : skillIconUrl(iconBase, props.icon);
  const [failedUrl, setFailedUrl] = useState<string | null>(null);
  const size = props.size ?? 26;
  if (url !== null && url !== failedUrl && !b.iconMissing(url)) {
    return (
      <img
        className="skill-icon"
        src={url}
        alt=""
        loading="lazy"
        width={size}
        height={size}
        onError={() => {
          b.markIconMissing(url);
          setFailedUrl(url);
        }}
      />
    );
  }
  return (
    <span className="skill-icon placeholder" style={{ width: size, height: size }}>
      {props.name ? props.name.slice(0, 1).toUpperCase() : '?'}
    </span>
  );
}

type DetailState = { key: string; result: PlayerDetail | null | undefined; error: string | null };

// The detail of one player in one fight; refreshed every second while the
// fight is live and the page is visible. Only answers to the current
// (fight, player, live) request are kept, so a slow answer to an earlier one
// cannot replace them.
function PlayerDetailView(props: { fight: FightView; live: boolean; actor: number; onBack: () => void }) {
  const t = useTexts();
  const lang = useLanguage();
  const f = props.fight;
  const key = `${f.id ?? 'current'}|${props.actor}|${props.live}`;
  const [state, setState] = useState<DetailState>({ key, result: undefined, error: null });
  const keyRef = useRef(key);
  keyRef.current = key;
  // One function for the page's life (a method of the store): the refresh
  // timer starts over whenever it changes.
  const fetchDetail = usePageStore().playerDetail;

  useEffect(() => {
    let gone = false;
    const ask = () => {
      fetchDetail(f.id, props.actor).then(
        (result) => {
          if (gone || keyRef.current !== key) return;
          // An answer that holds the same as the last one changes nothing.
          setState((s) => {
            if (s.key !== key) return { key, result, error: null };
            const kept = keepUnchanged(s.result, result);
            return kept === s.result && s.error === null ? s : { key, result: kept, error: null };
          });
        },
        (e: unknown) => {
          if (!gone && keyRef.current === key) setState((s) => ({ key, result: s.key === key ? s.result : undefined, error: errorText(e) }));
        },
      );
    };
    ask();
    if (!props.live) {
      return () => {
        gone = true;
      };
    }
    const timer = setInterval(() => {
      if (!document.hidden) ask();
    }, DETAIL_REFRESH_MS);
    return () => {
      gone = true;
      clearInterval(timer);
    };
    // f.id, actor and live make up the key.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, fetchDetail]);

  const back = (
    <button type="button" className="button ghost back-button" onClick={props.onBack}>
      <ArrowLeft size={15} />
      {t.dps.ranking}
    </button>
  );
  const current = state.key === key ? state : { key, result: undefined, error: null };
  if (current.error !== null) {
    return (
      <Card>
        <EmptyState icon={<Gauge size={22} />} title={t.dps.detailError} text={current.error}>
          {back}
        </EmptyState>
      </Card>
    );
  }
  if (current.result === undefined) return <Card>{back}</Card>;
  if (current.result === null) {
    return (
      <Card>
        <EmptyState icon={<Gauge size={22} />} title={t.dps.noDamage} text={props.live ? t.dps.fightEnded : t.dps.fightGone}>
          {back}
        </EmptyState>
      </Card>
    );
  }
  const d = current.result;
  return (
    <div className="player-detail">
      <div className="detail-head">
        {back}
        <h2>{d.name}</h2>
        {d.isSelf && <Chip text={t.dps.you} tone="primary" />}
        {d.class !== null && <Chip text={d.class} />}
        {d.level !== null && <Chip text={levelText(d.level)} />}
        {props.live && <Chip text={t.dps.inProgress} tone="ok" />}
      </div>
      <div className="muted">
        {targetLabel(f, t)} · {formatDuration(f.duration)}
      </div>
      <DetailFigures detail={d} />
      <ExternalLink url={dataSiteUrl(lang, 'varo-2/skills')} className="small">
        {t.dps.skillsCredit}
      </ExternalLink>
    </div>
  );
}

// The figures, skills and casts of one answer: redrawn only when a refresh
// brings something new, not with every snapshot.
const DetailFigures = memo(function DetailFigures(props: { detail: PlayerDetail }) {
  const t = useTexts();
  const d = props.detail;
  const topSkill = d.skills[0]?.damage ?? 0;
  const keys = occurrenceKeys(d.skills.map((s) => s.id));
  return (
    <>
      <div className="stats">
        <Stat label={t.dps.combatPoints} value={formatInt(d.combatPower)} tone="primary" />
        <Stat label={t.dps.itemPoints} value={formatInt(d.itemPoints)} />
        <Stat label="DPS" value={formatCompact(d.dps)} hint={t.dps.damageOf(formatCompact(d.damage))} />
        <Stat label={t.dps.fightShare} value={formatPercent(d.share)} hint={t.dps.hits(formatInt(d.hits))} tone="ok" />
      </div>
      {d.combatPower === null && d.itemPoints === null && (
        <div className="muted small">{d.isSelf ? t.dps.selfSheet : t.dps.otherSheet}</div>
      )}
      <Card title={t.dps.skills} icon={<Zap size={16} />} aside={<span className="muted">{t.dps.used(d.skills.length)}</span>}>
        <table className="data skills">
          <thead>
            <tr>
              <th>#</th>
              <th>{t.dps.skill}</th>
              <th className="n">{t.dps.hitsCol}</th>
              <th className="n">{t.dps.damage}</th>
              <th>{t.dps.share}</th>
            </tr>
          </thead>
          <tbody>
            {d.skills.map((s, i) => (
              <SkillRow key={keys[i]} skill={s} place={i + 1} top={topSkill} />
            ))}
          </tbody>
        </table>
      </Card>
      <Card title={t.dps.sequence} icon={<History size={16} />} aside={<span className="muted">{t.dps.uses(d.casts.length, d.castsCut)}</span>}>
        {d.casts.length === 0 ? (
          <div className="muted">{t.dps.noCasts}</div>
        ) : (
          <div className="cast-strip">
            {d.casts.map((c, i) => (
              <CastItem key={i} cast={c} />
            ))}
          </div>
        )}
        {d.withoutCast > 0 && (
          <div className="muted small cast-note">
            {t.dps.withoutCast(formatCompact(d.withoutCast), formatPercent(d.damage > 0 ? d.withoutCast / d.damage : 0))}
          </div>
        )}
      </Card>
    </>
  );
});

const SkillRow = memo(function SkillRow(props: { skill: SkillView; place: number; top: number }) {
  const t = useTexts();
  const lang = useLanguage();
  const s = props.skill;
  return (
    <tr>
      <td className="num muted">{twoDigits(props.place)}</td>
      <td>
        <span className="skill-name">
          <SkillIcon icon={s.icon} name={s.name} />
          {s.name !== null ? <strong>{s.name}</strong> : <span className="muted">{t.dps.skillN(s.id)}</span>}
          {s.source !== null && (
            <ExternalLink url={localizeSourceUrl(s.source, lang)} title={t.dps.skillPage}>
              <LinkIcon size={12} />
            </ExternalLink>
          )}
        </span>
      </td>
      <td className="n">{formatInt(s.hits)}</td>
      <td className="n">{formatCompact(s.damage)}</td>
      <ShareCell value={s.damage} max={props.top} share={s.share} />
    </tr>
  );
});

const CastItem = memo(function CastItem(props: { cast: CastView }) {
  const t = useTexts();
  const c = props.cast;
  return (
    <div
      className={'cast' + (c.damage > 0 ? '' : ' dim')}
      title={t.dps.castTitle(c.name ?? t.dps.skillN(c.id), formatDuration(c.at), c.hits, formatInt(c.damage))}
    >
      <SkillIcon icon={c.icon} name={c.name} size={30} />
      <span className="num small">{formatFixed(c.at)}s</span>
      <span className="num small">{c.damage > 0 ? formatCompact(c.damage) : MISSING}</span>
    </div>
  );
});
