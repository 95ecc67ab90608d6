// The capture's tone and text for the status pill and the Home screen.
import type { Texts } from '../texts';
import type { CaptureView } from '../types';

export type CaptureTone = 'off' | 'bad' | 'ok' | 'wait';

export function captureStatus(c: CaptureView, t: Texts): { tone: CaptureTone; text: string } {
  if (!c.connected) return { tone: 'off', text: t.status.stopped };
  if (c.state === 'falha') return { tone: 'bad', text: t.status.failed };
  if (c.outdated) return { tone: 'bad', text: t.status.outdated };
  if (c.state === 'capturando') return { tone: 'ok', text: t.status.inGame };
  return { tone: 'wait', text: t.status.waiting };
}
