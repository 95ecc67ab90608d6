// The Settings screen: language, capture, window and overlay preferences,
// the reset and marker shortcuts, and the About card.
import { Info, Keyboard, Languages, MonitorCog, Radio } from 'lucide-react';
import type { ReactNode } from 'react';
import type { RootActions } from '../root/actions';
import { useLanguage, useTexts, type Language } from '../texts';
import type { Prefs } from '../types';
import { Card, Chip, PageHeader, Segmented, Switch } from '../ui/blocks';
import { Emblem, Wordmark } from '../ui/brand';
import { usePageStoreState } from '../usePageStore';
import { HotkeyCapture } from './HotkeyCapture';
import { duplicatesOf } from './hotkey';
import { versionLine } from './settings';

export const LANGUAGE_OPTIONS: readonly { id: Language; label: string }[] = [
  { id: 'pt-BR', label: 'Português' },
  { id: 'en', label: 'English' },
  { id: 'es', label: 'Español' },
];

// A row of a card: its title (the card's own for a card of one row), its
// text, and the control at the right.
function SettingRow(props: { title?: string; text?: ReactNode; control: ReactNode }) {
  return (
    <div className="setting-row">
      <div className="setting-text">
        {props.title !== undefined && <strong>{props.title}</strong>}
        {props.text !== undefined && <div className="muted">{props.text}</div>}
      </div>
      <div className="setting-control">{props.control}</div>
    </div>
  );
}

export function SettingsPage(props: { actions: RootActions }) {
  const t = useTexts();
  const lang = useLanguage();
  const settings = usePageStoreState((s) => s.settings);
  const unavailable = usePageStoreState((s) => s.unavailable);
  const cap = usePageStoreState((s) => s.snapshot.capture);
  if (!settings) return null;
  const a = props.actions;
  const prefs = settings.prefs;
  const pref = (key: keyof Prefs, title: string, text: string) => (
    <SettingRow
      title={title}
      text={text}
      control={<Switch checked={prefs[key] as boolean} label={title} onChange={(v) => a.setPrefs({ [key]: v })} />}
    />
  );
  const hotkey = (value: string, onChange: (v: string) => void) => (
    <HotkeyCapture value={value} duplicates={duplicatesOf(value, a.allHotkeys)} unavailable={unavailable} onChange={onChange} />
  );
  return (
    <div className="screen settings" data-screen="config">
      <PageHeader eyebrow={t.settings.eyebrow} title={t.settings.title} subtitle={t.settings.subtitle} />
      <div className="grid-2">
        <Card title={t.settings.language} icon={<Languages size={16} />}>
          <SettingRow
            text={t.settings.languageText}
            control={<Segmented label={t.settings.language} selected={lang} options={LANGUAGE_OPTIONS} onChange={a.setLanguage} />}
          />
        </Card>
        <Card title={t.settings.capture} icon={<Radio size={16} />}>
          {pref('startCapture', t.settings.startCapture, t.settings.startCaptureText)}
          {pref('recordSessions', t.settings.record, t.settings.recordText)}
          {pref('startWithWindows', t.settings.startWithWindows, t.settings.startWithWindowsText)}
        </Card>
        <Card title={t.settings.windowAndOverlays} icon={<MonitorCog size={16} />}>
          {pref('minimizeToTray', t.settings.tray, t.settings.trayText)}
          {pref('hideWhenGameUnfocused', t.settings.hideAway, t.settings.hideAwayText)}
          {pref('reduceMotion', t.settings.reduceMotion, t.settings.reduceMotionText)}
        </Card>
        <Card title={t.settings.hotkeys} icon={<Keyboard size={16} />} aside={<Chip text={t.settings.hotkeysChip} />}>
          <SettingRow title={t.settings.reset} text={t.settings.resetText} control={hotkey(prefs.resetHotkey, (v) => a.setPrefs({ resetHotkey: v }))} />
          <SettingRow title={t.settings.marker} text={t.settings.markerText} control={hotkey(prefs.markerHotkey, (v) => a.setPrefs({ markerHotkey: v }))} />
          <div className="muted small">{t.settings.overlayHotkeys}</div>
        </Card>
        <Card title={t.settings.about} icon={<Info size={16} />} className="about-card">
          <div className="about">
            <Emblem size="about" />
            <div>
              <Wordmark large />
              <div className="muted">{versionLine(t, cap.tableBuild, cap.gameBuild)}</div>
            </div>
          </div>
          <p className="muted small">{t.settings.disclaimer}</p>
          <button type="button" className="button small" onClick={a.reviewWelcome}>
            {t.settings.reviewWelcome}
          </button>
        </Card>
      </div>
    </div>
  );
}
