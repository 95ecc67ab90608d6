// useBackend: the page's only link to the host. Inside the app it loads the
// settings, subscribes to the snapshots, saves edits 250 ms after the last
// one and runs the commands; outside it (demo mode) it serves fixed sample
// data and runs nothing.
import { useCallback, useEffect, useRef, useState } from 'react';
import { BridgeClient, lostError, tokenFromFragment, type SocketLike, type WindowOp } from './bridge/client';
import { keepUnchanged } from './bridge/keep';
import { demoPlayerDetail, demoSettings, demoSnapshot } from './demo';
import { setIconBase, setLinkOpener } from './links';
import { currentLanguage, currentTexts, detectLanguage, isLanguage, type Language } from './texts';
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

export interface Backend {
  live: boolean;
  snapshot: Snapshot;
  settings: Settings | null;
  unavailable: Record<string, string>;
  notice: string | null;
  windowControls: boolean;
  update(change: (s: Settings) => Settings): void;
  startCapture(): Promise<void>;
  stopCapture(): Promise<void>;
  resetFight(): Promise<void>;
  quit(): Promise<void>;
  playerDetail(fightId: number | null, actor: number): Promise<PlayerDetail | null>;
  resetPosition(panelId: string): Promise<void>;
  dismiss(): void;
  windowAction(op: WindowOp): void;
  checkUpdate(): Promise<UpdateInfo | null>;
  installUpdate(onProgress: (p: UpdateProgress) => void): Promise<void>;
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

// The page runs inside the app when its address carries the host's token.
export const PAGE_TOKEN: string | null = typeof location === 'undefined' ? null : tokenFromFragment(location.hash);

function browserLanguages(): { list: readonly string[] | undefined; single: string | undefined } {
  return { list: navigator.languages ?? undefined, single: navigator.language };
}

function browserLanguage(): Language {
  const { list, single } = browserLanguages();
  return detectLanguage(list, single);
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

export function useBackend(): Backend {
  const live = PAGE_TOKEN !== null;
  const [snapshot, setSnapshotState] = useState<Snapshot>(() =>
    live ? EMPTY_SNAPSHOT : demoSnapshot(Date.now() / 1000, browserLanguage()),
  );
  const snapshotRef = useRef<Snapshot>(snapshot);
  // A snapshot keeps the objects of the last one wherever it holds the same
  // data, so the screens redraw only what changed; one that holds nothing new
  // changes no state at all.
  const setSnapshot = useCallback((next: Snapshot) => {
    const kept = keepUnchanged(snapshotRef.current, next);
    if (kept === snapshotRef.current) return;
    snapshotRef.current = kept;
    setSnapshotState(kept);
  }, []);
  const [settings, setSettingsState] = useState<Settings | null>(() => {
    if (live) return null;
    return demoSettings(browserLanguage());
  });
  const [unavailable, setUnavailable] = useState<Record<string, string>>({});
  const [notice, setNotice] = useState<string | null>(null);
  const [windowControls, setWindowControls] = useState(true);

  const clientRef = useRef<BridgeClient | null>(null);
  const settingsRef = useRef<Settings | null>(settings);
  const saveTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const saveFailed = useRef(false);
  const linkNotice = useRef(false);

  const setSettings = useCallback((s: Settings) => {
    settingsRef.current = s;
    setSettingsState(s);
  }, []);

  const showNotice = useCallback((text: string, fromLink = false) => {
    linkNotice.current = fromLink;
    setNotice(text);
  }, []);

  const save = useCallback((): Promise<void> => {
    saveTimer.current = null;
    const client = clientRef.current;
    const s = settingsRef.current;
    if (!client || !s) return Promise.resolve();
    setUnavailable({});
    return client.invoke('salvar_configuracoes', { settings: s }).then(
      () => {
        saveFailed.current = false;
      },
      (e: unknown) => {
        saveFailed.current = true;
        showNotice(errorText(e));
      },
    );
  }, [showNotice]);

  // Sends a save that is still waiting for its timer, at once.
  const flushSave = useCallback((): Promise<void> | null => {
    if (saveTimer.current === null) return null;
    clearTimeout(saveTimer.current);
    return save();
  }, [save]);

  useEffect(() => {
    if (!live || PAGE_TOKEN === null) return;
    let gone = false;
    let generation = 0;
    const socket = (url: string) => new WebSocket(url) as unknown as SocketLike;
    const client = new BridgeClient({
      url: `ws://${location.host}/ws`,
      token: PAGE_TOKEN,
      socket,
      onReady: (info) => {
        setWindowControls(info.windowControls);
        setIconBase(info.iconBase);
        void start(++generation);
      },
      onState: (state) => {
        if (state === 'replaced') showNotice(currentTexts().app.backendError(currentTexts().app.replaced));
        // A link that fails before the settings arrived fails the start-up.
        else if (state === 'lost' && settingsRef.current === null) {
          showNotice(currentTexts().app.backendError(currentTexts().app.lost), true);
        }
      },
    });
    clientRef.current = client;
    setLinkOpener((url) => {
      client.invoke('abrir_link', { url }).catch((e: unknown) => console.error('abrir_link:', errorText(e)));
    });

    async function start(gen: number): Promise<void> {
      const stale = () => gone || gen !== generation;
      try {
        if (settingsRef.current === null) {
          const loaded = await client.invoke<LoadedSettings>('carregar_configuracoes');
          if (stale()) return;
          let s = loaded.settings;
          if (!isLanguage(s.language)) {
            s = { ...s, language: browserLanguage() };
            try {
              await client.invoke('salvar_configuracoes', { settings: s });
            } catch (e) {
              if (!stale()) showNotice(errorText(e));
            }
            if (stale()) return;
          }
          setSettings(s);
          if (loaded.warning !== null && loaded.warning !== undefined) showNotice(loaded.warning);
        } else if (saveFailed.current && saveTimer.current === null) {
          await save();
          if (stale()) return;
        }
        const channel = client.channel<Snapshot>((snap) => setSnapshot(snap), { dedupe: true });
        await client.invoke('assinar', { canal: channel });
        if (!stale() && linkNotice.current) {
          linkNotice.current = false;
          setNotice(null);
        }
      } catch (e) {
        if (!stale()) showNotice(currentTexts().app.backendError(errorText(e)), true);
      }
    }

    const offOverlay = client.listen('overlay', (payload) => {
      const change = readOverlayEvent(payload);
      if (!change) return;
      if (change.kind === 'painel') {
        const s = settingsRef.current;
        if (s) setSettings(applyPanelEvent(s, change.painel, change.ligado, change.travado));
      } else {
        setUnavailable((u) => ({ ...u, [change.atalho]: change.motivo }));
      }
    });
    const offAviso = client.listen('aviso', (payload) => {
      showNotice(typeof payload === 'string' ? payload : errorText(payload));
    });
    const onPageHide = () => {
      void flushSave();
    };
    window.addEventListener('pagehide', onPageHide);
    client.connect();
    return () => {
      gone = true;
      window.removeEventListener('pagehide', onPageHide);
      offOverlay();
      offAviso();
      setLinkOpener(null);
      setIconBase(null);
      client.close();
      clientRef.current = null;
    };
  }, [live, save, flushSave, setSettings, setSnapshot, showNotice]);

  const update = useCallback(
    (change: (s: Settings) => Settings) => {
      const s = settingsRef.current;
      if (!s) return;
      const next = change(s);
      setSettings(next);
      if (!live) {
        // The host would send its game names in the new language.
        if (next.language !== s.language) setSnapshot(demoSnapshot(Date.now() / 1000, next.language ?? 'pt-BR'));
        return;
      }
      if (saveTimer.current !== null) clearTimeout(saveTimer.current);
      saveTimer.current = setTimeout(() => void save(), SAVE_DELAY_MS);
    },
    [live, save, setSettings, setSnapshot],
  );

  const run = useCallback(
    async (cmd: string, args: Record<string, unknown> = {}): Promise<void> => {
      const client = clientRef.current;
      if (!live || !client) return;
      try {
        await client.invoke(cmd, args);
      } catch (e) {
        showNotice(errorText(e));
      }
    },
    [live, showNotice],
  );

  const quit = useCallback(async () => {
    if (!live) return;
    const pending = flushSave();
    if (pending) await pending;
    await run('sair');
  }, [live, flushSave, run]);

  // One function for the page's life: the detail's refresh timer starts over
  // whenever it changes, so a new one with each snapshot would turn the
  // once-a-second refresh into one per snapshot.
  const playerDetail = useCallback(
    async (fightId: number | null, actor: number): Promise<PlayerDetail | null> => {
      const client = clientRef.current;
      if (!live) return demoPlayerDetail(snapshotRef.current, fightId, actor, currentLanguage());
      if (!client) throw lostError();
      return client.invoke<PlayerDetail | null>('detalhe_jogador', { luta: fightId, ator: actor });
    },
    [live],
  );

  return {
    live,
    snapshot,
    settings,
    unavailable,
    notice,
    windowControls,
    update,
    startCapture: () => run('iniciar_captura'),
    stopCapture: () => run('parar_captura'),
    resetFight: () => run('zerar_luta'),
    quit,
    playerDetail,
    resetPosition: (panelId) => run('posicao_padrao', { painel: panelId }),
    dismiss: () => {
      linkNotice.current = false;
      setNotice(null);
    },
    windowAction: (op) => {
      const client = clientRef.current;
      if (!live || !client) return;
      client.windowOp(op).catch((e: unknown) => console.error('janela:', errorText(e)));
    },
    checkUpdate: async () => {
      const client = clientRef.current;
      if (!live || !client) return null;
      return client.invoke<UpdateInfo | null>('verificar_atualizacao');
    },
    installUpdate: async (onProgress) => {
      const client = clientRef.current;
      if (!live || !client) return;
      const channel = client.channel<UpdateProgress>(onProgress);
      try {
        await client.invoke('instalar_atualizacao', { progresso: channel });
      } finally {
        client.dropChannel(channel);
      }
    },
  };
}
