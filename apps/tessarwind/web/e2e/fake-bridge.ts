// A stand-in for tessarwind's loopback server in the page's browser tests:
// serves the built page and speaks the bridge's WebSocket messages (a launch
// code of url(), good once, exchanged for the token; the token on a later
// connection), gives a reloaded page a new code at /reabrir as the host does
// (to the page's own navigation, while `renew` holds), records every command
// and window operation, and answers with what a test sets.
import { randomBytes } from 'node:crypto';
import { createReadStream, existsSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, normalize } from 'node:path';
import { WebSocketServer, type WebSocket } from 'ws';

export const TOKEN = 'a1'.repeat(32);

export interface Call {
  conn: number;
  id: number;
  cmd?: string;
  window?: string;
  args: Record<string, unknown>;
  at: number;
}

export type Answer = { ok: unknown } | { err: string } | { none: true };
export type Handler = (call: Call, bridge: FakeBridge) => Answer | Promise<Answer>;

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.webp': 'image/webp',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
  '.svg': 'image/svg+xml',
};

export function defaultSettings(over: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    onboarded: true,
    preset: 'personalizado',
    lockHotkey: 'Ctrl+Shift+O',
    overlays: [
      { id: 'personagens', enabled: false, locked: false, opacity: 80, scale: 100, hotkey: 'Ctrl+Shift+P' },
      { id: 'mascotes', enabled: false, locked: false, opacity: 80, scale: 100, hotkey: 'Ctrl+Shift+K' },
      { id: 'dps', enabled: false, locked: false, opacity: 80, scale: 100, hotkey: 'Ctrl+Shift+D' },
    ],
    prefs: {
      startCapture: false,
      recordSessions: false,
      startWithWindows: false,
      minimizeToTray: true,
      hideWhenGameUnfocused: false,
      reduceMotion: false,
      resetHotkey: 'Ctrl+Shift+R',
      markerHotkey: 'Ctrl+Shift+M',
    },
    language: 'pt-BR',
    ...over,
  };
}

interface Conn {
  n: number;
  ws: WebSocket;
  authed: boolean;
}

export const CODE_REFUSED = 'código de abertura recusado (já usado, vencido ou desconhecido)';

export class FakeBridge {
  readonly calls: Call[] = [];
  settings: Record<string, unknown> = defaultSettings();
  warning: string | null = null;
  handlers: Record<string, Handler> = {};
  connections = 0;
  // Whether /reabrir gives the page's own navigation a new code; what it
  // answered each time (true: a code).
  renew = true;
  readonly renewals: boolean[] = [];
  // What each connection sent first, in order: "code" or "token".
  readonly firsts: string[] = [];
  private readonly codes = new Set<string>();
  private readonly conns = new Set<Conn>();
  private server!: Server;
  private wss!: WebSocketServer;
  port = 0;

  constructor(private readonly pageDir: string) {}

  get origin(): string {
    return `http://127.0.0.1:${this.port}`;
  }

  // The page's address with a new launch code; `code`: with that one (null:
  // none, the page outside the app).
  url(code?: string | null): string {
    if (code === null) return `${this.origin}/`;
    if (code === undefined) {
      code = randomBytes(32).toString('hex');
      this.codes.add(code);
    }
    return `${this.origin}/#code=${code}`;
  }

