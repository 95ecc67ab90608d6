import { describe, expect, it } from 'vitest';
import { keepUnchanged } from '../src/bridge/keep';

const fight = (id: number | null, duration: number, rows: [number, number][]) => ({
  id,
  duration,
  target: { name: 'Chefe', role: 'chefe' },
  rows: rows.map(([actor, damage]) => ({ actor, name: `P${actor}`, damage })),
});

const reading = (current: ReturnType<typeof fight> | null, history: ReturnType<typeof fight>[], extra: object = {}) => ({
  capture: { connected: true, servers: ['a', 'b'], coverage: 98.7 },
  dps: { current, history },
  ...extra,
});

// Parses a fresh copy, as the bridge hands over every message.
const fresh = <T>(v: T): T => JSON.parse(JSON.stringify(v)) as T;

describe('keepUnchanged', () => {
  it.each([
    ['the same data', reading(fight(null, 3, [[1, 10]]), [fight(4, 9, [[2, 5]])]), reading(fight(null, 3, [[1, 10]]), [fight(4, 9, [[2, 5]])])],
    ['nulls and empty members', { a: null, b: [], c: {} }, { a: null, b: [], c: {} }],
    ['primitives', 12, 12],
  ] as [string, unknown, unknown][])('gives back the old reading for %s', (_name, prev, next) => {
    const old = fresh(prev);
    expect(keepUnchanged(old, fresh(next))).toBe(old);
  });

  it.each([
    ['a changed leaf', reading(fight(null, 3, [[1, 10]]), []), reading(fight(null, 4, [[1, 10]]), [])],
    ['a member added', { a: 1 }, { a: 1, b: 2 }],
    ['a member removed', { a: 1, b: 2 }, { a: 1 }],
    ['a member renamed', { a: 1, b: 2 }, { a: 1, c: 2 }],
    ['a longer array', { list: [1, 2] }, { list: [1, 2, 3] }],
    ['a shorter array', { list: [1, 2, 3] }, { list: [1, 2] }],
    ['null becoming an object', { current: null }, { current: { id: 1 } }],
    ['an object becoming null', { current: { id: 1 } }, { current: null }],
    ['an array becoming an object', { v: [1] }, { v: { 0: 1 } }],
    ['a number becoming a text', { v: 1 }, { v: '1' }],
    ['rows reordered', { rows: [{ actor: 1, d: 5 }, { actor: 2, d: 4 }] }, { rows: [{ actor: 2, d: 6 }, { actor: 1, d: 5 }] }],
    ['ids repeated', { s: [{ id: 7, n: 1 }, { id: 7, n: 2 }] }, { s: [{ id: 7, n: 2 }, { id: 7, n: 1 }, { id: 7, n: 3 }] }],
  ] as [string, unknown, unknown][])('gives a new reading holding exactly the new data for %s', (_name, prev, next) => {
    const old = fresh(prev);
    const text = JSON.stringify(next);
    const kept = keepUnchanged(old, fresh(next));
    expect(kept).not.toBe(old);
    expect(JSON.stringify(kept)).toBe(text);
    expect(JSON.stringify(old)).toBe(JSON.stringify(prev));
  });

  it('keeps the unchanged parts of a changed reading, following rows by id and actor', () => {
    const old = fresh(reading(fight(null, 3, [[1, 10], [2, 8], [3, 1]]), [fight(5, 9, [[2, 5]]), fight(4, 7, [[1, 2]])]));
    // The current fight went on (actor 2 passed actor 1); a new fight entered the history.
    const next = fresh(reading(fight(null, 4, [[2, 12], [1, 10], [3, 1]]), [fight(6, 2, [[3, 3]]), fight(5, 9, [[2, 5]]), fight(4, 7, [[1, 2]])]));
    const kept = keepUnchanged(old, next);
    expect(kept).not.toBe(old);
    expect(kept.capture).toBe(old.capture);
    expect(kept.dps.current).not.toBe(old.dps.current);
    expect(kept.dps.current?.target).toBe(old.dps.current?.target);
    expect(kept.dps.current?.rows[1]).toBe(old.dps.current?.rows[0]);
    expect(kept.dps.current?.rows[2]).toBe(old.dps.current?.rows[2]);
    expect(kept.dps.current?.rows[0]).not.toBe(old.dps.current?.rows[1]);
    expect(kept.dps.history[1]).toBe(old.dps.history[0]);
    expect(kept.dps.history[2]).toBe(old.dps.history[1]);
    expect(kept.dps.history[0].rows[0].name).toBe('P3');
  });
});
