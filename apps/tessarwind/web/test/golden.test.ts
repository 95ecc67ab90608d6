// The records tessarwind writes for the page (its golden files, made from the
// raid scene) against the page's own types in src/types.ts: every field the
// page reads is there, with a value of its type. The types are read with the
// TypeScript compiler, so this test has no second copy of them to drift.
// KX_GOLDEN_DIR names the folder (the CMake test sets it); from the source
// tree it is apps/tessarwind/tests/golden.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

const GOLDEN_DIR = process.env.KX_GOLDEN_DIR || fileURLToPath(new URL('../../tests/golden', import.meta.url));
const TYPES_FILE = fileURLToPath(new URL('../src/types.ts', import.meta.url));

// Which of the page's types each golden file is a record of.
const RECORD_TYPES: [RegExp, string][] = [
  [/^snapshot_.*\.json$/, 'Snapshot'],
  [/^detail_.*\.json$/, 'PlayerDetail'],
];

// The types a module exports, read by the compiler; `source` stands in for
// the file's text.
function moduleTypes(path: string, source?: string): { checker: ts.TypeChecker; type: (name: string) => ts.Type } {
  const options: ts.CompilerOptions = {
    strict: true,
    target: ts.ScriptTarget.ES2022,
    module: ts.ModuleKind.ESNext,
    moduleResolution: ts.ModuleResolutionKind.Bundler,
    noEmit: true,
    skipLibCheck: true,
    types: [],
  };
  const host = ts.createCompilerHost(options);
  if (source !== undefined) {
    const read = host.getSourceFile.bind(host);
    host.getSourceFile = (name, lang, ...rest) =>
      name === path ? ts.createSourceFile(name, source, lang) : read(name, lang, ...rest);
  }
  const program = ts.createProgram([path], options, host);
  const checker = program.getTypeChecker();
  const file = program.getSourceFile(path);
  const module = file && checker.getSymbolAtLocation(file);
  if (!module) throw new Error(`${path} not read`);
  const exported = checker.getExportsOfModule(module);
  return {
    checker,
    type: (name) => {
      const sym = exported.find((s) => s.name === name);
      if (!sym) throw new Error(`${path} exports no ${name}`);
      return checker.getDeclaredTypeOfSymbol(sym);
    },
  };
}

type Kind = 'null' | 'undefined' | 'string' | 'number' | 'boolean' | 'array' | 'object' | 'any';

function kindOfValue(v: unknown): Kind {
  if (v === null) return 'null';
  if (v === undefined) return 'undefined';
  if (Array.isArray(v)) return 'array';
  const k = typeof v;
  if (k === 'string' || k === 'number' || k === 'boolean' || k === 'object') return k;
  throw new Error(`not JSON: ${String(v)}`);
}

function kindOfType(checker: ts.TypeChecker, t: ts.Type): Kind {
  const f = t.flags;
  if (f & (ts.TypeFlags.Any | ts.TypeFlags.Unknown)) return 'any';
  if (f & ts.TypeFlags.Null) return 'null';
  if (f & (ts.TypeFlags.Undefined | ts.TypeFlags.Void)) return 'undefined';
  if (f & ts.TypeFlags.StringLike) return 'string';
  if (f & ts.TypeFlags.NumberLike) return 'number';
  if (f & ts.TypeFlags.BooleanLike) return 'boolean';
  if (checker.isArrayType(t) || checker.isTupleType(t)) return 'array';
  if (f & ts.TypeFlags.Object) return 'object';
  throw new Error(`the page's types use ${checker.typeToString(t)}, which this check does not know`);
}