  async start(): Promise<void> {
    this.wss = new WebSocketServer({ noServer: true });
    this.server = createServer((req, res) => {
      const path = decodeURIComponent((req.url ?? '/').split(/[?#]/)[0]);
      if (path === '/reabrir') {
        const h = req.headers;
        const own =
          h['sec-fetch-site'] === 'same-origin' && h['sec-fetch-mode'] === 'navigate' && h['sec-fetch-dest'] === 'document';
        const granted = this.renew && own;
        this.renewals.push(granted);
        res.writeHead(303, { Location: granted ? this.url() : `${this.origin}/#recusado`, 'Content-Length': '0' }).end();
        return;
      }
      const rel = normalize(path === '/' ? '/index.html' : path);
      const file = join(this.pageDir, rel);
      if (!file.startsWith(this.pageDir) || !existsSync(file) || !statSync(file).isFile()) {
        res.writeHead(404, { 'Content-Length': '0' }).end();
        return;
      }
      res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' });
      createReadStream(file).pipe(res);
    });
    this.server.on('upgrade', (req, socket, head) => {
      if (req.url !== '/ws' || req.headers.origin !== this.origin) {
        socket.destroy();
        return;
      }
      this.wss.handleUpgrade(req, socket, head, (ws) => this.accept(ws));
    });
    await new Promise<void>((resolve) => this.server.listen(0, '127.0.0.1', resolve));
    this.port = (this.server.address() as AddressInfo).port;
  }

  async stop(): Promise<void> {
    for (const c of this.conns) c.ws.terminate();
    this.wss.close();
    await new Promise<void>((resolve) => this.server.close(() => resolve()));
  }

  commands(cmd: string): Call[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  windowOps(): string[] {
    return this.calls.filter((c) => c.window !== undefined).map((c) => c.window as string);
  }

  // Pushes a message on a page channel (the last one passed to `cmd`).
  pushChannel(channel: number, data: unknown): void {
    this.sendAll({ channel, data });
  }

  channelOf(cmd: string, key: string): number {
    const call = this.commands(cmd).at(-1);
    const ref = call?.args[key];
    if (typeof ref !== 'string' || !ref.startsWith('__CHANNEL__:')) throw new Error(`no channel passed to ${cmd}`);
    return Number(ref.slice('__CHANNEL__:'.length));
  }

  emit(event: string, payload: unknown): void {
    this.sendAll({ event, payload });
  }

  // Ends every connection as a lost link (1006-like) or with a code.
  drop(code?: number): void {
    for (const c of this.conns) {
      if (code === undefined) c.ws.terminate();
      else c.ws.close(code);
    }
  }

  private sendAll(msg: unknown): void {
    const text = JSON.stringify(msg);
    for (const c of this.conns) if (c.authed) c.ws.send(text);
  }

  private accept(ws: WebSocket): void {
    const conn: Conn = { n: ++this.connections, ws, authed: false };
    this.conns.add(conn);
    ws.on('close', () => this.conns.delete(conn));
    ws.on('message', (data, binary) => {
      if (binary) {
        ws.close(1003);
        return;
      }
      let msg: Record<string, unknown>;
      try {
        msg = JSON.parse(data.toString()) as Record<string, unknown>;
      } catch {
        ws.close(1008);
        return;
      }
      if (!conn.authed) {
        const code = typeof msg.code === 'string' ? msg.code : null;
        this.firsts.push(code !== null ? 'code' : 'token');
        if (code !== null) {
          if (!this.codes.delete(code)) {
            ws.close(1008, CODE_REFUSED);
            return;
          }
          ws.send(JSON.stringify({ token: TOKEN }));
        } else if (msg.token !== TOKEN) {
          ws.close(1008, 'token recusado');
          return;
        }
        conn.authed = true;
        ws.send(JSON.stringify({ ready: { iconBase: '/icone', version: '0.1.0-beta.4', windowControls: true } }));
        return;
      }
      void this.handle(conn, msg);
    });
  }

  private async handle(conn: Conn, msg: Record<string, unknown>): Promise<void> {
    const call: Call = {
      conn: conn.n,
      id: Number(msg.id),
      args: (msg.args as Record<string, unknown>) ?? {},
      at: Date.now(),
    };
    if (typeof msg.cmd === 'string') call.cmd = msg.cmd;
    if (typeof msg.window === 'string') call.window = msg.window;
    this.calls.push(call);
    const key = call.cmd ?? `window:${call.window}`;
    const handler = this.handlers[key];
    let answer: Answer;
    if (handler) answer = await handler(call, this);
    else if (call.cmd === 'carregar_configuracoes') answer = { ok: { settings: this.settings, warning: this.warning } };
    else if (call.cmd === 'salvar_configuracoes') {
      this.settings = call.args.settings as Record<string, unknown>;
      answer = { ok: null };
    } else if (call.cmd === 'verificar_atualizacao') answer = { ok: null };
    else answer = { ok: null };
    if ('none' in answer) return;
    if (conn.ws.readyState === conn.ws.OPEN) conn.ws.send(JSON.stringify({ id: call.id, ...answer }));
  }
}
