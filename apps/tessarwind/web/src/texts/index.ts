// The three text tables and the language of the page.
import { useSyncExternalStore } from 'react';
import { en } from './en';
import { es } from './es';
import { ptBR, type Texts } from './pt-BR';

export type { Texts };
export type Language = 'pt-BR' | 'en' | 'es';

export const LANGUAGES: readonly Language[] = ['pt-BR', 'en', 'es'];

export const TEXTS: Record<Language, Texts> = { 'pt-BR': ptBR, en, es };

export function isLanguage(v: unknown): v is Language {
  return v === 'pt-BR' || v === 'en' || v === 'es';
}

// The language the page shows: the one place that holds it. The page's store
// sets it from the settings; screens read it through useLanguage() and
// useTexts(), formatting and label code outside them through currentTexts().
let current: Language = 'pt-BR';
const listeners = new Set<() => void>();

export function setCurrentLanguage(lang: Language): void {
  if (lang === current) return;
  current = lang;
  for (const l of [...listeners]) l();
}

export function currentLanguage(): Language {
  return current;
}

export function currentTexts(): Texts {
  return TEXTS[current];
}

function subscribeLanguage(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function useLanguage(): Language {
  return useSyncExternalStore(subscribeLanguage, currentLanguage);
}

export function useTexts(): Texts {
  return TEXTS[useLanguage()];
}

// The language the browser prefers: the first of pt, es, en among its
// languages (the part before "-" or "_"; the single browser language when
// there is no list), else English.
export function detectLanguage(preferred: readonly string[] | undefined, single?: string): Language {
  const list = preferred ?? (single ? [single] : []);
  for (const tag of list) {
    const base = tag.split(/[-_]/, 1)[0].toLowerCase();
    if (base === 'pt') return 'pt-BR';
    if (base === 'es') return 'es';
    if (base === 'en') return 'en';
  }
  return 'en';
}
