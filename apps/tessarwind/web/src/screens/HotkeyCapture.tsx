// The field that records a keyboard shortcut. While it records, one key
// listener on the window (capture phase) takes every key press of the page;
// only one field records at a time, and leaving the screen ends it.
import { useEffect, useId, useSyncExternalStore } from 'react';
import { useTexts } from '../texts';
import { hotkeyWarning, recordKey } from './hotkey';

let recorder: string | null = null;
const watchers = new Set<() => void>();

function setRecorder(id: string | null): void {
  recorder = id;
  for (const w of watchers) w();
}

function subscribe(w: () => void): () => void {
  watchers.add(w);
  return () => watchers.delete(w);
}

export function HotkeyCapture(props: {
  value: string;
  duplicates: readonly string[];
  unavailable: Readonly<Record<string, string>>;
  onChange: (value: string) => void;
}) {
  const t = useTexts();
  const id = useId();
  const recording = useSyncExternalStore(subscribe, () => recorder === id);
  const { onChange } = props;

  useEffect(() => {
    if (!recording) return;
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopPropagation();
      const r = recordKey(e);
      if (r.kind === 'cancel') setRecorder(null);
      else if (r.kind === 'record') {
        setRecorder(null);
        onChange(r.text);
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [recording, onChange]);

  // Leaving the screen ends recording.
  useEffect(
    () => () => {
      if (recorder === id) setRecorder(null);
    },
    [id],
  );

  const warning = hotkeyWarning(props.value, props.duplicates, props.unavailable, t.keys);
  return (
    <div className="hotkey">
      <button
        type="button"
        className={'hotkey-button num' + (recording ? ' recording' : '') + (warning ? ' bad' : '')}
        onClick={() => setRecorder(recording ? null : id)}
      >
        {recording ? t.keys.listening : props.value}
      </button>
      {warning !== null && <div className="hotkey-warning">{warning}</div>}
    </div>
  );
}
