// The page's link to tessarwind: one WebSocket to the loopback server that
// served the page. The first message of the first connection carries the
// launch code of the page's address, which the host answers with the token
// (kept in memory only); a later connection sends that token. After the
// host's "ready" the page sends commands and window operations with ids, and
// the host answers by id, pushes channel messages and emits events. A lost
// connection fails every pending call and is made again with a growing pause,
// except when a newer page took over (close code 4000) or when the host
// refused the code or the token (close code 1008 before "ready": a spent
// code, which no retry mends).
import { currentTexts } from '../texts';

export const REPLACED_CODE = 4000;
export const REFUSED_CODE = 1008;
export const BACKOFF_FIRST_MS = 250;
export const BACKOFF_MAX_MS = 5000;

// A call that the link can no longer answer fails with the page's own text,
// in the language the page shows.
export function lostError(): Error {
  return new Error(currentTexts().app.lost);
}

export type WindowOp = 'minimize' | 'maximize' | 'hide' | 'drag';

export interface ReadyInfo {
  iconBase: string;
  version: string;
  windowControls: boolean;
}

// The part of a WebSocket the client uses (a fake stands in for it in tests).
export interface SocketLike {
  send(text: string): void;
  close(code?: number, reason?: string): void;
  onopen: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
  onclose: ((ev: { code: number }) => void) | null;
  onerror: ((ev: unknown) => void) | null;
}

export interface Timers {
  set(fn: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

export type ConnectionState = 'connecting' | 'ready' | 'lost' | 'replaced' | 'refused' | 'closed';

export interface BridgeOptions {
  url: string;
  // The launch code of the page's address.
  code: string;
  socket: (url: string) => SocketLike;
  timers?: Timers;
  onReady?: (info: ReadyInfo) => void;
  onState?: (state: ConnectionState) => void;
}

// A channel the page makes and hands to a command; the host sends on it.
export class Channel<T = unknown> {
  private lastText: string | undefined;
  constructor(
    readonly id: number,
    private readonly onMessage: (data: T) => void,
    private readonly dedupe: boolean,
  ) {}

  // "__CHANNEL__:n", the form the host binds to the calling connection.
  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }

  toString(): string {
    return this.toJSON();
  }

  // frame: the whole message text; data: its parsed "data" member, parsed
  // lazily so that a repeated text is neither parsed nor delivered.
  deliver(frame: string, data: () => unknown): void {
    if (this.dedupe) {
      if (frame === this.lastText) return;
      this.lastText = frame;
    }
    this.onMessage(data() as T);
  }
}

interface Pending {
  resolve: (v: unknown) => void;
  reject: (e: Error) => void;
}

const CHANNEL_PREFIX = /^\{"channel":(\d+),"data":/;

const defaultTimers: Timers = {
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

export class BridgeClient {
  private sock: SocketLike | null = null;
  private state: ConnectionState = 'closed';
  private nextId = 1;
  private nextChannel = 1;
  private readonly pending = new Map<number, Pending>();
  private readonly queued: string[] = [];
  private readonly channels = new Map<number, Channel>();
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();
  private readonly timers: Timers;
  private backoff = BACKOFF_FIRST_MS;
  private retry: unknown = null;
  private info: ReadyInfo | null = null;
  // The host's answer to the launch code; in memory only, never stored.
  private token: string | null = null;

  constructor(private readonly opts: BridgeOptions) {
    this.timers = opts.timers ?? defaultTimers;
  }

  get connectionState(): ConnectionState {
    return this.state;
  }

  get readyInfo(): ReadyInfo | null {
    return this.info;
  }

  // The pause before the next attempt to connect again.
  get nextBackoff(): number {
    return this.backoff;
  }

  connect(): void {
    if (this.state === 'replaced' || this.state === 'refused' || this.sock) return;
    this.setState('connecting');
    let sock: SocketLike;
    try {
      sock = this.opts.socket(this.opts.url);
    } catch {
      this.lost();
      return;
    }
    this.sock = sock;
    sock.onopen = () => {
      if (this.sock !== sock) return;
      sock.send(JSON.stringify(this.token === null ? { code: this.opts.code } : { token: this.token }));
    };
    sock.onmessage = (ev) => {
      if (this.sock !== sock) return;
      if (typeof ev.data === 'string') this.receive(ev.data);
    };
    sock.onerror = () => {};
    sock.onclose = (ev) => {
      if (this.sock !== sock) return;
      this.sock = null;
      if (ev.code === REPLACED_CODE || (ev.code === REFUSED_CODE && this.state === 'connecting')) {
        this.failPending();
        this.channels.clear();
        this.setState(ev.code === REPLACED_CODE ? 'replaced' : 'refused');
        return;
      }
      this.lost();
    };
  }

  // Ends the link for good (the page goes away).
  close(): void {
    if (this.retry !== null) this.timers.clear(this.retry);
    this.retry = null;
    const sock = this.sock;
    this.sock = null;
    this.failPending();
    this.setState('closed');
    if (sock) sock.close(1000);
  }

  invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    return this.request({ cmd, args }) as Promise<T>;
  }

  windowOp(op: WindowOp): Promise<unknown> {
    return this.request({ window: op });
  }

  channel<T>(onMessage: (data: T) => void, opts: { dedupe?: boolean } = {}): Channel<T> {
    const ch = new Channel<T>(this.nextChannel++, onMessage, opts.dedupe ?? false);
    this.channels.set(ch.id, ch as Channel);
    return ch;
  }

  dropChannel<T>(ch: Channel<T>): void {
    this.channels.delete(ch.id);
  }

  listen(event: string, handler: (payload: unknown) => void): () => void {
    let set = this.listeners.get(event);
    if (!set) {
      set = new Set();
      this.listeners.set(event, set);
    }
    set.add(handler);
    return () => {
      this.listeners.get(event)?.delete(handler);
    };
  }

  private request(body: Record<string, unknown>): Promise<unknown> {
    if (this.state === 'replaced' || this.state === 'refused' || this.state === 'closed') return Promise.reject(lostError());
    const id = this.nextId++;
    const text = JSON.stringify({ id, ...body });
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      if (this.state === 'ready' && this.sock) this.sock.send(text);
      else this.queued.push(text);
    });
  }

