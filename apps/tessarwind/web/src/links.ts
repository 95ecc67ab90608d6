// Addresses the page builds and the one way it opens outside addresses.
import { DATA_SITE_BASE } from './site';
import type { Language } from './texts';

// The rule of the host's "abrir_link": "https://" first, no blank of any kind,
// no quotation mark, no NUL and nothing that is not valid text.
const WHITE_SPACE = /[\u0009-\u000d\u0020\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]/;
const LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/;

export function linkAllowed(url: unknown): url is string {
  return (
    typeof url === 'string' &&
    url.startsWith('https://') &&
    !WHITE_SPACE.test(url) &&
    !url.includes('"') &&
    !url.includes('\u0000') &&
    !LONE_SURROGATE.test(url)
  );
}

const LANGUAGE_SEGMENT: Record<Language, string> = { 'pt-BR': 'pt_BR', en: 'en', es: 'es_ES' };

export function dataSiteUrl(lang: Language, path: string): string {
  return `${DATA_SITE_BASE}/${LANGUAGE_SEGMENT[lang]}/${path}`;
}

export function localizeSourceUrl(url: string, lang: Language): string {
  return url.replace('/pt_BR/', `/${LANGUAGE_SEGMENT[lang]}/`);
}

// Where the host serves skill icons and map tiles; null outside the app.
let iconBase: string | null = null;

export function setIconBase(base: string | null): void {
  iconBase = base;
  missingIcons.clear();
}

// Icons the host could not serve. Each is asked for once per link to the
// host, then drawn as its placeholder at once: rows that move or come back
// would otherwise ask again, fail again and redraw the screen each time.
const missingIcons = new Set<string>();

export function iconMissing(url: string): boolean {
  return missingIcons.has(url);
}

export function markIconMissing(url: string): void {
  missingIcons.add(url);
}

function seg(v: string | number): string {
  return encodeURIComponent(String(v));
}

export function skillIconUrl(icon: number): string | null {
  return iconBase === null ? null : `${iconBase}/skills/${seg(icon)}.webp`;
}

export function mapTileUrl(world: string, zoom: number, x: number, y: number): string | null {
  return iconBase === null ? null : `${iconBase}/mapas/${seg(world)}/${seg(zoom)}/${seg(x)}/${seg(y)}.webp`;
}

// Opens an outside address: through the host inside the app, in a new browser
// window without referrer outside it. Addresses the host would refuse are not
// opened at all.
let opener: ((url: string) => void) | null = null;

export function setLinkOpener(fn: ((url: string) => void) | null): void {
  opener = fn;
}

export function openLink(url: string): void {
  if (!linkAllowed(url)) {
    console.warn('link recusado');
    return;
  }
  if (opener) opener(url);
  else window.open(url, '_blank', 'noopener,noreferrer');
}
