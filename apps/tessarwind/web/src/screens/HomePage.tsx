// The Home screen: the own character, the capture, the panels, the pets close
// to their next level and the current or last fight.
import { Activity, Layers, PawPrint, Radio, User } from 'lucide-react';
import { useMemo, useState, type ReactNode } from 'react';
import { formatCompact, formatDuration, formatFixed, formatInt, formatPercent, levelText, MISSING } from '../format';
import { collectionCounts, pendingRows, petCatalogFor, progressRows, typeName } from '../pets/catalog';
import type { RootActions } from '../root/actions';
import { captureStatus } from '../root/status';
import { useLanguage, useTexts } from '../texts';
import type { Snapshot } from '../types';
import { Card, Chip, EmptyState, ProgressBar, Switch } from '../ui/blocks';
import { PANEL_ICONS, panelLabel } from '../ui/panels';
import { useRelativeTime } from '../ui/relativeTime';
import { usePageStore, usePageStoreState } from '../usePageStore';
import { homeFight, rowShare, targetBadge, targetDetails, targetLabel, targetLife } from './fight';
import { coverageText } from './home';

export function HomePage(props: { actions: RootActions }) {
  const t = useTexts();
  const s = usePageStoreState((st) => st.snapshot);
  const lang = useLanguage();
  const collection = s.pets.collection;
  const rows = useMemo(() => progressRows(collection, petCatalogFor(lang)), [collection, lang]);
  const counts = collectionCounts(rows);
  const c = s.character;

  return (
    <div className="screen home" data-screen="inicio">
      <section className="hero">
        <div className="avatar">{c ? c.name.slice(0, 1).toUpperCase() : <User size={26} />}</div>
        <div className="hero-text">
          <div className="eyebrow">
            {t.home.yourCharacter}
            {c?.faction ? ` · ${c.faction}` : ''}
          </div>
          <h1>{c ? c.name : MISSING}</h1>
          <div className="hero-line">
            {c
              ? [c.class, c.level !== null ? levelText(c.level) : null, c.server !== null ? t.home.server(c.server) : null]
                  .filter((x): x is string => !!x)
                  .join(' · ')
              : t.home.noCharacter}
          </div>
        </div>
        <div className="hero-metrics">
          <Metric label={t.home.combatPower} value={formatInt(c?.combatPower)} />
          <Metric label={t.home.itemPoints} value={formatInt(c?.itemPoints)} />
          <Metric
            label={t.home.collection}
            value={
              <>
                {s.pets.ready ? counts.obtained : MISSING}
                <small>/{counts.size}</small>
              </>
            }
          />
        </div>
      </section>
      <div className="grid-2">
        <CaptureCard />
        <OverlaysCard actions={props.actions} />
        <PetsCard snapshot={s} rows={rows} actions={props.actions} />
        <FightCard snapshot={s} actions={props.actions} />
      </div>
    </div>
  );
}

function Metric(props: { label: string; value: ReactNode }) {
  return (
    <div className="metric">
      <div className="stat-label">{props.label}</div>
      <div className="metric-value num">{props.value}</div>
    </div>
  );
}

function CaptureCard() {
  const b = usePageStore();
  const t = useTexts();
  const cap = usePageStoreState((s) => s.snapshot.capture);
  const [busy, setBusy] = useState(false);
  const status = captureStatus(cap, t);
  const run = (f: () => Promise<void>) => {
    setBusy(true);
    f().finally(() => setBusy(false));
  };
  const chip = cap.connected ? (
    <Chip text={status.text} tone={status.tone === 'wait' ? 'warn' : status.tone === 'ok' ? 'ok' : 'bad'} />
  ) : (
    <Chip text={t.home.stopped} />
  );
  let game: string;
  if (cap.state === 'capturando') game = t.home.connected + (cap.servers.length > 0 ? ` · ${cap.servers.join(', ')}` : '');
  else if (cap.state === 'falha') game = cap.failure ?? t.home.failure;
  else game = t.home.waitingGame;
  const coverage = coverageText(cap.coverage);
  return (
    <Card title={t.home.capture} icon={<Radio size={16} />} aside={chip} className="capture-card">
      {cap.connected ? (
        <>
          <dl className="lines">
            <dt>VARO 2</dt>
            <dd>{game}</dd>
            <dt>{t.home.reading}</dt>
            <dd>{coverage === null ? MISSING : t.home.packets(coverage)}</dd>
            <dt>{t.home.protocol}</dt>
            <dd>
              {cap.gameBuild !== null ? t.home.build(cap.gameBuild) : t.home.buildUnread}
              {cap.gameBuild !== null &&
                (cap.outdated ? (
                  <Chip text={t.home.tableOf(cap.tableBuild ?? 0)} tone="bad" />
                ) : (
                  <Chip text={t.home.current} tone="ok" />
                ))}
            </dd>
          </dl>
          <button type="button" className="button" disabled={busy} onClick={() => run(b.stopCapture)}>
            {t.home.stopCapture}
          </button>
        </>
      ) : (
        <>
          <p className="muted">{t.home.captureIntro}</p>
          {cap.error !== null && <p className="bad-text">{cap.error}</p>}
          <button type="button" className="button primary" disabled={busy} onClick={() => run(b.startCapture)}>
            {busy ? t.home.waitingWindows : t.home.startCapture}
          </button>
        </>
      )}
    </Card>
  );
}

