// The checks every screenshot passes, against the fake bridge and the real
// host alike: no "undefined", "NaN", "null", "[object", text key or Brazilian
// Portuguese table text on an English or Spanish screen, no table heading wider
// than its column, and a document that never scrolls. The picture goes to the
// given folder for a person to look at.
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { expect } from 'vitest';
import { TEXTS, type Language } from '../src/texts';

export const SHOT_SIZES = [
  [1280, 800],
  [960, 620],
] as const;

const SECTIONS = 'common|format|nav|status|titlebar|app|update|keys|overlayInfo|home|onboarding|overlays|settings|target|dps|players|pets|radar|minimap';
const TEXT_KEY = new RegExp(`\\b(${SECTIONS})\\.[a-z][A-Za-z]+\\b`);

function plainTexts(t: unknown, prefix = ''): Map<string, string> {
  const out = new Map<string, string>();
  for (const [k, v] of Object.entries(t as Record<string, unknown>)) {
    const path = prefix ? `${prefix}.${k}` : k;
    if (typeof v === 'string') out.set(path, v);
    else if (typeof v === 'object' && v !== null && !Array.isArray(v)) for (const [p, s] of plainTexts(v, path)) out.set(p, s);
  }
  return out;
}

// Portuguese table texts that the language has in other words.
function foreignLeftovers(lang: Language): string[] {
  if (lang === 'pt-BR') return [];
  const pt = plainTexts(TEXTS['pt-BR']);
  const other = plainTexts(TEXTS[lang]);
  return [...pt].filter(([path, text]) => text.length >= 6 && other.get(path) !== text && path !== 'locale').map(([, text]) => text);
}

export async function checkScreen(page: Page, lang: Language, dir: string, name: string): Promise<void> {
  const text = await page.evaluate(() => document.body.innerText);
  for (const bad of ['undefined', 'NaN', 'null', '[object']) expect(text, `${name}: ${bad}`).not.toContain(bad);
  expect(text.match(TEXT_KEY)?.[0] ?? null, `${name}: text key`).toBeNull();
  const left = foreignLeftovers(lang).filter((pt) =>
    new RegExp(`(^|[^\\p{L}])${pt.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}([^\\p{L}]|$)`, 'u').test(text),
  );
  expect(left, `${name}: Portuguese text`).toEqual([]);
  const scroll = await page.evaluate(() => ({
    doc: document.documentElement.scrollHeight - window.innerHeight,
    docW: document.documentElement.scrollWidth - window.innerWidth,
  }));
  // A table heading that does not fit its column runs into the next one.
  const crowded = await page.evaluate(() =>
    [...document.querySelectorAll('th')]
      .filter((th) => th.clientWidth > 0 && th.scrollWidth > th.clientWidth + 1)
      .map((th) => (th as HTMLElement).innerText),
  );
  expect(crowded, `${name}: table headings wider than their columns`).toEqual([]);
  expect(scroll.doc, `${name}: document scrolls`).toBeLessThanOrEqual(0);
  expect(scroll.docW, `${name}: document scrolls sideways`).toBeLessThanOrEqual(0);
  await page.screenshot({ path: join(dir, `${name}.png`) });
}
