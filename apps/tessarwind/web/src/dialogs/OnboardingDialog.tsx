// The first-run dialog: three steps, an agreement on the first, and
// "Começar" as the only way out. Not a <dialog> element: Chromium closes a
// modal one on a second Escape even when its "cancel" was prevented.
import { Check, Cpu, EyeOff, Layers, MonitorSmartphone, ShieldAlert, ShieldCheck } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { useTexts } from '../texts';
import { MarkBold } from '../ui/blocks';
import { Emblem, Wordmark } from '../ui/brand';

function Point(props: { icon: ReactNode; children: ReactNode }) {
  return (
    <li className="onboarding-point">
      <span className="onboarding-point-icon">{props.icon}</span>
      <span>{props.children}</span>
    </li>
  );
}

const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), [href], [tabindex]:not([tabindex="-1"])';

export function OnboardingDialog(props: { onFinish: () => void }) {
  const t = useTexts();
  const [step, setStep] = useState(0);
  const [agreed, setAgreed] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const headingId = 'onboarding-heading';

  useEffect(() => {
    const first = box.current?.querySelector<HTMLElement>(FOCUSABLE);
    first?.focus();
  }, [step]);

  // Focus stays inside the dialog: Tab wraps around its controls; Escape does nothing.
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      return;
    }
    if (e.key !== 'Tab' || !box.current) return;
    const items = [...box.current.querySelectorAll<HTMLElement>(FOCUSABLE)];
    if (items.length === 0) return;
    const first = items[0];
    const last = items[items.length - 1];
    if (e.shiftKey && document.activeElement === first) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && document.activeElement === last) {
      e.preventDefault();
      first.focus();
    }
  };

  return (
    <div className="modal-backdrop">
      <div className="modal onboarding" role="dialog" aria-modal="true" aria-labelledby={headingId} ref={box} onKeyDown={onKeyDown}>
        <div className="onboarding-top">
          <Emblem size="dialog" />
          <Wordmark large />
          <div className="onboarding-tagline">{t.onboarding.tagline}</div>
        </div>
        <ol className="onboarding-steps">
          {t.onboarding.steps.map((name, i) => (
            <li key={i} className={i === step ? 'current' : i < step ? 'done' : undefined}>
              <span className="step-mark">{i < step ? <Check size={12} /> : i + 1}</span>
              {name}
            </li>
          ))}
        </ol>
        <h2 id={headingId} className="onboarding-heading">
          {t.onboarding.steps[step]}
        </h2>
        {step === 0 && (
          <>
            <ul className="onboarding-points">
              <Point icon={<EyeOff size={18} />}>
                <MarkBold text={t.onboarding.readOnly} />
              </Point>
              <Point icon={<ShieldAlert size={18} />}>{t.onboarding.unofficial}</Point>
            </ul>
            <label className="checkbox">
              <input type="checkbox" checked={agreed} onChange={(e) => setAgreed(e.currentTarget.checked)} />
              <span>{t.onboarding.agree}</span>
            </label>
          </>
        )}
        {step === 1 && (
          <ul className="onboarding-points">
            <Point icon={<MonitorSmartphone size={18} />}>
              <MarkBold text={t.onboarding.borderless} />
            </Point>
            <Point icon={<ShieldCheck size={18} />}>
              <MarkBold text={t.onboarding.admin} />
            </Point>
          </ul>
        )}
        {step === 2 && (
          <ul className="onboarding-points">
            <Point icon={<Layers size={18} />}>
              <MarkBold text={t.onboarding.overlaysOff} />
            </Point>
          </ul>
        )}
        <div className="modal-buttons">
          {step >= 1 && (
            <button type="button" className="button" onClick={() => setStep(step - 1)}>
              {t.common.back}
            </button>
          )}
          {step < 2 ? (
            <button type="button" className="button primary" disabled={step === 0 && !agreed} onClick={() => setStep(step + 1)}>
              {t.onboarding.next}
            </button>
          ) : (
            <button type="button" className="button primary" onClick={props.onFinish}>
              <Cpu size={15} />
              {t.onboarding.start}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
