// The page in chromium against a fake bridge: start-up, saves, the first-run
// dialog, the link's loss and take-over, the title bar (above the first-run
// dialog too), the update banner and the handling of outside text.
import { describe, expect, it } from 'vitest';
import { EMPTY_SNAPSHOT, type Snapshot } from '../src/types';
import { freezeClock, until } from './browser';
import { defaultSettings, TOKEN } from './fake-bridge';
import { pageHarness } from './harness';

const HOSTILE = '<img src=x onerror="window.__pwned=1">**Ana**';

const env = pageHarness();

async function page(opts: Parameters<typeof env.page>[0] = {}) {
  return env.page(opts);
}

function snapshot(over: Partial<Snapshot> = {}): Snapshot {
  return { ...EMPTY_SNAPSHOT, ...over };
}

describe('start-up', () => {
  it('without a token runs the demo: sample data, the first-run dialog, no WebSocket', async () => {
    const o = await page();
    await o.page.goto(env.bridge.url(null));
    await o.page.getByRole('dialog').waitFor();
    await expect(o.page.getByText('Dados de demonstração (fora do app)')).toBeTruthy();
    await o.page.getByText('Dados de demonstração (fora do app)', { exact: false }).waitFor();
    await o.page.getByRole('status').filter({ hasText: 'Em jogo' }).waitFor();
    expect(o.sockets).toEqual([]);
    expect(env.bridge.connections).toBe(0);
  });

  it('with no language chosen saves the detected one at once, once', async () => {
    env.bridge.settings = defaultSettings({ language: null });
    const o = await page({ locale: 'es-MX' });
    await o.page.goto(env.bridge.url());
    await until('assinar', () => env.bridge.commands('assinar').length === 1);
    const saves = env.bridge.commands('salvar_configuracoes');
    expect(saves.length).toBe(1);
    expect((saves[0].args.settings as { language: string }).language).toBe('es');
    expect(saves[0].id).toBeLessThan(env.bridge.commands('assinar')[0].id);
    await o.page.getByRole('navigation', { name: 'Navegación' }).getByText('Ajustes').waitFor();
    expect(await o.page.getByRole('alert').count()).toBe(0);
  });

  it('shows the warning of the settings load, and a refused launch code as a request for a new window', async () => {
    env.bridge.warning = 'tessarwind.json ilegível: movido para tessarwind.json.bak';
    const o = await page();
    await o.page.goto(env.bridge.url());
    await o.page.getByRole('alert').filter({ hasText: env.bridge.warning }).waitFor();

    const bad = await page();
    await freezeClock(bad.page);
    await bad.page.goto(env.bridge.url('b2'.repeat(32)));
    await bad.page.getByRole('alert').filter({ hasText: 'Abra esta janela de novo pela bandeja' }).waitFor();
    // No retry: the code is no better later.
    await bad.page.clock.runFor(30_000);
    expect(env.bridge.connections).toBe(2);
    // A code the host never took left its entry marked spent: reloaded, the
    // page asks for a new window again, never the demo, and asks the host
    // for no new code.
    await bad.page.reload();
    await bad.page.getByRole('alert').filter({ hasText: 'Abra esta janela de novo pela bandeja' }).waitFor();
    expect(await bad.page.getByText('Dados de demonstração', { exact: false }).count()).toBe(0);
    expect(env.bridge.renewals).toEqual([]);
    expect(env.bridge.connections).toBe(2);
  });

  it('takes the code out of its address and keeps the token in memory only; a reload asks for a new code', async () => {
    const o = await page();
    await freezeClock(o.page);
    await o.page.goto(env.bridge.url());
    await until('assinar', () => env.bridge.commands('assinar').length === 1);
    expect(o.page.url()).toBe(env.bridge.origin + '/');
    const kept = await o.page.evaluate(() => JSON.stringify([{ ...localStorage }, { ...sessionStorage }, document.cookie]));
    expect(kept).not.toContain(TOKEN);

    // Reloaded: the page asks for a new code with its own navigation and comes back with it.
    await o.page.reload();
    await until('assinar after the reload', () => env.bridge.commands('assinar').length === 2);
    expect(env.bridge.renewals).toEqual([true]);
    expect(env.bridge.firsts).toEqual(['code', 'code']);
    expect(o.page.url()).toBe(env.bridge.origin + '/');
    await o.page.getByRole('navigation').waitFor();
  });

  it('shows a request for a new window when the host gives no code, and asks only once', async () => {
    const o = await page();
    await freezeClock(o.page);
    await o.page.goto(env.bridge.url());
    await until('assinar', () => env.bridge.commands('assinar').length === 1);
    env.bridge.renew = false;
    await o.page.reload();
    const reopen = o.page.getByRole('alert').filter({ hasText: 'Abra esta janela de novo pela bandeja' });
    await reopen.waitFor();
    await o.page.getByText('Escolha “Abrir o Tessarwind” no ícone dele na bandeja, e ela abre de novo.').waitFor();
    expect(await o.page.getByText('Dados de demonstração', { exact: false }).count()).toBe(0);
    // Reloading the refused page asks nothing more either.
    await o.page.reload();
    await reopen.waitFor();
    await o.page.clock.runFor(30_000);
    expect(env.bridge.renewals).toEqual([false]);
    expect(env.bridge.firsts).toEqual(['code']);

    // Opened again from the tray: a new address, a new code.
    await o.page.goto(env.bridge.url());
    await until('assinar again', () => env.bridge.commands('assinar').length === 2);
    await reopen.waitFor({ state: 'detached' });
    expect(env.bridge.firsts).toEqual(['code', 'code']);
  });
});

