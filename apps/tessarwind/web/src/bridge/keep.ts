// Structural sharing between two readings of the same record: every part of
// the new reading that equals the old one's is replaced by the old object, so
// unchanged parts keep their identity and the screens' memoised pieces skip
// them. Both readings are plain JSON data (objects, arrays, primitives).

type Json = null | boolean | number | string | Json[] | { [k: string]: Json };

// The key that follows an element of an array across readings when rows are
// added, removed or reordered: a numeric "id", else a numeric "actor".
function rowKey(v: unknown): number | null {
  if (typeof v !== 'object' || v === null || Array.isArray(v)) return null;
  const o = v as Record<string, unknown>;
  if (typeof o.id === 'number') return o.id;
  if (typeof o.actor === 'number') return o.actor;
  return null;
}

function keepArray(prev: Json[], next: Json[]): Json[] {
  let byKey: Map<number, Json> | null = null;
  let same = prev.length === next.length;
  for (let i = 0; i < next.length; i++) {
    const key = rowKey(next[i]);
    let old: Json | undefined;
    if (key !== null) {
      if (i < prev.length && rowKey(prev[i]) === key) old = prev[i];
      else {
        if (byKey === null) {
          byKey = new Map();
          for (const p of prev) {
            const k = rowKey(p);
            if (k !== null && !byKey.has(k)) byKey.set(k, p);
          }
        }
        old = byKey.get(key);
      }
    } else if (i < prev.length) {
      old = prev[i];
    }
    const v = old === undefined ? next[i] : keepJson(old, next[i]);
    next[i] = v;
    if (i >= prev.length || v !== prev[i]) same = false;
  }
  return same ? prev : next;
}

function keepJson(prev: Json, next: Json): Json {
  if (prev === next || typeof prev !== 'object' || typeof next !== 'object' || prev === null || next === null) return next;
  if (Array.isArray(prev) !== Array.isArray(next)) return next;
  if (Array.isArray(prev)) return keepArray(prev, next as Json[]);
  const p = prev as { [k: string]: Json };
  const n = next as { [k: string]: Json };
  let same = true;
  let count = 0;
  for (const k in n) {
    count++;
    if (!Object.prototype.hasOwnProperty.call(p, k)) {
      same = false;
      continue;
    }
    const v = keepJson(p[k], n[k]);
    n[k] = v;
    if (v !== p[k]) same = false;
  }
  if (same && count !== Object.keys(p).length) same = false;
  return same ? prev : next;
}

// Returns `next`, or `prev` when both hold the same data; parts of `next`
// equal to those of `prev` are replaced by them in place (`next` must be a
// fresh reading nobody else holds yet).
export function keepUnchanged<T>(prev: T, next: T): T {
  return keepJson(prev as Json, next as Json) as T;
}
