// The page's one owner of its state, outside React: the link to the host, the
// last snapshot, the settings with their delayed save, the overlay's events
// and the commands. Inside the app it loads the settings, subscribes to the
// snapshots, saves edits 250 ms after the last one and runs the commands;
// outside it (demo mode) it serves fixed sample data and runs nothing.
// React reads it through the selectors of usePageStore.ts.
import { BridgeClient, lostError, type Launch, type SocketLike, type Timers, type WindowOp } from './bridge/client';
import { keepUnchanged } from './bridge/keep';
import { demoPlayerDetail, demoSettings, demoSnapshot } from './demo';
import { linkAllowed } from './links';
import { currentLanguage, currentTexts, isLanguage, setCurrentLanguage, type Language } from './texts';
import {
  EMPTY_SNAPSHOT,
  type LoadedSettings,
  type PlayerDetail,
  type Settings,
  type Snapshot,
  type UpdateInfo,
  type UpdateProgress,
} from './types';

export const SAVE_DELAY_MS = 250;

export interface PageState {
  live: boolean;
  snapshot: Snapshot;
  settings: Settings | null;
  unavailable: Record<string, string>;
  notice: string | null;
  windowControls: boolean;
  // Where the host serves skill icons and map tiles; null outside the app
  // and before the host's "ready".
  iconBase: string | null;
  // The page cannot reach the app any more (its launch code refused, or no
  // new one given after a reload): only a new window opened from the tray can.
  reopen: boolean;
}

export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (typeof e === 'string') return e;
  try {
    return JSON.stringify(e);
  } catch {
    return String(e);
  }
}

// An overlay event line forwarded by the host, checked before it touches the
// settings: a wrong type there would make every later save an argument error.
export type OverlayChange =
  | { kind: 'painel'; painel: string; ligado: boolean; travado: boolean }
  | { kind: 'atalho'; atalho: string; motivo: string };

export function readOverlayEvent(payload: unknown): OverlayChange | null {
  if (typeof payload !== 'object' || payload === null || Array.isArray(payload)) return null;
  const p = payload as Record<string, unknown>;
  if (p.evento === 'painel') {
    if (typeof p.painel === 'string' && typeof p.ligado === 'boolean' && typeof p.travado === 'boolean') {
      return { kind: 'painel', painel: p.painel, ligado: p.ligado, travado: p.travado };
    }
    return null;
  }
  if (p.evento === 'atalho_indisponivel') {
    if (typeof p.atalho === 'string' && typeof p.motivo === 'string') {
      return { kind: 'atalho', atalho: p.atalho, motivo: p.motivo };
    }
  }
  return null;
}

export function applyPanelEvent(s: Settings, painel: string, ligado: boolean, travado: boolean): Settings {
  if (!s.overlays.some((o) => o.id === painel)) return s;
  return { ...s, overlays: s.overlays.map((o) => (o.id === painel ? { ...o, enabled: ligado, locked: travado } : o)) };
}

// What the store needs from the browser; tests hand in fakes.
export interface PageEnv {
  // How the page was opened (launchFrom).
  launch: Launch;
  url: string;
  socket: (url: string) => SocketLike;
  timers?: Timers;
  now: () => number;
  browserLanguage: () => Language;
  openWindow: (url: string) => void;
  onPageHide: (handler: () => void) => () => void;
  // The host took the page's launch code (its first "ready"): the page marks
  // its history entry opened, so that a reload asks the host for a new code.
  // A code that only looks right leaves the entry marked spent.
  markOpened: () => void;
}

type Listener = () => void;

export class PageStore {
  private state: PageState;
  private readonly listeners = new Set<Listener>();
  private client: BridgeClient | null = null;
  private saveTimer: ReturnType<typeof setTimeout> | null = null;
  private saveFailed = false;
  private linkNotice = false;
  // Icons the host could not serve. Each is asked for once per link to the
  // host, then drawn as its placeholder at once: rows that move or come back
  // would otherwise ask again, fail again and redraw the screen each time.
  private readonly missingIcons = new Set<string>();