function OverlaysCard(props: { actions: RootActions }) {
  const t = useTexts();
  const settings = usePageStoreState((s) => s.settings);
  if (!settings) return null;
  const allLocked = settings.overlays.length > 0 && settings.overlays.every((o) => o.locked);
  return (
    <Card
      title={t.home.overlays}
      icon={<Layers size={16} />}
      aside={
        <button type="button" className="button small ghost" onClick={() => props.actions.navigate('overlays')}>
          {t.home.adjust}
        </button>
      }
    >
      <div className="rows">
        {settings.overlays.map((o, i) => (
          <div className="row" key={i}>
            <span className="row-icon">{PANEL_ICONS[o.id]}</span>
            <span className="row-main">{panelLabel(o.id, t)}</span>
            <span className="num muted">{o.hotkey}</span>
            <Switch
              checked={o.enabled}
              label={t.home.show(panelLabel(o.id, t))}
              onChange={(v) => props.actions.setOverlay(o.id, { enabled: v })}
            />
          </div>
        ))}
        <div className="row">
          <span className="row-main">
            <strong>{t.home.lockAll}</strong>
            <span className="muted small"> {t.home.lockAllHint}</span>
          </span>
          <Switch
            checked={allLocked}
            label={t.home.lockAllLabel}
            onChange={(v) => {
              for (const o of settings.overlays) props.actions.setOverlay(o.id, { locked: v });
            }}
          />
        </div>
      </div>
    </Card>
  );
}

function PetsCard(props: { snapshot: Snapshot; rows: ReturnType<typeof progressRows>; actions: RootActions }) {
  const t = useTexts();
  const lang = useLanguage();
  const pets = props.snapshot.pets;
  const shown = pets.ready ? pendingRows(props.rows).filter((r) => r.level >= 1).slice(0, 5) : [];
  return (
    <Card
      title={t.home.petsNear}
      icon={<PawPrint size={16} />}
      aside={pets.session.souls > 0 ? <Chip text={t.home.sessionSouls(pets.session.souls)} tone="pet" /> : undefined}
    >
      {shown.length === 0 ? (
        <EmptyState
          icon={<PawPrint size={22} />}
          title={pets.ready ? t.home.noPetProgress : t.home.collectionUnread}
          text={pets.error ?? (pets.ready ? t.home.petsHint : t.home.openCollection)}
        />
      ) : (
        <div className="rows">
          {shown.map((r) => (
            <button
              type="button"
              key={r.pet.id}
              className={'row pet-row' + (pets.lastGain === r.pet.id ? ' gain' : '')}
              onClick={() => props.actions.navigate('mascotes')}
            >
              <span className="row-main">
                <strong>{r.pet.nome}</strong>
                <span className="muted small">
                  {levelText(r.level)} · {typeName(lang, r.pet.tipo)}
                </span>
              </span>
              <span className="pet-progress">
                <ProgressBar value={r.souls} max={r.need ?? 0} tone="pet" />
              </span>
              <span className="num col-souls">
                {r.souls}/{r.need}
              </span>
              <span className="pet-text col-left">{t.home.left(r.left ?? 0)}</span>
            </button>
          ))}
        </div>
      )}
    </Card>
  );
}

function FightCard(props: { snapshot: Snapshot; actions: RootActions }) {
  const t = useTexts();
  const f = homeFight(props.snapshot);
  const current = props.snapshot.dps.current !== null;
  const when = useRelativeTime(f && f.started !== null ? f.started + f.duration : null);
  if (!f) {
    return (
      <Card title={t.home.lastFight} icon={<Activity size={16} />}>
        <EmptyState icon={<Activity size={22} />} title={t.home.noFight} text={t.home.noFightHint} />
      </Card>
    );
  }
  const badge = targetBadge(f, t);
  const life = targetLife(f);
  const line = [targetDetails(f, true, t), formatDuration(f.duration), t.home.damage(formatCompact(f.total))]
    .filter((x) => x !== '')
    .join(' · ');
  const top = f.rows[0]?.damage ?? 0;
  return (
    <Card
      title={current ? t.home.currentFight : t.home.lastFight}
      icon={<Activity size={16} />}
      aside={f.started !== null ? <Chip text={when} /> : undefined}
    >
      <div className="fight-head">
        <div>
          <div className="fight-title">
            <strong>{targetLabel(f, t)}</strong>
            {badge && <Chip text={badge.text} tone={badge.tone} />}
          </div>
          <div className="muted small">{line}</div>
        </div>
        <button type="button" className="button small" onClick={() => props.actions.navigate('dps')}>
          {t.home.seeRanking}
        </button>
      </div>
      {life && (
        <div className="life">
          <ProgressBar value={life.hp} max={life.max} tone="enemy" />
          <span className="num small">{life.dead ? t.home.defeated : `${formatFixed(life.percent)}%`}</span>
        </div>
      )}
      <div className="rows">
        {f.rows.slice(0, 3).map((r, i) => (
          <div className={'row' + (r.isSelf ? ' self' : '')} key={r.actor}>
            <span className="num muted">{i + 1}</span>
            <span className="row-main">{r.name}</span>
            <span className="fight-bar">
              <ProgressBar value={r.damage} max={top} />
            </span>
            <span className="num col-dps">{formatCompact(r.dps)}/s</span>
            <span className="num muted col-share">{formatPercent(rowShare(r.damage, f.total))}</span>
          </div>
        ))}
      </div>
    </Card>
  );
}
