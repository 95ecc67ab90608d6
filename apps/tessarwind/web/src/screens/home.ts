// What the Home screen shows of the capture.

// The coverage as JavaScript writes the number: 98.7 → "98.7", 100 → "100".
export function coverageText(c: number | null): string | null {
  return typeof c === 'number' && Number.isFinite(c) ? String(c) : null;
}