  private receive(text: string): void {
    const m = CHANNEL_PREFIX.exec(text);
    if (m) {
      const ch = this.channels.get(Number(m[1]));
      if (ch) ch.deliver(text, () => (JSON.parse(text) as { data: unknown }).data);
      return;
    }
    let msg: Record<string, unknown>;
    try {
      const v: unknown = JSON.parse(text);
      if (typeof v !== 'object' || v === null || Array.isArray(v)) return;
      msg = v as Record<string, unknown>;
    } catch {
      return;
    }
    if ('ready' in msg) {
      this.onReady(msg.ready);
    } else if (this.state === 'connecting' && typeof msg.token === 'string') {
      this.token = msg.token;
    } else if (typeof msg.id === 'number') {
      const p = this.pending.get(msg.id);
      if (!p) return;
      this.pending.delete(msg.id);
      if ('err' in msg) p.reject(new Error(typeof msg.err === 'string' ? msg.err : JSON.stringify(msg.err)));
      else p.resolve(msg.ok ?? null);
    } else if (typeof msg.channel === 'number') {
      const ch = this.channels.get(msg.channel);
      if (ch) ch.deliver(text, () => msg.data);
    } else if (typeof msg.event === 'string') {
      const set = this.listeners.get(msg.event);
      if (set) for (const h of [...set]) h(msg.payload);
    }
  }

  private onReady(value: unknown): void {
    const r = (typeof value === 'object' && value !== null ? value : {}) as Record<string, unknown>;
    this.info = {
      iconBase: typeof r.iconBase === 'string' ? r.iconBase : '/icone',
      version: typeof r.version === 'string' ? r.version : '',
      windowControls: r.windowControls !== false,
    };
    this.backoff = BACKOFF_FIRST_MS;
    this.setState('ready');
    const sock = this.sock;
    for (const text of this.queued.splice(0)) sock?.send(text);
    this.opts.onReady?.(this.info);
  }

  private failPending(): void {
    const all = [...this.pending.values()];
    this.pending.clear();
    this.queued.length = 0;
    for (const p of all) p.reject(lostError());
  }

  private lost(): void {
    this.failPending();
    // Channels were bound to the connection that is gone.
    this.channels.clear();
    this.setState('lost');
    const wait = this.backoff;
    this.backoff = Math.min(this.backoff * 2, BACKOFF_MAX_MS);
    this.retry = this.timers.set(() => {
      this.retry = null;
      this.connect();
    }, wait);
  }