  constructor(private readonly env: PageEnv) {
    const live = env.launch.kind !== 'demo';
    const settings = live ? null : demoSettings(env.browserLanguage());
    this.state = {
      live,
      snapshot: live ? EMPTY_SNAPSHOT : demoSnapshot(env.now(), env.browserLanguage()),
      settings,
      unavailable: {},
      notice: null,
      windowControls: true,
      iconBase: null,
      reopen: env.launch.kind === 'refused',
    };
    // The request for a new window comes in the browser's language: no
    // settings will come.
    setCurrentLanguage(settings?.language ?? (this.state.reopen ? env.browserLanguage() : 'pt-BR'));
  }

  getState = (): PageState => this.state;

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  private set(change: Partial<PageState>): void {
    if (change.settings !== undefined) setCurrentLanguage(change.settings?.language ?? 'pt-BR');
    this.state = { ...this.state, ...change };
    for (const l of [...this.listeners]) l();
  }

  // A snapshot keeps the objects of the last one wherever it holds the same
  // data, so the screens redraw only what changed; one that holds nothing new
  // changes no state at all.
  private setSnapshot(next: Snapshot): void {
    const kept = keepUnchanged(this.state.snapshot, next);
    if (kept === this.state.snapshot) return;
    this.set({ snapshot: kept });
  }

  private showNotice(text: string, fromLink = false): void {
    this.linkNotice = fromLink;
    this.set({ notice: text });
  }

  // Connects to the host (demo mode: nothing); the returned function ends the
  // link for good.
  start(): () => void {
    const launch = this.env.launch;
    if (launch.kind !== 'code') return () => {};
    let gone = false;
    let generation = 0;
    let marked = false;
    const client = new BridgeClient({
      url: this.env.url,
      code: launch.code,
      socket: this.env.socket,
      timers: this.env.timers,
      onReady: (info) => {
        if (!marked) {
          marked = true;
          this.env.markOpened();
        }
        this.missingIcons.clear();
        this.set({ windowControls: info.windowControls, iconBase: info.iconBase });
        void load(++generation);
      },
      onState: (state) => {
        const t = currentTexts();
        if (state === 'replaced') this.showNotice(t.app.backendError(t.app.replaced));
        else if (state === 'refused') {
          if (this.state.settings === null) setCurrentLanguage(this.env.browserLanguage());
          this.set({ reopen: true });
        }
        // A link that fails before the settings arrived fails the start-up.
        else if (state === 'lost' && this.state.settings === null) this.showNotice(t.app.backendError(t.app.lost), true);
      },
    });
    this.client = client;

    const load = async (gen: number): Promise<void> => {
      const stale = () => gone || gen !== generation;
      try {
        if (this.state.settings === null) {
          const loaded = await client.invoke<LoadedSettings>('carregar_configuracoes');
          if (stale()) return;
          let s = loaded.settings;
          if (!isLanguage(s.language)) {
            s = { ...s, language: this.env.browserLanguage() };
            try {
              await client.invoke('salvar_configuracoes', { settings: s });
            } catch (e) {
              if (!stale()) this.showNotice(errorText(e));
            }
            if (stale()) return;
          }
          this.set({ settings: s });
          if (loaded.warning !== null && loaded.warning !== undefined) this.showNotice(loaded.warning);
        } else if (this.saveFailed && this.saveTimer === null) {
          await this.save();
          if (stale()) return;
        }
        const channel = client.channel<Snapshot>((snap) => this.setSnapshot(snap), { dedupe: true });
        await client.invoke('assinar', { canal: channel });
        if (!stale() && this.linkNotice) {
          this.linkNotice = false;
          this.set({ notice: null });
        }
      } catch (e) {
        if (!stale()) this.showNotice(currentTexts().app.backendError(errorText(e)), true);
      }
    };

    const offOverlay = client.listen('overlay', (payload) => {
      const change = readOverlayEvent(payload);
      if (!change) return;
      if (change.kind === 'painel') {
        const s = this.state.settings;
        if (s) this.set({ settings: applyPanelEvent(s, change.painel, change.ligado, change.travado) });
      } else {
        this.set({ unavailable: { ...this.state.unavailable, [change.atalho]: change.motivo } });
      }
    });
    const offAviso = client.listen('aviso', (payload) => {
      this.showNotice(typeof payload === 'string' ? payload : errorText(payload));
    });
    const offPageHide = this.env.onPageHide(() => void this.flushSave());
    client.connect();
    return () => {
      gone = true;
      offPageHide();
      offOverlay();
      offAviso();
      client.close();
      this.client = null;
      this.missingIcons.clear();
      this.set({ iconBase: null });
    };
  }