// The places where `value` does not fit `type`, as "path: what".
function mismatches(checker: ts.TypeChecker, value: unknown, type: ts.Type, path: string): string[] {
  const kind = kindOfValue(value);
  const members = type.isUnion() ? type.types : [type];
  const fitting = members.filter((m) => {
    const k = kindOfType(checker, m);
    return k === 'any' || k === kind;
  });
  const expected = () => `${path}: ${JSON.stringify(value)} is not ${checker.typeToString(type)}`;
  if (fitting.length === 0) return [expected()];
  // Several literal members (a union of strings): one of them must be the value.
  if (fitting.length > 1) {
    return fitting.some((m) => mismatches(checker, value, m, path).length === 0) ? [] : [expected()];
  }
  const t = fitting[0];
  if (t.isLiteral()) return t.value === value ? [] : [expected()];
  if (t.flags & ts.TypeFlags.BooleanLiteral) {
    return (checker.typeToString(t) === 'true') === value ? [] : [expected()];
  }
  if (kind === 'array') {
    const items = value as unknown[];
    const args = checker.getTypeArguments(t as ts.TypeReference);
    if (checker.isTupleType(t)) {
      if (items.length !== args.length) return [`${path}: ${items.length} items where ${checker.typeToString(t)} has ${args.length}`];
      return items.flatMap((v, i) => mismatches(checker, v, args[i], `${path}[${i}]`));
    }
    return items.flatMap((v, i) => mismatches(checker, v, args[0], `${path}[${i}]`));
  }
  if (kind === 'object') {
    const record = value as Record<string, unknown>;
    const out: string[] = [];
    for (const prop of checker.getPropertiesOfType(t)) {
      const where = `${path}.${prop.name}`;
      const optional = (prop.flags & ts.SymbolFlags.Optional) !== 0;
      if (!(prop.name in record)) {
        if (!optional) out.push(`${where}: missing`);
        continue;
      }
      out.push(...mismatches(checker, record[prop.name], checker.getTypeOfSymbol(prop), where));
    }
    const index = checker.getIndexInfoOfType(t, ts.IndexKind.String);
    if (index) {
      for (const [k, v] of Object.entries(record)) out.push(...mismatches(checker, v, index.type, `${path}.${k}`));
    }
    return out;
  }
  return [];
}

describe('the golden records against the page types', () => {
  const { checker, type } = moduleTypes(TYPES_FILE);
  const files = readdirSync(GOLDEN_DIR).filter((f) => f.endsWith('.json')).sort();

  it('has golden records of both kinds, each with a page type', () => {
    expect(files.length).toBeGreaterThan(0);
    for (const [re] of RECORD_TYPES) expect(files.some((f) => re.test(f)), String(re)).toBe(true);
    expect(files.filter((f) => !RECORD_TYPES.some(([re]) => re.test(f)))).toEqual([]);
  });

  it.each(files)('%s has every field of its page type', (file) => {
    const typeName = RECORD_TYPES.find(([re]) => re.test(file))?.[1];
    expect(typeName, file).toBeDefined();
    const record: unknown = JSON.parse(readFileSync(join(GOLDEN_DIR, file), 'utf8'));
    expect(mismatches(checker, record, type(typeName!), typeName!)).toEqual([]);
  });

  // The check itself finds what a host that drifted from the page would send.
  const sample = moduleTypes(
    join(dirname(TYPES_FILE), 'golden-check-sample.ts'),
    `export interface R {
       a: number; b: string; c: number | null; d: number[]; e: 'um' | 'dois';
       f: { g: boolean }; h: [number, number | null][]; k?: Record<string, number>;
     }`,
  );
  it.each([
    [{ a: 1, b: 'x', c: null, d: [1, 2], e: 'um', f: { g: true }, h: [[1, null]] }, []],
    [{ a: 1, b: 'x', c: 3, d: [], e: 'dois', f: { g: false }, h: [], i: 'extra' }, []],
    [{ b: 'x', c: null, d: [], e: 'um', f: { g: true }, h: [] }, ['R.a: missing']],
    [{ a: '1', b: 'x', c: null, d: [], e: 'um', f: { g: true }, h: [] }, ['R.a: "1" is not number']],
    [{ a: 1, b: 'x', c: null, d: [1, '2'], e: 'um', f: { g: true }, h: [] }, ['R.d[1]: "2" is not number']],
    [{ a: 1, b: 'x', c: null, d: [], e: 'três', f: { g: true }, h: [] }, ['R.e: "três" is not "um" | "dois"']],
    [{ a: 1, b: 'x', c: null, d: [], e: 'um', f: {}, h: [] }, ['R.f.g: missing']],
    [{ a: 1, b: 'x', c: null, d: [], e: 'um', f: { g: true }, h: [[1]] }, ['R.h[0]: 1 items where [number, number | null] has 2']],
    [{ a: 1, b: 'x', c: null, d: [], e: 'um', f: { g: true }, h: [], k: { p: 1, q: 'x' } }, ['R.k.q: "x" is not number']],
  ])('finds the faults of %j', (value, want) => {
    expect(mismatches(sample.checker, value, sample.type('R'), 'R')).toEqual(want);
  });
});
