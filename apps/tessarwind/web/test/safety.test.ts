import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { dataSiteUrl, linkAllowed, localizeSourceUrl, mapTileUrl, skillIconUrl } from '../src/links';
import { barMove, markBoldPieces, progressPercent } from '../src/ui/blocks';

function files(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    return statSync(p).isDirectory() ? files(p) : /\.(ts|tsx)$/.test(name) ? [p] : [];
  });
}

describe('page code', () => {
  it('never turns text into markup or code', () => {
    const banned = [
      'dangerouslySetInnerHTML',
      'innerHTML',
      'outerHTML',
      'insertAdjacentHTML',
      'document.write',
      'eval(',
      'new Function',
      'createContextualFragment',
    ];
    const found: string[] = [];
    for (const f of files(join(__dirname, '..', 'src'))) {
      const text = readFileSync(f, 'utf8');
      for (const b of banned) if (text.includes(b)) found.push(`${f}: ${b}`);
    }
    expect(found).toEqual([]);
  });
});

describe('outside addresses', () => {
  it.each([
    ['https://varodex.invalid/pt_BR/varo-2/skills', true],
    ['https://x/ção?q=1&r=“a”', true],
    ['https://x/a\u0001b', true],
    ['http://x/', false],
    ['HTTPS://x/', false],
    [' https://x/', false],
    ['https://x/a b', false],
    ['https://x/a\tb', false],
    ['https://x/a\nb', false],
    ['https://x/a\u00a0b', false],
    ['https://x/a\u3000b', false],
    ['https://x/a\u2028b', false],
    ['https://x/"', false],
    ['https://x/a\u0000b', false],
    ['https://x/\ud800', false],
    ['javascript:alert(1)', false],
    ['', false],
  ])('%j allowed: %s', (url, ok) => {
    expect(linkAllowed(url)).toBe(ok);
  });

  it('builds the data site and source addresses in the language', () => {
    expect(dataSiteUrl('pt-BR', 'varo-2/skills')).toBe('https://varodex.invalid/pt_BR/varo-2/skills');
    expect(dataSiteUrl('es', 'varo-2/monsters')).toBe('https://varodex.invalid/es_ES/varo-2/monsters');
    expect(localizeSourceUrl('https://s/pt_BR/npc/pt_BR/1', 'en')).toBe('https://s/en/npc/pt_BR/1');
    expect(localizeSourceUrl('https://s/npc/1', 'es')).toBe('https://s/npc/1');
  });

  it('asks the host for icons and tiles, with every segment encoded, and for none outside the app', () => {
    expect(skillIconUrl(null, 11020000)).toBeNull();
    expect(mapTileUrl(null, 'pelora', 3, 1, 2)).toBeNull();
    expect(skillIconUrl('/icone', 11020000)).toBe('/icone/skills/11020000.webp');
    expect(mapTileUrl('/icone', 'pelora', 3, 1, 2)).toBe('/icone/mapas/pelora/3/1/2.webp');
    expect(mapTileUrl('/icone', 'a/../b?c#d', 4, 0, 15)).toBe('/icone/mapas/a%2F..%2Fb%3Fc%23d/4/0/15.webp');
  });
});

describe('building blocks', () => {
  it('splits bold marks into pieces', () => {
    expect(markBoldPieces('a **b** c')).toEqual([
      { text: 'a ', bold: false },
      { text: 'b', bold: true },
      { text: ' c', bold: false },
    ]);
    expect(markBoldPieces('<b>x</b>').map((p) => p.bold)).toEqual([false]);
  });

  it.each([
    [5, 0, 0],
    [5, -1, 0],
    [0, 10, 0],
    [5, 10, 50],
    [15, 10, 100],
    [Number.NaN, 10, 0],
  ])('progress %d of %d fills %d%%', (v, max, pct) => {
    expect(progressPercent(v, max)).toBe(pct);
  });

  // A bar's fill glides to a new value, except by a step under four pixels
  // while it is not gliding already: that one is drawn at once. The same
  // share is a jump on a narrow bar and a glide on a wide one.
  it.each([
    [40, 40, 80, false, 'still'],
    [40, 44.9, 80, false, 'jump'],
    [40, 35.1, 80, false, 'jump'],
    [40, 44.9, 80, true, 'glide'],
    [40, 45, 80, false, 'glide'],
    [40, 35, 80, false, 'glide'],
    [40, 41.9, 200, false, 'jump'],
    [40, 42, 200, false, 'glide'],
    [40, 44.9, 200, false, 'glide'],
    [0, 100, 80, false, 'glide'],
    [0, 100, 0, false, 'jump'],
  ] as const)('bar from %d to %d, %d px wide (gliding %s): %s', (from, to, width, gliding, want) => {
    expect(barMove(from, to, width, gliding)).toBe(want);
  });
});
