import { describe, expect, it } from 'vitest';
import { TEXTS, type Texts } from '../src/texts';

type Entry = { path: string; value: unknown };

function entries(table: unknown, prefix = ''): Entry[] {
  const out: Entry[] = [];
  for (const [k, v] of Object.entries(table as Record<string, unknown>)) {
    const path = prefix ? `${prefix}.${k}` : k;
    if (typeof v === 'object' && v !== null && !Array.isArray(v)) out.push(...entries(v, path));
    else out.push({ path, value: v });
  }
  return out;
}

// Sample values for every template, so that tables can be compared as text.
function render(v: unknown): string {
  if (typeof v === 'string') return v;
  if (Array.isArray(v)) return v.join(' | ');
  if (typeof v === 'function') {
    const f = v as (...a: unknown[]) => string;
    const args = Array.from({ length: Math.max(f.length, 1) }, (_, i) => (i === 2 ? 2 : `«${i}»`));
    return f(...args);
  }
  throw new Error(`unexpected entry ${String(v)}`);
}

const pt = entries(TEXTS['pt-BR']);

// Texts that are the same words in these languages.
const SAME_AS_PT = new Set([
  'nav.overlays', 'nav.dps', 'overlayInfo.dps.label', 'home.build', 'home.overlays', 'overlays.title',
  'overlays.presets', 'overlays.solo', 'overlays.pvp', 'dps.ranking', 'players.side.unknown', 'radar.dist',
  'en:dps.skillN', 'en:pets.chance', 'en:radar.spawns',
  'es:common.level', 'es:format.thousand', 'es:titlebar.minimize', 'es:titlebar.maximize', 'es:home.server',
  'es:home.combatPower', 'es:home.capture', 'es:home.connected', 'es:home.protocol', 'es:home.startCapture',
  'es:home.adjust', 'es:home.show', 'es:home.seeRanking', 'es:home.defeated', 'es:onboarding.next',
  'es:overlays.custom', 'es:overlays.group', 'es:overlays.toggle', 'es:settings.language', 'es:settings.capture',
  'es:settings.marker', 'es:dps.eyebrow', 'es:dps.participants', 'es:dps.hits', 'es:dps.skills', 'es:dps.used',
  'es:dps.hitsCol', 'es:dps.uses', 'es:dps.lifeOf', 'es:players.allies', 'es:players.all', 'es:players.level',
  'es:players.cp', 'es:players.side.ally', 'es:pets.type', 'es:pets.max', 'es:radar.minimap', 'es:minimap.label',
  'es:minimap.legendStrong', 'es:minimap.strongTag',
]);

describe('text tables', () => {
  it('have 325 entries besides the locale: 278 texts, 46 templates and the list of steps', () => {
    const rest = pt.filter((e) => e.path !== 'locale');
    expect(rest.length).toBe(325);
    expect(rest.filter((e) => typeof e.value === 'string').length).toBe(278);
    expect(rest.filter((e) => typeof e.value === 'function').length).toBe(46);
    expect(rest.filter((e) => Array.isArray(e.value)).map((e) => e.path)).toEqual(['onboarding.steps']);
  });

  it.each(['en', 'es'] as const)('%s has the same entries in the same order, of the same kind', (lang) => {
    const other = entries(TEXTS[lang]);
    expect(other.map((e) => e.path)).toEqual(pt.map((e) => e.path));
    other.forEach((e, i) => {
      expect(typeof e.value, e.path).toBe(typeof pt[i].value);
      if (typeof e.value === 'function') expect((e.value as () => string).length, e.path).toBe((pt[i].value as () => string).length);
    });
  });

  it.each(['en', 'es'] as const)('%s keeps the marks, placeholders, ellipses and leading blanks of pt-BR', (lang) => {
    const other = entries(TEXTS[lang]);
    other.forEach((e, i) => {
      const a = render(pt[i].value);
      const b = render(e.value);
      const count = (s: string, m: string) => s.split(m).length - 1;
      expect(b.length, e.path).toBeGreaterThan(0);
      expect(count(b, '**'), e.path).toBe(count(a, '**'));
      expect(count(b, '«'), e.path).toBe(count(a, '«'));
      expect(count(b, '…'), e.path).toBe(count(a, '…'));
      expect(b.startsWith(' '), e.path).toBe(a.startsWith(' '));
    });
  });

  it.each(['en', 'es'] as const)('%s translates every text except the same words', (lang) => {
    const other = entries(TEXTS[lang]);
    const same = other
      .filter((e, i) => e.path !== 'locale' && render(e.value) === render(pt[i].value))
      .map((e) => e.path)
      .filter((p) => !SAME_AS_PT.has(p) && !SAME_AS_PT.has(`${lang}:${p}`));
    expect(same).toEqual([]);
  });

  it('keep the product, game and folder names unchanged', () => {
    for (const lang of ['pt-BR', 'en', 'es'] as const) {
      const t: Texts = TEXTS[lang];
      expect(t.settings.recordText).toContain('%LOCALAPPDATA%\\korvanix\\gravacoes');
      expect(t.status.waiting).toContain('VARO 2');
      expect(t.settings.subtitle).toContain('Tessarwind');
    }
  });

  it('pick the conditional parts of the templates', () => {
    const [pt, en, es] = [TEXTS['pt-BR'], TEXTS.en, TEXTS.es];
    expect(pt.update.downloading()).toBe('Baixando…');
    expect(es.update.downloading(25)).toBe('Descargando… 25%');
    expect(pt.settings.version('build 7')).toBe('Versão 0.1.0 · tabela de protocolo build 7');
    expect(en.settings.version('build 7', 'build 9')).toBe('Version 0.1.0 · protocol table build 7 · game build 9');
    expect(pt.dps.uses(12, true)).toBe('12 usos (cortada)');
    expect(en.dps.uses(12, false)).toBe('12 casts');
    expect(pt.dps.castTitle('Corte', '3 s', 1, '1,2 mil')).toBe('Corte · 3 s · 1 golpe · 1,2 mil de dano');
    expect(en.dps.castTitle('Cut', '3 s', 2, '1.2 k')).toBe('Cut · 3 s · 2 hits · 1.2 k damage');
    expect(es.dps.castTitle('Corte', '3 s', 2, '1,2 mil')).toBe('Corte · 3 s · 2 golpes · 1,2 mil de daño');
  });
});
