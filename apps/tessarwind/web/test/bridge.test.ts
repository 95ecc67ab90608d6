import { describe, expect, it } from 'vitest';
import {
  BACKOFF_FIRST_MS,
  BACKOFF_MAX_MS,
  BridgeClient,
  launchFrom,
  markTab,
  OPENED_MARK,
  openerOfAnotherOrigin,
  REFUSED_HASH,
  SPENT_MARK,
  TAB_MARK,
  TAB_MARK_KEY,
  tabMarked,
  type ConnectionState,
  type SocketLike,
  type Timers,
} from '../src/bridge/client';
import { PageStore } from '../src/store';
import { setCurrentLanguage, TEXTS } from '../src/texts';

const LOST_TEXT = TEXTS['pt-BR'].app.lost;

const TOKEN = '0f'.repeat(32);
const CODE = 'c4'.repeat(32);

class FakeSocket implements SocketLike {
  sent: unknown[] = [];
  closed: number | undefined;
  onopen: SocketLike['onopen'] = null;
  onmessage: SocketLike['onmessage'] = null;
  onclose: SocketLike['onclose'] = null;
  onerror: SocketLike['onerror'] = null;
  constructor(readonly url: string) {}
  send(text: string) {
    this.sent.push(JSON.parse(text));
  }
  close(code?: number) {
    this.closed = code;
  }
  open() {
    this.onopen?.({});
  }
  ready() {
    this.receive({ ready: { iconBase: '/icone', version: '0.1.0', windowControls: false } });
  }
  receive(msg: unknown) {
    this.onmessage?.({ data: typeof msg === 'string' ? msg : JSON.stringify(msg) });
  }
  drop(code = 1006) {
    this.onclose?.({ code });
  }
}

class FakeTimers implements Timers {
  waits: number[] = [];
  private due: (() => void)[] = [];
  set(fn: () => void, ms: number) {
    this.waits.push(ms);
    this.due.push(fn);
    return this.due.length;
  }
  clear() {}
  fire() {
    const all = this.due.splice(0);
    for (const f of all) f();
  }
}

function setup() {
  const sockets: FakeSocket[] = [];
  const timers = new FakeTimers();
  const states: ConnectionState[] = [];
  const readies: unknown[] = [];
  const client = new BridgeClient({
    url: 'ws://127.0.0.1:9/ws',
    code: CODE,
    socket: (url) => {
      const s = new FakeSocket(url);
      sockets.push(s);
      return s;
    },
    timers,
    onState: (s) => states.push(s),
    onReady: (i) => readies.push(i),
  });
  client.connect();
  return { client, sockets, timers, states, readies, last: () => sockets[sockets.length - 1] };
}

