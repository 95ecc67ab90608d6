// Display formats of numbers, durations and times. Digits, grouping and the
// decimal sign come from Intl with the current table's locale; the units
// ("%", " mil", " M", " m", " km"…) are appended by hand, since Intl's own
// percent and unit styles differ between locales ("12,3 %" in es-ES).
import { currentTexts } from './texts';

export const MISSING = '—';

const numberFormats = new Map<string, Intl.NumberFormat>();

function numberFormat(minDigits: number, maxDigits: number): Intl.NumberFormat {
  const locale = currentTexts().locale;
  const key = `${locale}|${minDigits}|${maxDigits}`;
  let f = numberFormats.get(key);
  if (!f) {
    f = new Intl.NumberFormat(locale, { minimumFractionDigits: minDigits, maximumFractionDigits: maxDigits });
    numberFormats.set(key, f);
  }
  return f;
}

function usable(x: number | null | undefined): x is number {
  return typeof x === 'number' && Number.isFinite(x);
}

// Rounds half away from zero to d decimals before Intl sees the number, so
// that every locale rounds alike.
function roundTo(x: number, d: number): number {
  const m = 10 ** d;
  const r = Math.round(Math.abs(x) * m) / m;
  return x < 0 ? -r : r;
}

export function formatInt(x: number | null | undefined): string {
  if (!usable(x)) return MISSING;
  return numberFormat(0, 0).format(roundTo(x, 0));
}

export function formatCompact(x: number | null | undefined): string {
  if (!usable(x)) return MISSING;
  const t = currentTexts().format;
  if (x >= 1_000_000) return `${numberFormat(0, 2).format(roundTo(x / 1_000_000, 2))} ${t.million}`;
  if (x >= 1_000) return `${numberFormat(0, 1).format(roundTo(x / 1_000, 1))} ${t.thousand}`;
  return formatInt(x);
}

export function formatPercent(f: number | null | undefined, d = 1): string {
  if (!usable(f)) return MISSING;
  return `${numberFormat(d, d).format(roundTo(f * 100, d))}%`;
}

export function formatFixed(x: number | null | undefined, d = 1): string {
  if (!usable(x)) return MISSING;
  return numberFormat(d, d).format(roundTo(x, d));
}

export function formatMetres(x: number | null | undefined): string {
  if (!usable(x)) return MISSING;
  return `${numberFormat(0, 1).format(roundTo(x, 1))} m`;
}

export function formatDuration(s: number | null | undefined): string {
  if (!usable(s)) return MISSING;
  const total = Math.round(s);
  const minutes = Math.trunc(total / 60);
  const seconds = total - minutes * 60;
  if (minutes >= 1) return `${minutes} min ${String(seconds).padStart(2, '0')} s`;
  return `${total} s`;
}

const dateFormats = new Map<string, Intl.DateTimeFormat>();

function dateFormat(): Intl.DateTimeFormat {
  const locale = currentTexts().locale;
  let f = dateFormats.get(locale);
  if (!f) {
    f = new Intl.DateTimeFormat(locale, { day: '2-digit', month: '2-digit', hour: '2-digit', minute: '2-digit' });
    dateFormats.set(locale, f);
  }
  return f;
}

// The local date and time in the locale's order, each number with two
// digits (some locales' data shorten the month to one digit even when asked
// for two).
function dateText(t: number): string {
  return dateFormat()
    .formatToParts(new Date(t * 1000))
    .map((p) =>
      (p.type === 'day' || p.type === 'month' || p.type === 'hour' || p.type === 'minute') && /^\d$/.test(p.value)
        ? `0${p.value}`
        : p.value,
    )
    .join('');
}

// t and now in Unix seconds.
export function formatRelativeTime(t: number | null | undefined, now: number = Date.now() / 1000): string {
  if (!usable(t)) return MISSING;
  const f = currentTexts().format;
  const d = now - t;
  if (d < 0 || d >= 86_400) return dateText(t);
  if (d < 60) return f.now;
  if (d < 3_600) return f.minutesAgo(Math.floor(d / 60));
  return f.hoursAgo(Math.floor(d / 3_600));
}

export function levelText(n: number | string): string {
  return currentTexts().common.level(n);
}
