// The update banner: asks the host for a newer version shortly after the page
// has loaded and every six hours, offers to install it and lets the user put a
// version aside.
import { Download, Sparkles, X } from 'lucide-react';
import { useEffect, useState } from 'react';
import { errorText } from '../store';
import { useTexts } from '../texts';
import type { UpdateInfo, UpdateProgress } from '../types';
import { usePageStore, usePageStoreState } from '../usePageStore';

export const UPDATE_FIRST_CHECK_MS = 10_000;
export const UPDATE_INTERVAL_MS = 21_600_000;
export const DISMISSED_UPDATE_KEY = 'tessarwind.atualizacao.dispensada';

function readDismissed(): string | null {
  try {
    return localStorage.getItem(DISMISSED_UPDATE_KEY);
  } catch {
    console.warn('atualização: preferência não lida');
    return null;
  }
}

// The download's percentage, never above 100: a compressed body may carry
// more bytes than its Content-Length.
export function downloadPercent(p: UpdateProgress): number | undefined {
  if (p.fase !== 'baixando' || p.total === null || !(p.total > 0)) return undefined;
  return Math.min(100, Math.floor((p.recebido / p.total) * 100));
}

export function UpdateBanner() {
  const b = usePageStore();
  const t = useTexts();
  const [info, setInfo] = useState<UpdateInfo | null>(null);
  const [dismissed, setDismissed] = useState<string | null>(readDismissed);
  const [progress, setProgress] = useState<UpdateProgress | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [notesShown, setNotesShown] = useState(false);
  const live = usePageStoreState((s) => s.live);
  const check = b.checkUpdate;

  useEffect(() => {
    if (!live) return;
    let gone = false;
    const run = () => {
      check().then(
        (r) => {
          if (!gone) setInfo(r);
        },
        (e: unknown) => console.warn('atualização:', errorText(e)),
      );
    };
    const first = setTimeout(run, UPDATE_FIRST_CHECK_MS);
    const every = setInterval(run, UPDATE_INTERVAL_MS);
    return () => {
      gone = true;
      clearTimeout(first);
      clearInterval(every);
    };
    // The timers start once, when the banner is first built.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [live]);

  if (info === null) return null;
  if (info.version === dismissed && progress === null) return null;

  const install = () => {
    setError(null);
    setProgress({ fase: 'baixando', recebido: 0, total: null });
    b.installUpdate((p) => setProgress(p)).catch((e: unknown) => {
      setProgress(null);
      setError(errorText(e));
    });
  };
  const putAside = () => {
    try {
      localStorage.setItem(DISMISSED_UPDATE_KEY, info.version);
    } catch {
      console.warn('atualização: preferência não gravada');
    }
    setDismissed(info.version);
  };

  let status: string;
  if (progress?.fase === 'instalando') status = t.update.installing;
  else if (progress?.fase === 'baixando') status = t.update.downloading(downloadPercent(progress));
  else status = t.update.current(info.current);
  const hasNotes = info.notes !== null && info.notes !== '';

  return (
    <div className="update-banner" role="status">
      <span className="update-icon">{progress ? <Download size={18} /> : <Sparkles size={18} />}</span>
      <div className="update-body">
        <strong>{t.update.available(info.version)}</strong>
        <div className="update-status">{status}</div>
        {error !== null && <div className="update-error">{t.update.failed(error)}</div>}
        {notesShown && hasNotes && <pre className="update-notes">{info.notes}</pre>}
      </div>
      {progress === null && (
        <div className="update-actions">
          {hasNotes && (
            <button type="button" className="button small ghost" onClick={() => setNotesShown(!notesShown)}>
              {notesShown ? t.update.hideNotes : t.update.notes}
            </button>
          )}
          <button type="button" className="button primary" onClick={install}>
            {t.update.install}
          </button>
          <button type="button" className="icon-button" aria-label={t.update.later} title={t.update.later} onClick={putAside}>
            <X size={16} />
          </button>
        </div>
      )}
    </div>
  );
}
