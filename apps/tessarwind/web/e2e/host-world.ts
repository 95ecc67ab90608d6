// The real backend for the page's browser tests: tessarwind-host (the
// application's core and page server without a window) with the fake overlay
// as its overlay, beside a collector replaying a capture at its recorded pace
// on a pipe of the test's own. Every world has private settings, local data
// and runtime folders; close() ends every process it started and removes them.
import { spawn, type ChildProcess } from 'node:child_process';
import { appendFileSync, chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { isAbsolute, join } from 'node:path';

export interface HostPaths {
  host: string;
  collector: string;
  overlay: string;
  programDir: string;
  sampleDir: string;
}

// The programs and folders the build hands over; null names what is missing.
export function hostPaths(): HostPaths | string {
  const need = {
    host: 'KX_TESSARWIND_HOST',
    collector: 'KX_COLLECTOR_EXE',
    overlay: 'KX_FAKE_OVERLAY',
    programDir: 'KX_PROGRAM_DIR',
    sampleDir: 'KX_SAMPLE_DIR',
  } as const;
  const out: Record<string, string> = {};
  for (const [key, name] of Object.entries(need)) {
    const v = process.env[name];
    if (!v || !existsSync(v)) return `${name} is not set to an existing path`;
    out[key] = v;
  }
  return out as unknown as HostPaths;
}

export class Proc {
  out = '';
  code: number | null | undefined = undefined;
  readonly ended: Promise<number | null>;
  private readonly waiters = new Set<() => void>();

  constructor(
    readonly name: string,
    readonly child: ChildProcess,
  ) {
    const take = (b: Buffer) => {
      this.out += b.toString('utf8');
      for (const w of [...this.waiters]) w();
    };
    child.stdout?.on('data', take);
    child.stderr?.on('data', take);
    this.ended = new Promise((resolve) => {
      child.on('exit', (code, signal) => {
        this.code = signal ? null : code;
        for (const w of [...this.waiters]) w();
        resolve(this.code);
      });
    });
  }

  get running(): boolean {
    return this.code === undefined;
  }

  // Waits until the output matches (or the process ends without it).
  output(pattern: RegExp, ms = 60_000): Promise<RegExpMatchArray> {
    return this.outputWith(String(pattern), (out) => out.match(pattern), ms);
  }

  // Waits until `check` finds what it looks for in the output (`what`), and
  // returns it.
  async outputWith<T>(what: string, check: (out: string) => T | null, ms = 60_000): Promise<T> {
    const end = Date.now() + ms;
    for (;;) {
      const m = check(this.out);
      if (m !== null) return m;
      if (!this.running) throw new Error(`${this.name} ended (${this.code}) without ${what}:\n${this.out.slice(-2000)}`);
      const left = end - Date.now();
      if (left <= 0) throw new Error(`timed out waiting for ${what} from ${this.name}:\n${this.out.slice(-2000)}`);
      await new Promise<void>((resolve) => {
        const done = () => {
          this.waiters.delete(done);
          clearTimeout(timer);
          resolve();
        };
        const timer = setTimeout(done, left);
        this.waiters.add(done);
      });
    }
  }

  async exitCode(ms = 30_000): Promise<number | null> {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const late = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new Error(`${this.name} still running after ${ms} ms:\n${this.out.slice(-2000)}`)), ms);
    });
    try {
      return await Promise.race([this.ended, late]);
    } finally {
      clearTimeout(timer);
    }
  }

  async stop(): Promise<void> {
    if (!this.running) return;
    this.child.kill('SIGTERM');
    const quick = await Promise.race([this.ended.then(() => true), new Promise((r) => setTimeout(() => r(false), 5_000))]);
    if (!quick && this.running) {
      this.child.kill('SIGKILL');
      await this.ended;
    }
  }
}

let worlds = 0;

export class HostWorld {
  readonly root: string;
  readonly appdata: string;
  readonly local: string;
  readonly runtime: string;
  readonly pipe: string;
  readonly overlayLog: string;
  readonly overlayEvents: string;
  readonly procs: Proc[] = [];
  readonly env: NodeJS.ProcessEnv;