describe('first-run dialog', () => {
  it('needs the agreement, keeps it when going back, and saves onboarded once when finished', async () => {
    env.bridge.settings = defaultSettings({ onboarded: false });
    const o = await page();
    await freezeClock(o.page);
    await o.page.goto(env.bridge.url());
    const dialog = o.page.getByRole('dialog', { name: 'Antes de começar' });
    await dialog.waitFor();
    const next = dialog.getByRole('button', { name: 'Continuar' });
    expect(await next.isDisabled()).toBe(true);
    await dialog.getByRole('checkbox').check();
    expect(await next.isDisabled()).toBe(false);
    await dialog.getByRole('checkbox').uncheck();
    expect(await next.isDisabled()).toBe(true);
    await dialog.getByRole('checkbox').check();
    await next.click();
    await o.page.getByRole('dialog', { name: 'Requisitos' }).getByRole('button', { name: 'Voltar' }).click();
    expect(await o.page.getByRole('dialog', { name: 'Antes de começar' }).getByRole('checkbox').isChecked()).toBe(true);
    await o.page.getByRole('button', { name: 'Continuar' }).click();
    await o.page.keyboard.press('Escape');
    await o.page.keyboard.press('Escape');
    await o.page.getByRole('dialog', { name: 'Requisitos' }).getByRole('button', { name: 'Continuar' }).click();
    await o.page.getByRole('dialog', { name: 'Seus overlays' }).getByRole('button', { name: 'Começar' }).click();
    expect(await o.page.getByRole('dialog').count()).toBe(0);
    expect(env.bridge.commands('salvar_configuracoes').length).toBe(0);
    await o.page.clock.runFor(250);
    await until('the save', () => env.bridge.commands('salvar_configuracoes').length === 1);
    await o.page.clock.runFor(5_000);
    // A command answered after the quiet time shows that no second save was queued before it.
    await o.page.getByRole('button', { name: 'Minimizar' }).click();
    await until('minimize', () => env.bridge.windowOps().includes('minimize'));
    const saves = env.bridge.commands('salvar_configuracoes');
    expect(saves.length).toBe(1);
    expect((saves[0].args.settings as { onboarded: boolean }).onboarded).toBe(true);
  });
});

describe('link to the app', () => {
  it('connects again after a drop and subscribes anew', async () => {
    const o = await page();
    await o.page.goto(env.bridge.url());
    await until('first assinar', () => env.bridge.commands('assinar').length === 1);
    env.bridge.drop();
    await until('second assinar', () => env.bridge.commands('assinar').length === 2);
    expect(env.bridge.commands('assinar')[1].conn).toBe(2);
    // The code was spent by the first connection; the second gave the token.
    expect(env.bridge.firsts).toEqual(['code', 'token']);
    expect(env.bridge.commands('carregar_configuracoes').length).toBe(1);
    env.bridge.pushChannel(
      env.bridge.channelOf('assinar', 'canal'),
      snapshot({ capture: { ...EMPTY_SNAPSHOT.capture, connected: true, state: 'capturando' } }),
    );
    await o.page.getByRole('status').filter({ hasText: 'Em jogo' }).waitFor();
  });

  it('stops for good when a newer page takes over (code 4000)', async () => {
    const o = await page();
    await freezeClock(o.page);
    await o.page.goto(env.bridge.url());
    await until('assinar', () => env.bridge.commands('assinar').length === 1);
    env.bridge.drop(4000);
    await o.page.getByRole('alert').filter({ hasText: 'outra janela do Tessarwind assumiu a conexão' }).waitFor();
    await o.page.clock.runFor(30_000);
    await o.page.getByRole('button', { name: 'Dispensar aviso' }).click();
    expect(env.bridge.connections).toBe(1);
  });

  it('fails calls that were pending when the link dropped, with the page\'s own text', async () => {
    env.bridge.handlers.carregar_configuracoes = (_c, b) => {
      setTimeout(() => b.drop(), 50);
      return { none: true };
    };
    const o = await page();
    await o.page.goto(env.bridge.url());
    await o.page.getByRole('alert').filter({ hasText: 'Falha ao falar com o app: conexão com o app perdida' }).waitFor();
    delete env.bridge.handlers.carregar_configuracoes;
    // After the reconnection the start begins again and the page comes up.
    await until('assinar', () => env.bridge.commands('assinar').length === 1);
    await o.page.getByRole('navigation').waitFor();
  });
});