  private setState(s: ConnectionState): void {
    if (this.state === s) return;
    this.state = s;
    this.opts.onState?.(s);
  }
}

// How the page was opened: by the app, with a launch code in its address
// ("#code=" and 64 hexadecimal digits, nothing else); by the app before, in
// this same history entry (a reload: the code was spent and taken out of the
// address, the mark the page left once the host took the code stays in the
// entry's state), when the page asks the host for a new code; sent back by
// the host without one ("#recusado": the host gives a new code only to the
// page's own navigation), when the page asks for a new window and goes
// nowhere (so a refusal never leads to another request); or outside the app
// (demo mode). An entry whose code was spent but not taken (yet: the page
// was reloaded before the host's "ready", or the host refused a code that
// only looked right) asks for a new window too: never the demo, which would
// pass for the app, and never a new code, which a page of another origin
// could get that way for a code it made up. A marked entry in a window that
// a page of another origin opened and still holds (`foreignOpener`: a
// browser that kept the link across the page's opener policy) asks for no
// code either: that page may have sent the window back to the entry, and a
// new code would take the app's connection over for it. An unmarked entry in
// a tab that a code opened before (`appTab`: the tab's own mark, which no
// history entry can drop) asks for a new window as well: a browser reloads
// an entry without its state when the reload meets a navigation to a new
// address of the page (the tray's reopening) before that committed. The
// tab's mark never asks for a code: only the entry's own opened mark does.
export type Launch = { kind: 'code'; code: string } | { kind: 'renew' } | { kind: 'refused' } | { kind: 'demo' };

// The marks the page leaves in its history entry's state: the code left the
// address (SPENT_MARK), then the host took it (OPENED_MARK).
export const SPENT_MARK = { tessarwind: 'gasta' } as const;
export const OPENED_MARK = { tessarwind: 'aberta' } as const;

// The host's path that answers the page's own navigation with the page's
// address and a new launch code, and anything else with REFUSED_HASH.
export const RENEW_PATH = '/reabrir';
export const REFUSED_HASH = '#recusado';

export function launchFrom(hash: string, historyState: unknown, foreignOpener = false, appTab = false): Launch {
  const m = /^#code=([0-9a-fA-F]{64})$/.exec(hash);
  if (m) return { kind: 'code', code: m[1] };
  if (hash === REFUSED_HASH) return { kind: 'refused' };
  const mark =
    typeof historyState === 'object' && historyState !== null
      ? (historyState as Record<string, unknown>).tessarwind
      : undefined;
  if (mark === SPENT_MARK.tessarwind) return { kind: 'refused' };
  if (mark !== OPENED_MARK.tessarwind) return appTab ? { kind: 'refused' } : { kind: 'demo' };
  return foreignOpener ? { kind: 'refused' } : { kind: 'renew' };
}

// The tab's mark: the page keeps it in the tab's session storage as soon as
// it sees a launch code in its address, whatever the host makes of the code.
// It lasts as long as the tab (reloads and history navigation included) and
// belongs to the page's origin: no page of another origin can write it. It
// holds no code. A tab that the page opens with window.open may start with a
// copy: such a tab shows the request for a new window, never the demo, and
// gets no code from the mark. Storage that cannot be read or written (turned
// off) leaves the tab unmarked.
export const TAB_MARK_KEY = 'tessarwind';
export const TAB_MARK = 'aberta-pelo-app';

export function tabMarked(storage: () => Pick<Storage, 'getItem'>): boolean {
  try {
    return storage().getItem(TAB_MARK_KEY) === TAB_MARK;
  } catch {
    return false;
  }
}

export function markTab(storage: () => Pick<Storage, 'setItem'>): void {
  try {
    storage().setItem(TAB_MARK_KEY, TAB_MARK);
  } catch {
    // unmarked: the entry's own marks still hold
  }
}

// Whether `opener` (the page's window.opener) is a page of another origin
// than `origin`. Reading the location of another origin's window throws.
export function openerOfAnotherOrigin(opener: unknown, origin: string): boolean {
  if (opener === null || opener === undefined) return false;
  try {
    return (opener as { location: { origin: unknown } }).location.origin !== origin;
  } catch {
    return true;
  }
}
