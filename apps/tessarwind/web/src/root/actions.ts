// What the root hands the screens: the settings edits, the list of every
// hotkey, and the navigation. The edits themselves are plain functions of the
// settings record.
import type { Language } from '../texts';
import type { Settings } from '../types';
import { PRESETS, type ScreenId } from './screens';

export interface RootActions {
  setOverlay(id: string, fields: Partial<Settings['overlays'][number]>): void;
  setPreset(preset: string): void;
  setLockHotkey(hotkey: string): void;
  setPrefs(fields: Partial<Settings['prefs']>): void;
  setLanguage(lang: Language): void;
  allHotkeys: string[];
  navigate(screen: ScreenId): void;
  reviewWelcome(): void;
}

export function setOverlayIn(s: Settings, id: string, fields: Partial<Settings['overlays'][number]>): Settings {
  return {
    ...s,
    preset: 'enabled' in fields ? 'personalizado' : s.preset,
    overlays: s.overlays.map((o) => (o.id === id ? { ...o, ...fields } : o)),
  };
}

export function setPresetIn(s: Settings, preset: string): Settings {
  const table = PRESETS[preset];
  return {
    ...s,
    preset,
    overlays: table ? s.overlays.map((o) => (o.id in table ? { ...o, enabled: table[o.id] } : o)) : s.overlays,
  };
}

export function allHotkeys(s: Settings): string[] {
  return [s.lockHotkey, ...s.overlays.map((o) => o.hotkey), s.prefs.resetHotkey, s.prefs.markerHotkey];
}