describe('title bar', () => {
  it('close hides the window when closing to the tray', async () => {
    const o = await page();
    await o.page.goto(env.bridge.url());
    await until('assinar', () => env.bridge.commands('assinar').length === 1);
    const close = o.page.getByRole('button', { name: 'Fechar', exact: true });
    expect(await close.getAttribute('title')).toBe('Fecha para a bandeja; os overlays e a captura continuam');
    await close.click();
    await until('hide', () => env.bridge.windowOps().includes('hide'));
    expect(env.bridge.commands('sair').length).toBe(0);
  });

  it('close sends a waiting save first, then "sair", without the tray', async () => {
    env.bridge.settings = defaultSettings({
      onboarded: false,
      prefs: { ...(defaultSettings().prefs as object), minimizeToTray: false },
    });
    const o = await page();
    await freezeClock(o.page);
    await o.page.goto(env.bridge.url());
    const dialog = o.page.getByRole('dialog');
    await dialog.getByRole('checkbox').check();
    await dialog.getByRole('button', { name: 'Continuar' }).click();
    await dialog.getByRole('button', { name: 'Continuar' }).click();
    await dialog.getByRole('button', { name: 'Começar' }).click();
    const close = o.page.getByRole('button', { name: 'Fechar', exact: true });
    expect(await close.getAttribute('title')).toBe('Fecha o Tessarwind');
    await close.click();
    await until('sair', () => env.bridge.commands('sair').length === 1);
    const order = env.bridge.calls.filter((c) => c.cmd === 'salvar_configuracoes' || c.cmd === 'sair').map((c) => c.cmd);
    expect(order).toEqual(['salvar_configuracoes', 'sair']);
    expect((env.bridge.commands('salvar_configuracoes')[0].args.settings as { onboarded: boolean }).onboarded).toBe(true);
  });

  it('keeps working above the first-run dialog, which Escape still does not close', async () => {
    env.bridge.settings = defaultSettings({ onboarded: false });
    const o = await page({ width: 960, height: 620 });
    await o.page.goto(env.bridge.url());
    const dialog = o.page.getByRole('dialog');
    await dialog.waitFor();
    await o.page.keyboard.press('Escape');
    const steps = [
      ['drag', () => o.page.locator('.titlebar-brand').click()],
      ['minimize', () => o.page.getByRole('button', { name: 'Minimizar' }).click()],
      ['maximize', () => o.page.getByRole('button', { name: 'Maximizar' }).click()],
      ['hide', () => o.page.getByRole('button', { name: 'Fechar', exact: true }).click()],
    ] as const;
    for (const [op, act] of steps) {
      const before = env.bridge.windowOps().length;
      await act();
      await until(op, () => env.bridge.windowOps().length === before + 1);
      expect(env.bridge.windowOps().at(-1)).toBe(op);
    }
    await o.page.keyboard.press('Escape');
    await dialog.getByRole('checkbox').click();
    await o.page.keyboard.press('Escape');
    expect(await dialog.isVisible()).toBe(true);
    expect(await dialog.getByRole('checkbox').isChecked()).toBe(true);
  });

  it('drags on a primary press on the brand, maximizes on a double click of the bar', async () => {
    const o = await page();
    await o.page.goto(env.bridge.url());
    await until('assinar', () => env.bridge.commands('assinar').length === 1);
    await o.page.locator('.titlebar-brand').click({ button: 'right' });
    await o.page.locator('.titlebar-brand').click();
    await until('drag', () => env.bridge.windowOps().includes('drag'));
    expect(env.bridge.windowOps().filter((w) => w === 'drag').length).toBe(1);
    await o.page.locator('.titlebar').dblclick({ position: { x: 600, y: 20 } });
    await until('maximize', () => env.bridge.windowOps().includes('maximize'));
  });
});

