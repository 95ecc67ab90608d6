// The records the host sends the page and the settings record both share.
import type { Language } from './texts';

export type PanelId = 'personagens' | 'mascotes' | 'dps';
export type PresetId = 'personalizado' | 'solo' | 'grupo' | 'pvp';

export interface OverlaySettings {
  id: string;
  enabled: boolean;
  locked: boolean;
  opacity: number;
  scale: number;
  hotkey: string;
}

export interface Prefs {
  startCapture: boolean;
  recordSessions: boolean;
  startWithWindows: boolean;
  minimizeToTray: boolean;
  hideWhenGameUnfocused: boolean;
  reduceMotion: boolean;
  resetHotkey: string;
  markerHotkey: string;
}

export interface Settings {
  onboarded: boolean;
  preset: string;
  lockHotkey: string;
  overlays: OverlaySettings[];
  prefs: Prefs;
  language: Language | null;
}

export interface LoadedSettings {
  settings: Settings;
  warning: string | null;
}

export interface CaptureView {
  connected: boolean;
  state: 'aguardando-jogo' | 'capturando' | 'falha' | null;
  servers: string[];
  failure: string | null;
  gameBuild: number | null;
  tableBuild: number | null;
  outdated: boolean;
  coverage: number | null;
  frames: number | null;
  layoutErrors: number | null;
  error: string | null;
}

export interface CharacterView {
  name: string;
  class: string;
  level: number | null;
  server: number | null;
  faction: string | null;
  combatPower: number | null;
  itemPoints: number | null;
}

export type Side = 'self' | 'ally' | 'enemy' | 'unknown';

export interface NearbyPlayer {
  name: string;
  class: string;
  level: number | null;
  combatPower: number | null;
  itemPoints: number | null;
  distance: number | null;
  stale: boolean;
  side: Side;
}

export interface TargetView {
  name: string | null;
  summon: boolean;
  templateId: number | null;
  maxHp: number | null;
  hp: number | null;
  role: 'chefe' | 'nomeado' | 'monstro' | null;
  level: [number, number] | null;
  rank: string | null;
  dungeon: string | null;
  furyS: number | null;
  source: string | null;
}

export interface FightRowView {
  actor: number;
  name: string;
  isSelf: boolean;
  damage: number;
  dps: number | null;
}

export interface FightView {
  id: number | null;
  started: number | null;
  duration: number;
  target: TargetView;
  pvp: boolean;
  total: number;
  rows: FightRowView[];
}

export type Point = [number | null, number | null];

export interface PetRef {
  id: number;
  name: string;
}

export interface MinimapGroup {
  npc: number;
  monster: string;
  pets: PetRef[];
  strong: boolean;
  points: Point[];
}

export interface MinimapMob {
  npc: number;
  monster: string;
  pets: PetRef[];
  positions: Point[];
}

export interface MinimapInfo {
  world: string;
  map: string;
  sizeM: number;
  tiles: Record<string, [number, number, number, number]>;
  me: Point | null;
  stale: boolean;
  groups: MinimapGroup[];
  mobs: MinimapMob[];
  calibrated: boolean;
  scaleError: number | null;
  scaleOk: boolean | null;
}

export interface RadarEntry {
  npc: number;
  monster: string;
  level: number;
  petId: number;
  pet: string;
  petLevel: number;
  left: number;
  chance: number | null;
  count: number | null;
  distance: number | null;
  region: string | null;
  spawns: number | null;
}

export interface RadarInfo {
  map: string | null;
  region: string | null;
  stale: boolean;
  near: RadarEntry[];
  here: RadarEntry[];
  pets: number;
  soulsLeft: number;
  best: [string, string, number] | null;
  minimap: MinimapInfo | null;
}

export interface PetProgress {
  id: number;
  level: number;
  souls: number;
}

export interface SessionCounts {
  souls: number;
  levelUps: number;
  obtained: number;
}

export interface PetsView {
  ready: boolean;
  savedAt: number | null;
  equipped: string | null;
  collection: PetProgress[];
  session: SessionCounts;
  lastGain: number | null;
  error: string | null;
  radar: RadarInfo;
}

export interface Snapshot {
  capture: CaptureView;
  character: CharacterView | null;
  nearby: NearbyPlayer[];
  dps: { current: FightView | null; history: FightView[] };
  pets: PetsView;
}

export interface SkillView {
  id: number;
  name: string | null;
  source: string | null;
  icon: number | null;
  damage: number;
  hits: number;
  share: number | null;
}

export interface CastView {
  at: number | null;
  id: number;
  name: string | null;
  icon: number | null;
  hits: number;
  damage: number;
}

export interface PlayerDetail {
  actor: number;
  name: string;
  isSelf: boolean;
  class: string | null;
  level: number | null;
  combatPower: number | null;
  itemPoints: number | null;
  damage: number;
  dps: number | null;
  share: number | null;
  hits: number;
  skills: SkillView[];
  casts: CastView[];
  castsCut: boolean;
  withoutCast: number;
}

export interface UpdateInfo {
  version: string;
  current: string;
  notes: string | null;
  date: number | null;
}

export type UpdateProgress =
  | { fase: 'baixando'; recebido: number; total: number | null }
  | { fase: 'instalando' };

export const EMPTY_RADAR: RadarInfo = {
  map: null,
  region: null,
  stale: true,
  near: [],
  here: [],
  pets: 0,
  soulsLeft: 0,
  best: null,
  minimap: null,
};

export const EMPTY_SNAPSHOT: Snapshot = {
  capture: {
    connected: false,
    state: null,
    servers: [],
    failure: null,
    gameBuild: null,
    tableBuild: null,
    outdated: false,
    coverage: null,
    frames: null,
    layoutErrors: null,
    error: null,
  },
  character: null,
  nearby: [],
  dps: { current: null, history: [] },
  pets: {
    ready: false,
    savedAt: null,
    equipped: null,
    collection: [],
    session: { souls: 0, levelUps: 0, obtained: 0 },
    lastGain: null,
    error: null,
    radar: EMPTY_RADAR,
  },
};
