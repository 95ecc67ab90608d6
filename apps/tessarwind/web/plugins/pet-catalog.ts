// Vite plugin: the page's pet catalog comes from the same documents that the
// programs embed (libs/varo-model/data), read at build time. Only the members
// the page reads go into the script, so the page and the programs cannot
// drift apart.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Plugin } from 'vite';

export const PET_CATALOG_MODULE = 'virtual:pet-catalog';
const RESOLVED = '\0' + PET_CATALOG_MODULE;

function readJson(file: string): Record<string, unknown> {
  const text = readFileSync(file, 'utf8');
  const value: unknown = JSON.parse(text);
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    throw new Error(`${file}: the document is not a JSON object`);
  }
  return value as Record<string, unknown>;
}

function pick(doc: Record<string, unknown>, keys: readonly string[]): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const k of keys) if (k in doc) out[k] = doc[k];
  return out;
}

// The module's source: the pet document's "mascotes" and "tipos", and the
// "mascotes", "npcs", "mapas", "tipos", "masmorras", "termos", "skills" and
// "classes" of the two names documents (the last four name the demo's game
// data).
export function petCatalogSource(dataDir: string): { code: string; files: string[] } {
  const files = ['mascotes.json', 'nomes_en.json', 'nomes_es.json'].map((f) => join(dataDir, f));
  const pets = pick(readJson(files[0]), ['mascotes', 'tipos']);
  if (!Array.isArray(pets.mascotes)) throw new Error(`${files[0]}: "mascotes" is not a list`);
  const names = ['mascotes', 'npcs', 'mapas', 'tipos', 'masmorras', 'termos', 'skills', 'classes'];
  const en = pick(readJson(files[1]), names);
  const es = pick(readJson(files[2]), names);
  const code =
    `export const PET_DOCUMENT = JSON.parse(${JSON.stringify(JSON.stringify(pets))});\n` +
    `export const NAMES_EN = JSON.parse(${JSON.stringify(JSON.stringify(en))});\n` +
    `export const NAMES_ES = JSON.parse(${JSON.stringify(JSON.stringify(es))});\n`;
  return { code, files };
}

export function petCatalogPlugin(dataDir: string): Plugin {
  return {
    name: 'kx-pet-catalog',
    resolveId(id) {
      return id === PET_CATALOG_MODULE ? RESOLVED : null;
    },
    load(id) {
      if (id !== RESOLVED) return null;
      const { code, files } = petCatalogSource(dataDir);
      for (const f of files) this.addWatchFile(f);
      return code;
    },
  };
}
