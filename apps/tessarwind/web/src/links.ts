// Addresses the page builds, and the rule for the outside addresses it opens.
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

function seg(v: string | number): string {
  return encodeURIComponent(String(v));
}

// Icons and map tiles from where the host serves them (the store's iconBase);
// null outside the app.
export function skillIconUrl(iconBase: string | null, icon: number): string | null {
  return iconBase === null ? null : `${iconBase}/skills/${seg(icon)}.webp`;
}

export function mapTileUrl(iconBase: string | null, world: string, zoom: number, x: number, y: number): string | null {
  return iconBase === null ? null : `${iconBase}/mapas/${seg(world)}/${seg(zoom)}/${seg(x)}/${seg(y)}.webp`;
}
