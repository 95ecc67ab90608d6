// The three text tables and the language context of the page.
import { createContext, useContext } from 'react';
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

// The language that the root last rendered with; formatting and label code
// outside the screens reads the table through currentTexts().
let current: Language = 'pt-BR';

export function setCurrentLanguage(lang: Language): void {
  current = lang;
}

export function currentLanguage(): Language {
  return current;
}

export function currentTexts(): Texts {
  return TEXTS[current];
}

export const LanguageContext = createContext<Language>('pt-BR');

export function useLanguage(): Language {
  return useContext(LanguageContext);
}

export function useTexts(): Texts {
  return TEXTS[useContext(LanguageContext)];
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
