// The Overlays screen: which panels show (one by one or by preset), their
// opacity, size, shortcut and lock, and their default position.
import { Lock, LockOpen } from 'lucide-react';
import type { ReactElement } from 'react';
import type { RootActions } from '../root/actions';
import { useTexts } from '../texts';
import type { OverlaySettings } from '../types';
import { Card, Chip, PageHeader, Segmented, Slider, Switch } from '../ui/blocks';
import { PANEL_ICONS, panelLabel } from '../ui/panels';
import { usePageStore, usePageStoreState } from '../usePageStore';
import { HotkeyCapture } from './HotkeyCapture';
import { duplicatesOf } from './hotkey';

// Bar widths of each panel's preview, in percent.
const PREVIEW_BARS: Record<string, number[]> = {
  dps: [92, 70, 44, 30],
  mascotes: [96, 92, 80, 64],
  personagens: [100, 100, 100, 100],
};

export function OverlayPreview(props: { id: string; opacity: number }) {
  const bars = PREVIEW_BARS[props.id] ?? PREVIEW_BARS.personagens;
  return (
    <div className="overlay-preview" aria-hidden="true">
      <div className="overlay-preview-panel" style={{ background: `rgba(8, 18, 31, ${props.opacity / 100})` }}>
        {bars.map((w, i) => (
          <div key={i} className={`preview-bar preview-${props.id}`} style={{ width: `${w}%` }} />
        ))}
      </div>
    </div>
  );
}

export function OverlaysPage(props: { actions: RootActions }) {
  const t = useTexts();
  const b = usePageStore();
  const settings = usePageStoreState((s) => s.settings);
  const unavailable = usePageStoreState((s) => s.unavailable);
  if (!settings) return null;
  const a = props.actions;
  const allLocked = settings.overlays.length > 0 && settings.overlays.every((o) => o.locked);
  const presets = [
    { id: 'personalizado', label: t.overlays.custom },
    { id: 'solo', label: t.overlays.solo },
    { id: 'grupo', label: t.overlays.group },
    { id: 'pvp', label: t.overlays.pvp },
  ];
  const field = (value: string, onChange: (v: string) => void) => (
    <HotkeyCapture
      value={value}
      duplicates={duplicatesOf(value, a.allHotkeys)}
      unavailable={unavailable}
      onChange={onChange}
    />
  );
  return (
    <div className="screen overlays" data-screen="overlays">
      <PageHeader
        eyebrow={t.overlays.eyebrow}
        title={t.overlays.title}
        subtitle={t.overlays.subtitle}
        actions={<Segmented label={t.overlays.presets} selected={settings.preset} options={presets} onChange={a.setPreset} />}
      />
      <Card className="lock-all-card">
        <div className="lock-all">
          <span className="lock-all-icon">{allLocked ? <Lock size={20} /> : <LockOpen size={20} />}</span>
          <div className="lock-all-text">
            <strong>{allLocked ? t.overlays.allLocked : t.overlays.unlocked}</strong>
            <div className="muted">{allLocked ? t.overlays.lockedHint : t.overlays.unlockedHint}</div>
          </div>
          {field(settings.lockHotkey, a.setLockHotkey)}
          <Switch
            checked={allLocked}
            label={t.overlays.lockAll}
            onChange={(v) => {
              for (const o of settings.overlays) a.setOverlay(o.id, { locked: v });
            }}
          />
        </div>
      </Card>
      <div className="overlay-cards">
        {settings.overlays.map((o, i) => (
          <OverlayCard key={i} overlay={o} actions={a} field={field} onReset={() => void b.resetPosition(o.id)} />
        ))}
      </div>
    </div>
  );
}

function OverlayCard(props: {
  overlay: OverlaySettings;
  actions: RootActions;
  field: (value: string, onChange: (v: string) => void) => ReactElement;
  onReset: () => void;
}) {
  const t = useTexts();
  const o = props.overlay;
  const a = props.actions;
  const label = panelLabel(o.id, t);
  const text = o.id === 'personagens' || o.id === 'mascotes' || o.id === 'dps' ? t.overlayInfo[o.id].text : '';
  return (
    <Card
      title={label}
      icon={PANEL_ICONS[o.id]}
      aside={<Switch checked={o.enabled} label={t.home.show(label)} onChange={(v) => a.setOverlay(o.id, { enabled: v })} />}
      className={'overlay-card' + (o.enabled ? '' : ' off')}
    >
      <div className="overlay-card-body">
        <OverlayPreview id={o.id} opacity={o.opacity} />
        <p className="muted">{text}</p>
        <Slider label={t.overlays.opacity} value={o.opacity} min={30} max={100} step={5} suffix="%" onChange={(v) => a.setOverlay(o.id, { opacity: v })} />
        <Slider label={t.overlays.size} value={o.scale} min={70} max={160} step={10} suffix="%" onChange={(v) => a.setOverlay(o.id, { scale: v })} />
        <div className="line">
          <span>{t.overlays.toggle}</span>
          {props.field(o.hotkey, (v) => a.setOverlay(o.id, { hotkey: v }))}
        </div>
        <div className="line">
          <span>
            {t.overlays.locked} {o.locked && <Chip text={t.overlays.clickThrough} tone="primary" />}
          </span>
          <Switch checked={o.locked} label={t.overlays.lock(label)} onChange={(v) => a.setOverlay(o.id, { locked: v })} />
        </div>
        <button type="button" className="button small" onClick={props.onReset}>
          {t.overlays.resetPosition}
        </button>
      </div>
    </Card>
  );
}
