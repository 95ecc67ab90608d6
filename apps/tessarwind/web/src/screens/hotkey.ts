// The text of a keyboard shortcut recorded from a key press: "Ctrl", "Alt",
// "Shift" in that order (each when held), then the key named by its position
// on a US layout; at least Ctrl or Alt; never the Windows key.
export function keyFromCode(code: string): string | null {
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1];
  m = /^Digit([0-9])$/.exec(code);
  if (m) return m[1];
  m = /^F([1-9]|1[0-9]|2[0-4])$/.exec(code);
  if (m) return code;
  return null;
}

export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export type Recorded = { kind: 'cancel' } | { kind: 'ignore' } | { kind: 'record'; text: string };

const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'Meta', 'AltGraph', 'OS']);

export function recordKey(e: KeyPress): Recorded {
  if (e.key === 'Escape' || e.code === 'Escape') return { kind: 'cancel' };
  if (MODIFIER_KEYS.has(e.key)) return { kind: 'ignore' };
  const key = keyFromCode(e.code);
  if (key === null) return { kind: 'ignore' };
  if (!e.ctrlKey && !e.altKey) return { kind: 'ignore' };
  const parts: string[] = [];
  if (e.ctrlKey) parts.push('Ctrl');
  if (e.altKey) parts.push('Alt');
  if (e.shiftKey) parts.push('Shift');
  parts.push(key);
  return { kind: 'record', text: parts.join('+') };
}

// The warning under a hotkey field, if any.
export function hotkeyWarning(
  value: string,
  duplicates: readonly string[],
  unavailable: Readonly<Record<string, string>>,
  t: { duplicate: string; taken: string; unavailable: (r: string) => string },
): string | null {
  if (duplicates.includes(value)) return t.duplicate;
  const reason = Object.prototype.hasOwnProperty.call(unavailable, value) ? unavailable[value] : undefined;
  if (reason === undefined) return null;
  if (reason === 'em_uso') return t.taken;
  if (reason === 'repetido') return t.duplicate;
  return t.unavailable(reason);
}

// A field's duplicates: its own value when it occurs more than once among all hotkeys.
export function duplicatesOf(value: string, all: readonly string[]): string[] {
  return all.filter((h) => h === value).length > 1 ? [value] : [];
}
