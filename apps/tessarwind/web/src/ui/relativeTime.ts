// Relative times ("agora", "há 3 min") on screens that are not redrawn while
// the snapshots repeat themselves: each one redraws itself when its text
// would change, and not before.
import { useEffect, useState } from 'react';
import { formatRelativeTime } from '../format';

// Seconds from `now` until formatRelativeTime(t, now) reads differently, or
// null when it never will (a date a day or more back).
export function relativeTimeChangesIn(t: number, now: number): number | null {
  const d = now - t;
  if (d < 0) return -d;
  if (d < 3_600) return 60 - (d % 60);
  if (d < 86_400) return 3_600 - (d % 3_600);
  return null;
}

// A little after the text changes, so that the redraw reads the new one.
const LATE_MS = 50;

export function useRelativeTime(t: number | null): string {
  const [tick, redraw] = useState(0);
  const now = Date.now() / 1000;
  const text = formatRelativeTime(t, now);
  const wait = t === null || !Number.isFinite(t) ? null : relativeTimeChangesIn(t, now);
  useEffect(() => {
    if (wait === null) return;
    const timer = setTimeout(() => redraw((n) => n + 1), Math.ceil(wait * 1000) + LATE_MS);
    return () => clearTimeout(timer);
    // A new text, time or tick starts the wait for the next change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [t, text, tick]);
  return text;
}