describe('bridge client', () => {
  it('sends the launch code first and holds calls until the host is ready', async () => {
    const { client, last, readies } = setup();
    const call = client.invoke('carregar_configuracoes');
    last().open();
    expect(last().sent).toEqual([{ code: CODE }]);
    last().receive({ token: TOKEN });
    last().ready();
    expect(readies).toEqual([{ iconBase: '/icone', version: '0.1.0', windowControls: false }]);
    expect(last().sent[1]).toEqual({ id: 1, cmd: 'carregar_configuracoes', args: {} });
    last().receive({ id: 1, ok: { settings: {}, warning: null } });
    await expect(call).resolves.toEqual({ settings: {}, warning: null });
  });

  it('matches answers by id in any order, errors as rejections, null for no value', async () => {
    const { client, last } = setup();
    last().open();
    last().ready();
    const a = client.invoke('zerar_luta');
    const b = client.invoke('abrir_link', { url: 'http://x' });
    const c = client.windowOp('hide');
    expect(last().sent.slice(1)).toEqual([
      { id: 1, cmd: 'zerar_luta', args: {} },
      { id: 2, cmd: 'abrir_link', args: { url: 'http://x' } },
      { id: 3, window: 'hide' },
    ]);
    last().receive({ id: 3, ok: null });
    last().receive({ id: 2, err: 'endereço recusado: http://x' });
    last().receive({ id: 99, ok: 1 });
    last().receive({ id: 1 });
    await expect(c).resolves.toBeNull();
    await expect(b).rejects.toThrow('endereço recusado: http://x');
    await expect(a).resolves.toBeNull();
  });

  it('delivers channel messages in order, skips a text equal to the last on a deduplicated channel', () => {
    const { client, last } = setup();
    last().open();
    last().ready();
    const seen: unknown[] = [];
    const progress: unknown[] = [];
    const snap = client.channel((d) => seen.push(d), { dedupe: true });
    client.channel((d) => progress.push(d));
    void client.invoke('assinar', { canal: snap });
    expect(last().sent[1]).toEqual({ id: 1, cmd: 'assinar', args: { canal: '__CHANNEL__:1' } });
    for (const n of [1, 2, 2, 3]) last().receive(`{"channel":1,"data":{"n":${n}}}`);
    for (const n of [5, 5]) last().receive(`{"channel":2,"data":${n}}`);
    last().receive('{"channel":7,"data":1}');
    expect(seen).toEqual([{ n: 1 }, { n: 2 }, { n: 3 }]);
    expect(progress).toEqual([5, 5]);
  });

  it('hands events to every listener until it unsubscribes', () => {
    const { client, last } = setup();
    last().open();
    last().ready();
    const a: unknown[] = [];
    const b: unknown[] = [];
    const offA = client.listen('aviso', (p) => a.push(p));
    client.listen('aviso', (p) => b.push(p));
    last().receive({ event: 'aviso', payload: 'um' });
    offA();
    last().receive({ event: 'aviso', payload: 'dois' });
    last().receive({ event: 'overlay', payload: {} });
    expect(a).toEqual(['um']);
    expect(b).toEqual(['um', 'dois']);
  });

  it('fails pending calls at a drop and connects again after 0.25 s doubling up to 5 s', async () => {
    const { client, sockets, timers, last, states } = setup();
    last().open();
    last().ready();
    const pending = client.invoke('detalhe_jogador', { luta: null, ator: 7 });
    last().drop();
    await expect(pending).rejects.toThrow(LOST_TEXT);
    for (let i = 0; i < 7; i++) {
      timers.fire();
      last().drop();
    }
    expect(timers.waits).toEqual([250, 500, 1000, 2000, 4000, 5000, 5000, 5000]);
    expect(BACKOFF_FIRST_MS).toBe(250);
    expect(BACKOFF_MAX_MS).toBe(5000);
    timers.fire();
    last().open();
    last().ready();
    expect(sockets.length).toBe(9);
    expect(states.filter((s) => s === 'ready').length).toBe(2);
    // A successful connection starts the pauses from the beginning.
    last().drop();
    expect(timers.waits.at(-1)).toBe(250);
  });

  it('channels do not outlive their connection', () => {
    const { client, timers, last } = setup();
    last().open();
    last().ready();
    const seen: unknown[] = [];
    client.channel((d) => seen.push(d));
    last().drop();
    timers.fire();
    last().open();
    last().ready();
    last().receive('{"channel":1,"data":1}');
    expect(seen).toEqual([]);
  });

  it('connects again with the token it got for the code, kept in memory only', () => {
    const { timers, last, states } = setup();
    last().open();
    last().receive({ token: TOKEN });
    last().ready();
    // A token after "ready" changes nothing.
    last().receive({ token: 'ee'.repeat(32) });
    for (const drop of [1006, 1008]) {
      // A drop, or a refused message once ready: the link is made again.
      last().drop(drop);
      timers.fire();
      last().open();
      expect(last().sent).toEqual([{ token: TOKEN }]);
      last().ready();
    }
    expect(states.filter((s) => s === 'ready').length).toBe(3);
  });

  it.each([
    ['the code', false],
    ['the token', true],
  ])('never connects again when the host refuses %s (1008 before "ready")', async (_what, exchanged) => {
    const { client, sockets, timers, last, states } = setup();
    if (exchanged) {
      last().open();
      last().receive({ token: TOKEN });
      last().ready();
      last().drop();
      timers.fire();
    }
    const pending = client.invoke('carregar_configuracoes');
    last().open();
    last().drop(1008);
    await expect(pending).rejects.toThrow(LOST_TEXT);
    expect(states.at(-1)).toBe('refused');
    expect(timers.waits.length).toBe(exchanged ? 1 : 0);
    const made = sockets.length;
    client.connect();
    expect(sockets.length).toBe(made);
    await expect(client.invoke('sair')).rejects.toThrow(LOST_TEXT);
  });

  it('never connects again after code 4000, and fails new calls at once', async () => {
    const { client, sockets, timers, last, states } = setup();
    last().open();
    last().ready();
    const pending = client.invoke('assinar', { canal: '__CHANNEL__:1' });
    last().drop(4000);
    await expect(pending).rejects.toThrow(LOST_TEXT);
    expect(states.at(-1)).toBe('replaced');
    expect(timers.waits).toEqual([]);
    client.connect();
    expect(sockets.length).toBe(1);
    await expect(client.invoke('sair')).rejects.toThrow(LOST_TEXT);
  });

  it.each(['en', 'es'] as const)('fails calls with the text of the language the page shows (%s)', async (lang) => {
    const { client, last } = setup();
    last().open();
    last().ready();
    setCurrentLanguage(lang);
    try {
      const pending = client.invoke('detalhe_jogador', { luta: null, ator: 7 });
      last().drop(4000);
      await expect(pending).rejects.toThrow(TEXTS[lang].app.lost);
      await expect(client.invoke('sair')).rejects.toThrow(TEXTS[lang].app.lost);
    } finally {
      setCurrentLanguage('pt-BR');
    }
  });

  it('ignores what it cannot read', () => {
    const { client, last } = setup();
    last().open();
    last().ready();
    const got: unknown[] = [];
    client.listen('aviso', (p) => got.push(p));
    for (const bad of ['', 'not json', '[1]', '"x"', 'null', '{"channel":"1","data":2}']) last().receive(bad);
    last().onmessage?.({ data: new ArrayBuffer(4) });
    expect(got).toEqual([]);
  });
});