describe('update banner', () => {
  it('checks 10 s after the settings load and every 6 h from then, shows progress, and remembers a dismissal', async () => {
    env.bridge.handlers.verificar_atualizacao = () => ({
      ok: { version: '0.2.0', current: '0.1.0-beta.4', notes: `Novidades: ${HOSTILE}`, date: null },
    });
    env.bridge.handlers.instalar_atualizacao = () => ({ none: true });
    const o = await page();
    await freezeClock(o.page);
    await o.page.goto(env.bridge.url());
    await until('assinar', () => env.bridge.commands('assinar').length === 1);
    await o.page.clock.runFor(9_000);
    expect(env.bridge.commands('verificar_atualizacao').length).toBe(0);
    await o.page.clock.runFor(1_000);
    await until('first check', () => env.bridge.commands('verificar_atualizacao').length === 1);
    const banner = o.page.getByRole('status').filter({ hasText: 'Versão 0.2.0 disponível' });
    await banner.waitFor();
    await banner.getByText('Você usa a 0.1.0-beta.4.').waitFor();
    await banner.getByRole('button', { name: 'Novidades' }).click();
    await banner.getByText(`Novidades: ${HOSTILE}`).waitFor();

    await o.page.clock.runFor(21_600_000 - 10_000 - 1_000);
    expect(env.bridge.commands('verificar_atualizacao').length).toBe(1);
    await o.page.clock.runFor(1_000);
    await until('second check', () => env.bridge.commands('verificar_atualizacao').length === 2);

    await banner.getByRole('button', { name: 'Atualizar' }).click();
    await banner.getByText('Baixando…', { exact: true }).waitFor();
    await until('instalar', () => env.bridge.commands('instalar_atualizacao').length === 1);
    const ch = env.bridge.channelOf('instalar_atualizacao', 'progresso');
    env.bridge.pushChannel(ch, { fase: 'baixando', recebido: 512, total: 2048 });
    await banner.getByText('Baixando… 25%').waitFor();
    env.bridge.pushChannel(ch, { fase: 'baixando', recebido: 4096, total: 2048 });
    await banner.getByText('Baixando… 100%').waitFor();
    env.bridge.pushChannel(ch, { fase: 'instalando' });
    await banner.getByText('Instalando… o Windows vai pedir permissão, e o Tessarwind reabre sozinho.').waitFor();
    expect(await o.page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
  });

  it('shows an install failure with the buttons back, and hides a version put aside across a reload', async () => {
    env.bridge.handlers.verificar_atualizacao = () => ({
      ok: { version: '0.2.0', current: '0.1.0-beta.4', notes: null, date: null },
    });
    env.bridge.handlers.instalar_atualizacao = () => ({ err: 'baixar a versão 0.2.0: assinatura inválida' });
    const o = await page();
    await freezeClock(o.page);
    await o.page.goto(env.bridge.url());
    await until('assinar', () => env.bridge.commands('assinar').length === 1);
    await o.page.clock.runFor(10_000);
    const banner = o.page.getByRole('status').filter({ hasText: 'Versão 0.2.0 disponível' });
    await banner.waitFor();
    expect(await banner.getByRole('button', { name: 'Novidades' }).count()).toBe(0);
    await banner.getByRole('button', { name: 'Atualizar' }).click();
    await banner.getByText('A atualização falhou: baixar a versão 0.2.0: assinatura inválida').waitFor();
    await banner.getByRole('button', { name: 'Depois' }).click();
    await banner.waitFor({ state: 'detached' });

    // The window opened again (a reload asks for that).
    await o.page.goto(env.bridge.url());
    await until('assinar again', () => env.bridge.commands('assinar').length === 2);
    await o.page.clock.runFor(10_000);
    await until('check after reload', () => env.bridge.commands('verificar_atualizacao').length === 2);
    await o.page.getByRole('navigation').waitFor();
    expect(await o.page.getByText('Versão 0.2.0 disponível').count()).toBe(0);

    env.bridge.handlers.verificar_atualizacao = () => ({
      ok: { version: '0.2.1', current: '0.1.0-beta.4', notes: null, date: null },
    });
    await o.page.clock.runFor(21_600_000);
    await o.page.getByText('Versão 0.2.1 disponível').waitFor();
  });
});

describe('outside text', () => {
  it('shows names, notices and markup-like text literally and runs nothing', async () => {
    const o = await page();
    await o.page.goto(env.bridge.url());
    await until('assinar', () => env.bridge.commands('assinar').length === 1);
    env.bridge.pushChannel(
      env.bridge.channelOf('assinar', 'canal'),
      snapshot({
        capture: { ...EMPTY_SNAPSHOT.capture, connected: true, state: 'capturando' },
        character: {
          name: HOSTILE,
          class: 'Mago',
          level: 40,
          server: 1,
          faction: null,
          combatPower: null,
          itemPoints: null,
        },
      }),
    );
    await o.page.getByRole('status').getByText(HOSTILE).waitFor();
    env.bridge.emit('aviso', `overlay não iniciou: ${HOSTILE}`);
    await o.page.getByRole('alert').getByText(`overlay não iniciou: ${HOSTILE}`).waitFor();
    expect(await o.page.locator('img[src="x"]').count()).toBe(0);
    expect(await o.page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
  });
});
