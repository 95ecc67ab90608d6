import { describe, expect, it } from 'vitest';
import { formatRelativeTime } from '../src/format';
import { relativeTimeChangesIn } from '../src/ui/relativeTime';

const T = 1_780_000_000;

describe('when a relative time next reads differently', () => {
  it.each([
    ['in the future: when it comes', -10, 10],
    ['just now', 0, 60],
    ['30 s ago', 30, 30],
    ['59.5 s ago', 59.5, 0.5],
    ['exactly a minute ago', 60, 60],
    ['5 min 30 s ago', 330, 30],
    ['59 min 59 s ago', 3_599, 1],
    ['an hour ago', 3_600, 3_600],
    ['2 h 5 min ago', 7_500, 3_300],
    ['23 h 59 min ago', 86_340, 60],
    ['a day ago: a date, never', 86_400, null],
  ])('%s', (_what, age, wait) => {
    expect(relativeTimeChangesIn(T, T + age)).toBe(wait);
  });

  it('never lets a text stand past its change, nor redraws one that has not changed', () => {
    for (let age = -90; age < 90_000; age += 7.25) {
      const now = T + age;
      const wait = relativeTimeChangesIn(T, now);
      const text = formatRelativeTime(T, now);
      if (wait === null) {
        expect(formatRelativeTime(T, now + 1_000_000)).toMatch(/\d\d:\d\d/);
        continue;
      }
      expect(wait).toBeGreaterThan(0);
      expect(formatRelativeTime(T, now + wait - 0.01)).toBe(text);
      expect(formatRelativeTime(T, now + wait)).not.toBe(text);
    }
    // About 37,000 texts formatted: seconds on a busy machine.
  }, 60_000);
});