describe('how the page was opened', () => {
  it.each([
    [`#code=${CODE}`, null, { kind: 'code', code: CODE }],
    [`#code=${CODE.toUpperCase()}`, null, { kind: 'code', code: CODE.toUpperCase() }],
    // A code in the address wins over the mark (the app opened it anew).
    [`#code=${CODE}`, OPENED_MARK, { kind: 'code', code: CODE }],
    // A reload: the code was spent, the mark asks the host for a new one.
    ['', OPENED_MARK, { kind: 'renew' }],
    ['', { ...OPENED_MARK }, { kind: 'renew' }],
    // The host gave none: the request for a new window, never another request
    // to the host (reloading that page too), so a refusal cannot loop.
    [REFUSED_HASH, null, { kind: 'refused' }],
    [REFUSED_HASH, OPENED_MARK, { kind: 'refused' }],
    [`${REFUSED_HASH}x`, OPENED_MARK, { kind: 'renew' }],
    [`${REFUSED_HASH}x`, null, { kind: 'demo' }],
    // Reloaded after the code left the address, before the host took it (or
    // after it refused the code): the request for a new window, neither the
    // demo nor a request to the host.
    ['', SPENT_MARK, { kind: 'refused' }],
    ['', { ...SPENT_MARK }, { kind: 'refused' }],
    [REFUSED_HASH, SPENT_MARK, { kind: 'refused' }],
    [`${REFUSED_HASH}x`, SPENT_MARK, { kind: 'refused' }],
    [`#code=${CODE}`, SPENT_MARK, { kind: 'code', code: CODE }],
    // Outside the app a page that was never opened with a code asks for none.
    ['', null, { kind: 'demo' }],
    ['', { tessarwind: 'outra' }, { kind: 'demo' }],
    ['', 'aberta', { kind: 'demo' }],
    ['#', null, { kind: 'demo' }],
    [`#token=${TOKEN}`, null, { kind: 'demo' }],
    [`#code=${CODE.slice(1)}`, null, { kind: 'demo' }],
    [`#code=${CODE}0`, null, { kind: 'demo' }],
    [`#code=${CODE.slice(2)}zz`, null, { kind: 'demo' }],
    [`#code=${CODE}&x=1`, null, { kind: 'demo' }],
    [`#x=1&code=${CODE}`, null, { kind: 'demo' }],
    [`#CODE=${CODE}`, null, { kind: 'demo' }],
  ])('%s with state %j', (hash, state, want) => {
    expect(launchFrom(hash, state)).toEqual(want);
  });

  // A window that a page of another origin opened and still holds: that page
  // may have sent it back to its marked entry, so it asks for no code and
  // shows the request for a new window. A code in the address is the host's
  // to judge.
  it.each([
    ['', OPENED_MARK, { kind: 'refused' }],
    [REFUSED_HASH, OPENED_MARK, { kind: 'refused' }],
    ['', SPENT_MARK, { kind: 'refused' }],
    [`#code=${CODE}`, null, { kind: 'code', code: CODE }],
    [`#code=${CODE}`, OPENED_MARK, { kind: 'code', code: CODE }],
    ['', null, { kind: 'demo' }],
  ])('%s with state %j, opened by another origin', (hash, state, want) => {
    expect(launchFrom(hash, state, true)).toEqual(want);
  });

  // A tab that a code opened before (its own mark), in an entry without the
  // entry's mark: a reload that met the tray's reopening before it committed
  // lost the entry's state. The request for a new window, never the demo; the
  // tab's mark asks for no code, only the entry's opened mark does.
  it.each([
    ['', null, false, { kind: 'refused' }],
    ['', { tessarwind: 'outra' }, false, { kind: 'refused' }],
    ['#', null, false, { kind: 'refused' }],
    [`#code=${CODE.slice(1)}`, null, false, { kind: 'refused' }],
    [`${REFUSED_HASH}x`, null, false, { kind: 'refused' }],
    [REFUSED_HASH, null, false, { kind: 'refused' }],
    ['', SPENT_MARK, false, { kind: 'refused' }],
    ['', OPENED_MARK, false, { kind: 'renew' }],
    ['', OPENED_MARK, true, { kind: 'refused' }],
    ['', null, true, { kind: 'refused' }],
    [`#code=${CODE}`, null, false, { kind: 'code', code: CODE }],
    [`#code=${CODE}`, null, true, { kind: 'code', code: CODE }],
  ])('%s with state %j in a tab a code opened, opened by another origin: %s', (hash, state, foreign, want) => {
    expect(launchFrom(hash, state, foreign, true)).toEqual(want);
  });

  const OWN = 'http://127.0.0.1:17001';
  const throwing = (what: string) => {
    throw new DOMException(`Blocked a frame from accessing ${what}`, 'SecurityError');
  };
  it.each([
    ['no opener', null, false],
    ['no opener (undefined)', undefined, false],
    ['a page of its own origin', { location: { origin: OWN } }, false],
    ['the same site on another port', { location: { origin: 'http://127.0.0.1:8000' } }, true],
    ['another site', { location: { origin: 'http://localhost:17001' } }, true],
    // What a browser gives for a window of another origin: reading fails.
    ['another origin, the location unreadable', { get location() { return throwing('location'); } }, true],
    ['another origin, the origin unreadable', { location: { get origin() { return throwing('origin'); } } }, true],
  ])('the opener: %s', (_, opener, want) => {
    expect(openerOfAnotherOrigin(opener, OWN)).toBe(want);
  });
});

