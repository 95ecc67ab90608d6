// The page on the real backend across a restart of the host: "Parar captura"
// stops the replaying collector, the edits of the settings and overlays
// screens are saved, the title bar's close (tray preference off) ends the host
// cleanly, and a host started again on the same settings folder shows them.
import { readFileSync } from 'node:fs';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { TEXTS } from '../src/texts';
import type { Settings } from '../src/types';
import { chromiumMissing, launch, open, skipWhenMissing, type Opened } from './browser';
import { hostPaths, HostWorld, type HostPaths } from './host-world';
import { finishOnboarding, nav } from './steps';
import { Wire } from './wire';

const paths = hostPaths();
const missing = chromiumMissing() ?? (typeof paths === 'string' ? paths : null);
const pt = TEXTS['pt-BR'];
const en = TEXTS.en;

describe.skipIf(skipWhenMissing(missing))('the page on the real backend across a restart', () => {
  const p = paths as HostPaths;
  let world: HostWorld;
  let browser: Browser;

  beforeAll(async () => {
    world = new HostWorld(p);
    browser = await launch();
  });

  afterAll(async () => {
    await browser?.close();
    await world?.close();
  });

  it('stops the capture, keeps the edits, quits with the close button and shows them after a restart', async () => {
    const host = await world.host();
    const o: Opened = await open(browser, { locale: 'pt-BR' });
    const page = o.page;
    const wire = new Wire(page);
    await page.goto(await host.address());
    await wire.until('assinar', () => wire.commands('assinar').length === 1);
    await finishOnboarding(page, pt);

    // Home: the capture runs, "Parar captura" reaches the collector.
    const collector = world.collector();
    await wire.until('a capturing snapshot', () => wire.snapshot?.capture.state === 'capturando');
    await page.getByRole('status').filter({ hasText: pt.status.inGame }).waitFor();
    await page.getByRole('button', { name: pt.home.stopCapture }).click();
    await collector.output(/coletor: parada pedida pelo app/);
    expect(await collector.exitCode(30_000)).toBe(0);
    await page.getByRole('status').filter({ hasText: pt.status.stopped }).waitFor();
    expect(wire.answers.get(wire.commands('parar_captura')[0].id)?.err).toBeUndefined();

    // Overlays: a panel on, opacity 45 on the first card, a recorded lock shortcut.
    await nav(page, pt, 'overlays');
    await page.getByRole('switch', { name: pt.home.show('DPS') }).click();
    await page.locator('.overlay-card').first().getByRole('slider', { name: pt.overlays.opacity }).fill('45');
    await page.locator('.overlay-card').first().getByText('45%').waitFor();
    await page.locator('.lock-all-card').getByRole('button', { name: 'Ctrl+Shift+O' }).click();
    await page.keyboard.press('Control+Alt+KeyL');
    await page.locator('.lock-all-card').getByRole('button', { name: 'Ctrl+Alt+L' }).waitFor();

    // Settings: motion reduced, the close button quits, English.
    await nav(page, pt, 'config');
    await page.getByRole('switch', { name: pt.settings.reduceMotion }).click();
    await page.getByRole('switch', { name: pt.settings.tray }).click();
    await page.getByRole('tab', { name: 'English', exact: true }).click();
    const close = page.getByRole('button', { name: en.titlebar.close, exact: true });
    expect(await close.getAttribute('title')).toBe(en.titlebar.closeApp);
    await close.click();
    expect(await host.proc.exitCode(30_000)).toBe(0);
    // The last save went out before "sair" and was answered.
    const sair = wire.commands('sair')[0];
    const lastSave = wire.commands('salvar_configuracoes').at(-1);
    expect(sair).toBeDefined();
    expect(lastSave && lastSave.id < sair.id).toBe(true);
    expect(wire.answers.get(lastSave?.id ?? -1)?.err).toBeUndefined();
    await o.context.close();

    const file = world.settingsFile() as unknown as Settings;
    expect(file.language).toBe('en');
    expect(file.onboarded).toBe(true);
    expect(file.lockHotkey).toBe('Ctrl+Alt+L');
    expect(file.prefs.reduceMotion).toBe(true);
    expect(file.prefs.minimizeToTray).toBe(false);
    expect(file.overlays.map((x) => [x.id, x.opacity])).toEqual([
      ['personagens', 45],
      ['mascotes', 80],
      ['dps', 80],
    ]);
    expect(file.overlays.find((x) => x.id === 'dps')?.enabled).toBe(true);
    const fileText = readFileSync(world.settingsPath(), 'utf8');

    // The same settings folder, a new host (and port): the page shows them.
    const again = await world.host();
    const o2 = await open(browser, { locale: 'pt-BR' });
    const wire2 = new Wire(o2.page);
    await o2.page.goto(await again.address());
    await wire2.until('assinar', () => wire2.commands('assinar').length === 1);
    expect(await o2.page.getByRole('dialog').count()).toBe(0);
    await nav(o2.page, en, 'overlays');
    // A load starts with every panel hidden.
    for (const id of ['personagens', 'mascotes', 'dps'] as const) {
      const label = id === 'dps' ? 'DPS' : en.overlayInfo[id].label;
      expect(await o2.page.getByRole('switch', { name: en.home.show(label) }).getAttribute('aria-checked')).toBe('false');
    }
    expect(await o2.page.locator('.overlay-card').first().getByRole('slider', { name: en.overlays.opacity }).inputValue()).toBe('45');
    await o2.page.locator('.lock-all-card').getByRole('button', { name: 'Ctrl+Alt+L' }).waitFor();
    await nav(o2.page, en, 'config');
    expect(await o2.page.getByRole('switch', { name: en.settings.reduceMotion }).getAttribute('aria-checked')).toBe('true');
    expect(await o2.page.getByRole('switch', { name: en.settings.tray }).getAttribute('aria-checked')).toBe('false');
    expect(await o2.page.getByRole('tab', { name: 'English', exact: true }).getAttribute('aria-selected')).toBe('true');
    // Loading wrote nothing.
    expect(wire2.commands('salvar_configuracoes')).toEqual([]);
    expect(readFileSync(world.settingsPath(), 'utf8')).toBe(fileText);
    expect(o2.console.filter((l) => l.startsWith('pageerror') || l.startsWith('error'))).toEqual([]);
    await o2.context.close();
  });
});