  constructor(readonly paths: HostPaths) {
    this.root = mkdtempSync(join(tmpdir(), 'kx-page-e2e-'));
    this.appdata = join(this.root, 'appdata');
    this.local = join(this.root, 'local');
    this.runtime = join(this.root, 'rt');
    for (const d of [this.appdata, this.local, this.runtime]) mkdirSync(d, { mode: 0o700 });
    this.pipe = `\\\\.\\pipe\\kx-page-${process.pid}-${++worlds}`;
    this.overlayLog = join(this.root, 'overlay-stdin.log');
    this.overlayEvents = join(this.root, 'overlay-events.txt');
    writeFileSync(this.overlayEvents, '');
    const env: NodeJS.ProcessEnv = {};
    for (const [k, v] of Object.entries(process.env)) if (!k.startsWith('XDG_') && !k.startsWith('DBUS_')) env[k] = v;
    this.env = {
      ...env,
      APPDATA: this.appdata,
      LOCALAPPDATA: this.local,
      XDG_RUNTIME_DIR: this.runtime,
      XDG_CONFIG_HOME: join(this.root, 'config'),
      XDG_DATA_HOME: join(this.root, 'data'),
      KX_FAKE_OVERLAY_LOG: this.overlayLog,
      KX_FAKE_OVERLAY_EVENTS: this.overlayEvents,
    };
    // No display: nothing of the desktop (xdg-open, a tray) is reached.
    delete this.env.DISPLAY;
    delete this.env.WAYLAND_DISPLAY;
  }

  private start(name: string, program: string, args: string[], env: NodeJS.ProcessEnv = {}): Proc {
    const child = spawn(program, args, { env: { ...this.env, ...env }, stdio: ['pipe', 'pipe', 'pipe'] });
    const p = new Proc(name, child);
    this.procs.push(p);
    return p;
  }

  // The collector replaying a capture (of the sample folder, unless the path
  // is absolute) at its recorded pace.
  collector(capture = 'raid-short.pcapng'): Proc {
    return this.start('korvanix-collector', this.paths.collector, [
      '--replay',
      isAbsolute(capture) ? capture : join(this.paths.sampleDir, capture),
      '--ritmo-real',
      '--pipe',
      this.pipe,
    ]);
  }

  // The host on any free port; resolves with its origin and its first
  // address. Each load of the page needs an address of its own (a launch code
  // is good once): address() gives the first one once, then asks the host for
  // a new one each time.
  async host(env: NodeJS.ProcessEnv = {}): Promise<{ proc: Proc; origin: string; address: () => Promise<string> }> {
    const proc = this.start(
      'tessarwind-host',
      this.paths.host,
      ['--pasta', this.paths.programDir, '--pipe', this.pipe, '--overlay', this.paths.overlay, '--porta', '0'],
      env,
    );
    const line = '^(http://127\\.0\\.0\\.1:\\d+)/#code=[0-9a-f]{64}$';
    const m = await proc.output(new RegExp(line, 'm'), 30_000);
    let given = 0;
    const address = async (): Promise<string> => {
      const want = ++given;
      if (want > 1) proc.child.stdin?.write('endereco\n');
      // The address line number `want`, the lines counted one by one (one
      // pattern over the whole output would try every way to skip lines).
      return proc.outputWith(`address ${want}`, (out) => [...out.matchAll(new RegExp(line, 'gm'))][want - 1]?.[0] ?? null, 30_000);
    };
    return { proc, origin: m[1], address };
  }

  // The command lines the host wrote to the overlay, parsed.
  overlayLines(): Record<string, unknown>[] {
    if (!existsSync(this.overlayLog)) return [];
    return readFileSync(this.overlayLog, 'utf8')
      .split('\n')
      .filter((l) => l !== '')
      .map((l) => JSON.parse(l) as Record<string, unknown>);
  }

  // A line for the fake overlay to act on ("emit {…}", "hotkey dps"…).
  overlayDo(line: string): void {
    appendFileSync(this.overlayEvents, line + '\n');
  }

  settingsPath(): string {
    return join(this.appdata, 'korvanix', 'tessarwind.json');
  }

  settingsFile(): Record<string, unknown> | null {
    const p = this.settingsPath();
    return existsSync(p) ? (JSON.parse(readFileSync(p, 'utf8')) as Record<string, unknown>) : null;
  }

  writeSettings(s: Record<string, unknown>): void {
    mkdirSync(join(this.appdata, 'korvanix'), { recursive: true });
    // The user's alone whatever the umask, as the programs keep their data
    // files: a file that others may write is not believed.
    writeFileSync(this.settingsPath(), JSON.stringify(s), { mode: 0o600 });
    chmodSync(this.settingsPath(), 0o600);
  }

  async close(): Promise<void> {
    for (const p of this.procs) await p.stop();
    rmSync(this.root, { recursive: true, force: true });
  }
}