describe("the tab's mark", () => {
  function storage() {
    const items = new Map<string, string>();
    return {
      items,
      getItem: (k: string) => items.get(k) ?? null,
      setItem: (k: string, v: string) => void items.set(k, v),
    };
  }
  const denied = () => {
    throw new DOMException('The document is sandboxed and lacks the allow-same-origin flag', 'SecurityError');
  };

  it('is read back once left, and only as the page leaves it', () => {
    const st = storage();
    expect(tabMarked(() => st)).toBe(false);
    markTab(() => st);
    expect(tabMarked(() => st)).toBe(true);
    expect([...st.items.values()].join()).not.toMatch(/[0-9a-f]{64}/i);
    st.items.set(TAB_MARK_KEY, `${TAB_MARK}x`);
    expect(tabMarked(() => st)).toBe(false);
  });

  // Storage turned off leaves the tab unmarked, and the page starts as ever.
  it.each([
    ['unreachable', denied, denied],
    [
      'full or refusing',
      () => ({ getItem: denied }),
      () => ({
        setItem: () => {
          throw new DOMException('quota', 'QuotaExceededError');
        },
      }),
    ],
  ])('storage %s: unmarked, and no error', (_, read, write) => {
    expect(() => markTab(write)).not.toThrow();
    expect(tabMarked(read)).toBe(false);
  });
});

describe('the history mark', () => {
  // The page's store on a fake socket; `marks` counts the history marks.
  function store() {
    const sockets: FakeSocket[] = [];
    const timers = new FakeTimers();
    let marks = 0;
    const s = new PageStore({
      launch: { kind: 'code', code: CODE },
      url: 'ws://127.0.0.1:9/ws',
      socket: (url) => {
        const sock = new FakeSocket(url);
        sockets.push(sock);
        return sock;
      },
      timers,
      now: () => 1_750_000_000,
      browserLanguage: () => 'pt-BR',
      openWindow: () => {},
      onPageHide: () => () => {},
      markOpened: () => marks++,
    });
    s.start();
    return { s, sockets, timers, marks: () => marks };
  }

  it('is left once the host took the code, and once only', () => {
    const { sockets, timers, marks } = store();
    sockets[0].open();
    expect(sockets[0].sent).toEqual([{ code: CODE }]);
    expect(marks()).toBe(0);
    sockets[0].receive({ token: TOKEN });
    expect(marks()).toBe(0);
    sockets[0].ready();
    expect(marks()).toBe(1);
    // Reconnected with the token: nothing more to mark.
    sockets[0].drop();
    timers.fire();
    sockets[1].open();
    expect(sockets[1].sent).toEqual([{ token: TOKEN }]);
    sockets[1].ready();
    expect(marks()).toBe(1);
  });

  it.each([
    ['refused', 1008],
    ['lost before the answer', 1006],
    ['taken over', 4000],
  ])('is not left for a code the host did not take (%s)', (_, code) => {
    const { s, sockets, marks } = store();
    sockets[0].open();
    sockets[0].drop(code);
    expect(marks()).toBe(0);
    if (code === 1008) expect(s.getState().reopen).toBe(true);
  });
});