  private save(): Promise<void> {
    this.saveTimer = null;
    const client = this.client;
    const s = this.state.settings;
    if (!client || !s) return Promise.resolve();
    if (Object.keys(this.state.unavailable).length > 0) this.set({ unavailable: {} });
    return client.invoke('salvar_configuracoes', { settings: s }).then(
      () => {
        this.saveFailed = false;
      },
      (e: unknown) => {
        this.saveFailed = true;
        this.showNotice(errorText(e));
      },
    );
  }

  // Sends a save that is still waiting for its timer, at once.
  private flushSave(): Promise<void> | null {
    if (this.saveTimer === null) return null;
    clearTimeout(this.saveTimer);
    return this.save();
  }

  update = (change: (s: Settings) => Settings): void => {
    const s = this.state.settings;
    if (!s) return;
    const next = change(s);
    this.set({ settings: next });
    if (!this.state.live) {
      // The host would send its game names in the new language.
      if (next.language !== s.language) this.setSnapshot(demoSnapshot(this.env.now(), next.language ?? 'pt-BR'));
      return;
    }
    if (this.saveTimer !== null) clearTimeout(this.saveTimer);
    this.saveTimer = setTimeout(() => void this.save(), SAVE_DELAY_MS);
  };

  private async run(cmd: string, args: Record<string, unknown> = {}): Promise<void> {
    const client = this.client;
    if (!this.state.live || !client) return;
    try {
      await client.invoke(cmd, args);
    } catch (e) {
      this.showNotice(errorText(e));
    }
  }

  startCapture = (): Promise<void> => this.run('iniciar_captura');
  stopCapture = (): Promise<void> => this.run('parar_captura');
  resetFight = (): Promise<void> => this.run('zerar_luta');
  resetPosition = (panelId: string): Promise<void> => this.run('posicao_padrao', { painel: panelId });

  quit = async (): Promise<void> => {
    if (!this.state.live) return;
    const pending = this.flushSave();
    if (pending) await pending;
    await this.run('sair');
  };

  playerDetail = async (fightId: number | null, actor: number): Promise<PlayerDetail | null> => {
    const client = this.client;
    if (!this.state.live) return demoPlayerDetail(this.state.snapshot, fightId, actor, currentLanguage());
    if (!client) throw lostError();
    return client.invoke<PlayerDetail | null>('detalhe_jogador', { luta: fightId, ator: actor });
  };

  dismiss = (): void => {
    this.linkNotice = false;
    this.set({ notice: null });
  };

  windowAction = (op: WindowOp): void => {
    const client = this.client;
    if (!this.state.live || !client) return;
    client.windowOp(op).catch((e: unknown) => console.error('janela:', errorText(e)));
  };

  checkUpdate = async (): Promise<UpdateInfo | null> => {
    const client = this.client;
    if (!this.state.live || !client) return null;
    return client.invoke<UpdateInfo | null>('verificar_atualizacao');
  };

  installUpdate = async (onProgress: (p: UpdateProgress) => void): Promise<void> => {
    const client = this.client;
    if (!this.state.live || !client) return;
    const channel = client.channel<UpdateProgress>(onProgress);
    try {
      await client.invoke('instalar_atualizacao', { progresso: channel });
    } finally {
      client.dropChannel(channel);
    }
  };

  // Opens an outside address: through the host inside the app, in a new
  // browser window without referrer outside it. Addresses the host would
  // refuse are not opened at all.
  openLink = (url: string): void => {
    if (!linkAllowed(url)) {
      console.warn('link recusado');
      return;
    }
    const client = this.client;
    if (client) client.invoke('abrir_link', { url }).catch((e: unknown) => console.error('abrir_link:', errorText(e)));
    else this.env.openWindow(url);
  };

  iconMissing = (url: string): boolean => this.missingIcons.has(url);

  markIconMissing = (url: string): void => {
    this.missingIcons.add(url);
  };
}
