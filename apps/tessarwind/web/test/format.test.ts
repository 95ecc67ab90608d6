import { afterEach, describe, expect, it } from 'vitest';
import {
  formatCompact,
  formatDuration,
  formatFixed,
  formatInt,
  formatMetres,
  formatPercent,
  formatRelativeTime,
  levelText,
} from '../src/format';
import { setCurrentLanguage, type Language } from '../src/texts';

afterEach(() => setCurrentLanguage('pt-BR'));

function inLang<T>(lang: Language, f: () => T): T {
  setCurrentLanguage(lang);
  return f();
}

describe('number formats', () => {
  it('has the locale data of the three languages', () => {
    expect(Intl.NumberFormat.supportedLocalesOf(['pt-BR', 'en-US', 'es-ES'])).toEqual(['pt-BR', 'en-US', 'es-ES']);
    expect(Intl.DateTimeFormat.supportedLocalesOf(['pt-BR', 'es-ES'])).toEqual(['pt-BR', 'es-ES']);
  });

  const NOW = 1_750_000_000;
  const cases: [string, () => string, string, string, string][] = [
    // [what, format, pt-BR, en, es]
    ['compact millions', () => formatCompact(12_386_000), '12,39 mi', '12.39 M', '12,39 M'],
    ['compact thousands', () => formatCompact(1_534), '1,5 mil', '1.5 k', '1,5 mil'],
    ['compact below a thousand', () => formatCompact(999), '999', '999', '999'],
    ['compact rounds after the threshold test', () => formatCompact(999_999), '1.000 mil', '1,000 k', '1000 mil'],
    ['compact HP', () => formatCompact(986_000), '986 mil', '986 k', '986 mil'],
    ['int groups', () => formatInt(12_345.6), '12.346', '12,346', '12.346'],
    ['int four digits', () => formatInt(1_534), '1.534', '1,534', '1534'],
    ['percent one decimal', () => formatPercent(0.1234), '12,3%', '12.3%', '12,3%'],
    ['percent no decimal', () => formatPercent(0.5, 0), '50%', '50%', '50%'],
    ['fixed', () => formatFixed(3.25), '3,3', '3.3', '3,3'],
    ['metres', () => formatMetres(6.14), '6,1 m', '6.1 m', '6,1 m'],
    ['metres whole', () => formatMetres(11), '11 m', '11 m', '11 m'],
    ['duration under a minute', () => formatDuration(59.4), '59 s', '59 s', '59 s'],
    ['duration rounds up a minute', () => formatDuration(119.6), '2 min 00 s', '2 min 00 s', '2 min 00 s'],
    ['duration', () => formatDuration(214), '3 min 34 s', '3 min 34 s', '3 min 34 s'],
    ['30 s ago', () => formatRelativeTime(NOW - 30, NOW), 'agora', 'now', 'ahora'],
    ['5 min ago', () => formatRelativeTime(NOW - 330, NOW), 'há 5 min', '5 min ago', 'hace 5 min'],
    ['125 min ago', () => formatRelativeTime(NOW - 125 * 60, NOW), 'há 2 h', '2 h ago', 'hace 2 h'],
    ['level', () => levelText(45), 'Nv. 45', 'Lv. 45', 'Nv. 45'],
    ['missing', () => formatCompact(null), '—', '—', '—'],
    ['not finite', () => formatPercent(Number.NaN), '—', '—', '—'],
    ['infinite', () => formatInt(Number.POSITIVE_INFINITY), '—', '—', '—'],
  ];
  it.each(cases)('%s', (_what, f, pt, en, es) => {
    expect(inLang('pt-BR', f)).toBe(pt);
    expect(inLang('en', f)).toBe(en);
    expect(inLang('es', f)).toBe(es);
  });

  it('gives a date and time for the future and for a day or more ago', () => {
    const NOW2 = 1_750_000_000;
    for (const [lang, pattern] of [
      ['pt-BR', /^\d\d\/\d\d,? \d\d:\d\d$/],
      ['en', /^\d\d\/\d\d,? \d\d:\d\d\s?(AM|PM)$/],
      ['es', /^\d\d\/\d\d,? \d\d:\d\d$/],
    ] as const) {
      expect(inLang(lang, () => formatRelativeTime(NOW2 + 10, NOW2))).toMatch(pattern);
      expect(inLang(lang, () => formatRelativeTime(NOW2 - 86_400, NOW2))).toMatch(pattern);
    }
    expect(inLang('pt-BR', () => formatRelativeTime(NOW2 - 86_399, NOW2))).toBe('há 23 h');
  });
});
