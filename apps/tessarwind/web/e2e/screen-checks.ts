// The checks every screenshot passes, against the fake bridge and the real
// host alike: no "undefined", "NaN", "null", "[object", text key, Brazilian
// Portuguese table text or Portuguese game name on an English or Spanish
// screen, no table heading wider than its column unless it ends in an
// ellipsis with its whole text in its title, and a document that never
// scrolls. The picture goes to the given folder for a person to look at.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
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

const DATA_DIR = process.env.KX_MODEL_DATA_DIR || fileURLToPath(new URL('../../../../libs/varo-model/data', import.meta.url));

// The documents as read: checked by the programs' own readers, not here.
type Doc = Record<string, any>;

function dataDocument(file: string): Doc {
  return JSON.parse(readFileSync(join(DATA_DIR, file), 'utf8')) as Doc;
}

// The game's Portuguese names (monsters, regions, maps, dungeons, ranks,
// types, classes, skills, pets and their sources) that the names document
// of the language gives in other words.
function portugueseGameNames(lang: 'en' | 'es'): string[] {
  const names = dataDocument(lang === 'en' ? 'nomes_en.json' : 'nomes_es.json');
  const pairs: [string, unknown][] = [];
  for (const n of dataDocument('npcs.json').npcs as Doc[]) {
    const tn = names.npcs?.[String(n.id)];
    pairs.push([n.nome, tn?.nome]);
    (n.regioes ?? []).forEach((r: Doc, i: number) => pairs.push([r.regiao, tn?.regioes?.[i]]));
  }
  for (const k of dataDocument('skills.json').skills as Doc[]) pairs.push([k.nome, names.skills?.[String(k.id)]]);
  for (const kind of ['masmorras', 'termos', 'classes', 'mapas']) {
    for (const [pt, other] of Object.entries((names[kind] ?? {}) as Doc)) pairs.push([pt, other]);
  }
  for (const [pt, other] of Object.entries((names.tipos ?? {}) as Doc)) pairs.push([pt, other?.nome]);
  for (const p of dataDocument('mascotes.json').mascotes as Doc[]) {
    const tp = names.mascotes?.[String(p.id)];
    pairs.push([p.nome, tp?.nome]);
    for (const d of p.drops as Doc[]) {
      const td = tp?.drops?.[String(d.npc)];
      pairs.push([d.monstro, td?.monstro ?? names.npcs?.[String(d.npc)]?.nome], [d.subzona, td?.subzona]);
    }
  }
  return [
    ...new Set(pairs.filter(([pt, other]) => typeof pt === 'string' && pt.length >= 4 && typeof other === 'string' && other !== '' && other !== pt).map(([pt]) => pt as string)),
  ];
}

const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// The Brazilian Portuguese table texts and game names that a screen in
// English or Spanish shows, as whole words.
export function portugueseOn(text: string, lang: Language): string[] {
  if (lang === 'pt-BR') return [];
  return [...foreignLeftovers(lang), ...portugueseGameNames(lang)].filter((pt) =>
    new RegExp(`(^|[^\\p{L}])${escape(pt)}([^\\p{L}]|$)`, 'u').test(text),
  );
}

export async function checkScreen(page: Page, lang: Language, dir: string, name: string): Promise<void> {
  const text = await page.evaluate(() => document.body.innerText);
  for (const bad of ['undefined', 'NaN', 'null', '[object']) expect(text, `${name}: ${bad}`).not.toContain(bad);
  expect(text.match(TEXT_KEY)?.[0] ?? null, `${name}: text key`).toBeNull();
  expect(portugueseOn(text, lang), `${name}: Portuguese text`).toEqual([]);
  const scroll = await page.evaluate(() => ({
    doc: document.documentElement.scrollHeight - window.innerHeight,
    docW: document.documentElement.scrollWidth - window.innerWidth,
  }));
  // A table heading that does not fit its column runs into the next one,
  // unless it is cut with an ellipsis and names itself in its title.
  const crowded = await page.evaluate(() =>
    [...document.querySelectorAll('th')]
      .filter((th) => th.clientWidth > 0 && th.scrollWidth > th.clientWidth + 1)
      .filter((th) => {
        const style = getComputedStyle(th);
        return !(style.textOverflow === 'ellipsis' && style.overflow === 'hidden' && th.title === th.textContent);
      })
      .map((th) => (th as HTMLElement).innerText),
  );
  expect(crowded, `${name}: table headings wider than their columns`).toEqual([]);
  expect(scroll.doc, `${name}: document scrolls`).toBeLessThanOrEqual(0);
  expect(scroll.docW, `${name}: document scrolls sideways`).toBeLessThanOrEqual(0);
  await page.screenshot({ path: join(dir, `${name}.png`) });
}
