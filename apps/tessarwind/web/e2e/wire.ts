// What went over the page's WebSocket, as chromium saw it: the requests the
// page sent, the host's answers, events, and the snapshots on the channel the
// page passed to "assinar" (the last one kept whole: the reference the
// screens are checked against).
import type { Page, WebSocket } from 'playwright-core';
import type { Snapshot } from '../src/types';

export interface Sent {
  id: number;
  cmd?: string;
  window?: string;
  args: Record<string, unknown>;
  at: number;
}

export class Wire {
  readonly sent: Sent[] = [];
  readonly answers = new Map<number, { ok?: unknown; err?: string; at: number }>();
  readonly events: { event: string; payload: unknown; at: number }[] = [];
  snapshot: Snapshot | null = null;
  snapshotText = '';
  snapshots = 0; // snapshot frames received
  sockets = 0;
  private channel: number | null = null;
  private readonly waiters = new Set<() => void>();

  constructor(page: Page) {
    page.on('websocket', (ws) => this.follow(ws));
  }

  private follow(ws: WebSocket): void {
    this.sockets++;
    ws.on('framesent', (f) => {
      if (typeof f.payload !== 'string') return;
      const m = JSON.parse(f.payload) as Record<string, unknown>;
      if (typeof m.id !== 'number') return;
      const s: Sent = { id: m.id, args: (m.args as Record<string, unknown>) ?? {}, at: Date.now() };
      if (typeof m.cmd === 'string') s.cmd = m.cmd;
      if (typeof m.window === 'string') s.window = m.window;
      if (s.cmd === 'assinar' && typeof s.args.canal === 'string') {
        this.channel = Number((s.args.canal as string).split(':')[1]);
      }
      this.sent.push(s);
      this.wake();
    });
    ws.on('framereceived', (f) => {
      if (typeof f.payload !== 'string') return;
      const text = f.payload;
      const m = JSON.parse(text) as Record<string, unknown>;
      if (typeof m.channel === 'number') {
        if (m.channel === this.channel) {
          this.snapshot = m.data as Snapshot;
          this.snapshotText = JSON.stringify(m.data);
          this.snapshots++;
        }
      } else if (typeof m.id === 'number') {
        this.answers.set(m.id, { ok: m.ok, err: m.err as string | undefined, at: Date.now() });
      } else if (typeof m.event === 'string') {
        this.events.push({ event: m.event, payload: m.payload, at: Date.now() });
      }
      this.wake();
    });
  }

  private wake(): void {
    for (const w of [...this.waiters]) w();
  }

  commands(cmd: string): Sent[] {
    return this.sent.filter((s) => s.cmd === cmd);
  }

  // Waits until check() holds, re-testing it after every frame.
  async until<T>(what: string, check: () => T | null | undefined | false, ms = 30_000): Promise<T> {
    const end = Date.now() + ms;
    for (;;) {
      const v = check();
      if (v) return v;
      const left = end - Date.now();
      if (left <= 0) throw new Error(`timed out waiting for ${what}`);
      await new Promise<void>((resolve) => {
        const done = () => {
          this.waiters.delete(done);
          clearTimeout(timer);
          resolve();
        };
        const timer = setTimeout(done, Math.min(left, 250));
        this.waiters.add(done);
      });
    }
  }

  // Waits for the answer to the last `cmd` request.
  async answered(cmd: string, ms = 30_000): Promise<{ ok?: unknown; err?: string; at: number }> {
    const req = await this.until(`a ${cmd} request`, () => this.commands(cmd).at(-1), ms);
    return this.until(`the answer to ${cmd}`, () => this.answers.get(req.id), ms);
  }

  // Waits for n more snapshot frames than now.
  async moreSnapshots(n = 1, ms = 30_000): Promise<Snapshot> {
    const target = this.snapshots + n;
    await this.until(`${n} more snapshots`, () => this.snapshots >= target, ms);
    return this.snapshot as Snapshot;
  }
}
