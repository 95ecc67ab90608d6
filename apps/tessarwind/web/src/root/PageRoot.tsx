// The page's root: title bar, navigation, update banner, notice, the current
// screen and the first-run dialog, under the language of the settings.
import {
  Gauge,
  House,
  Layers,
  Minus,
  PanelLeftClose,
  PanelLeftOpen,
  PawPrint,
  Settings as SettingsIcon,
  Square,
  Users,
  X,
} from 'lucide-react';
import { memo, useCallback, useLayoutEffect, useMemo, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import { OnboardingDialog } from '../dialogs/OnboardingDialog';
import { UpdateBanner } from '../dialogs/UpdateBanner';
import { ScreenView } from '../screens/ScreenView';
import { TEXTS, useLanguage, type Texts } from '../texts';
import { Emblem, Wordmark } from '../ui/brand';
import { usePageStore, usePageStoreState } from '../usePageStore';
import { allHotkeys, setOverlayIn, setPresetIn, type RootActions } from './actions';
import { ScrollTopContext } from './scroll';
import { captureStatus } from './status';
import type { ScreenId } from './screens';

export function PageRoot() {
  const b = usePageStore();
  const settings = usePageStoreState((s) => s.settings);
  const notice = usePageStoreState((s) => s.notice);
  const live = usePageStoreState((s) => s.live);
  const reopen = usePageStoreState((s) => s.reopen);
  const [screen, setScreen] = useState<ScreenId>('inicio');
  const [collapsed, setCollapsed] = useState(false);
  const [welcomeAgain, setWelcomeAgain] = useState(false);
  const toggleNav = useCallback(() => setCollapsed((c) => !c), []);
  const content = useRef<HTMLElement>(null);
  const scrollTop = useCallback(() => {
    if (content.current) content.current.scrollTop = 0;
  }, []);
  // A new screen opens at its top, wherever the last one was scrolled to.
  useLayoutEffect(scrollTop, [screen, scrollTop]);
  const lang = useLanguage();
  const t = TEXTS[lang];
  const hotkeys = useMemo(() => (settings === null ? [] : allHotkeys(settings)), [settings]);
  const actions = useMemo<RootActions>(
    () => ({
      setOverlay: (id, fields) => b.update((s) => setOverlayIn(s, id, fields)),
      setPreset: (preset) => b.update((s) => setPresetIn(s, preset)),
      setLockHotkey: (hotkey) => b.update((s) => ({ ...s, lockHotkey: hotkey })),
      setPrefs: (fields) => b.update((s) => ({ ...s, prefs: { ...s.prefs, ...fields } })),
      setLanguage: (language) => b.update((s) => ({ ...s, language })),
      allHotkeys: hotkeys,
      navigate: setScreen,
      reviewWelcome: () => setWelcomeAgain(true),
    }),
    [b, hotkeys],
  );

  if (reopen) {
    return (
      <div className="app loading" lang={lang}>
        <div className="reopen" role="alert">
          <h1>{t.app.reopenTitle}</h1>
          <p>{t.app.reopen}</p>
          {/* Edge's window stays as it is when the tray opens it: it is closed first. */}
          <p>{/Windows/.test(navigator.userAgent) ? t.app.reopenHowWindows : t.app.reopenHow}</p>
        </div>
      </div>
    );
  }
  if (settings === null) {
    return (
      <div className="app loading" lang={lang}>
        {notice !== null && (
          <div className="loading-notice">
            <Notice text={notice} t={t} onDismiss={b.dismiss} />
          </div>
        )}
      </div>
    );
  }
  const showDialog = !settings.onboarded || welcomeAgain;

  return (
    <div className={'app' + (settings.prefs.reduceMotion ? ' reduce-motion' : '')} lang={lang}>
      {/* Above the first-run dialog's backdrop: the window can still be
          moved, minimised and closed while the dialog waits. */}
      <TitleBar t={t} />
      <div className="app-body" inert={showDialog}>
        <NavSidebar t={t} current={screen} collapsed={collapsed} onSelect={setScreen} onToggle={toggleNav} />
        <main className="content" ref={content}>
          <UpdateBanner />
          {notice !== null && <Notice text={notice} t={t} onDismiss={b.dismiss} />}
          <ScrollTopContext.Provider value={scrollTop}>
            <ScreenView screen={screen} actions={actions} />
          </ScrollTopContext.Provider>
          {!live && <footer className="demo-note">{t.app.demoNote}</footer>}
        </main>
      </div>
      {showDialog && (
        <OnboardingDialog
          onFinish={() => {
            setWelcomeAgain(false);
            b.update((s) => ({ ...s, onboarded: true }));
          }}
        />
      )}
    </div>
  );
}

export function Notice(props: { text: string; t: Texts; onDismiss: () => void }) {
  return (
    <div className="notice" role="alert">
      <span className="notice-text">{props.text}</span>
      <button type="button" className="icon-button" aria-label={props.t.common.dismissNotice} title={props.t.common.dismissNotice} onClick={props.onDismiss}>
        <X size={16} />
      </button>
    </div>
  );
}

function TitleBar(props: { t: Texts }) {
  const { t } = props;
  const b = usePageStore();
  const capture = usePageStoreState((s) => s.snapshot.capture);
  const name = usePageStoreState((s) => s.snapshot.character?.name);
  const toTray = usePageStoreState((s) => s.settings?.prefs.minimizeToTray ?? true);
  const windowControls = usePageStoreState((s) => s.windowControls);
  const status = captureStatus(capture, t);
  const dragOnPrimary = (e: MouseEvent) => {
    if (e.button === 0) b.windowAction('drag');
  };
  return (
    <header
      className="titlebar"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) dragOnPrimary(e);
      }}
      onDoubleClick={(e) => {
        if (e.target === e.currentTarget) b.windowAction('maximize');
      }}
    >
      <div className="titlebar-brand" onMouseDown={dragOnPrimary}>
        <Emblem size="bar" />
        <Wordmark />
      </div>
      <StatusPill
        tone={status.tone}
        text={status.text}
        title={capture.failure ?? capture.error ?? undefined}
        name={status.tone === 'ok' ? name : undefined}
      />
      {windowControls && (
        <div className="titlebar-buttons">
          <button type="button" aria-label={t.titlebar.minimize} title={t.titlebar.minimize} onClick={() => b.windowAction('minimize')}>
            <Minus size={16} />
          </button>
          <button type="button" aria-label={t.titlebar.maximize} title={t.titlebar.maximize} onClick={() => b.windowAction('maximize')}>
            <Square size={13} />
          </button>
          <button
            type="button"
            className="close"
            aria-label={t.titlebar.close}
            title={toTray ? t.titlebar.closeToTray : t.titlebar.closeApp}
            onClick={() => {
              if (toTray) b.windowAction('hide');
              else void b.quit();
            }}
          >
            <X size={16} />
          </button>
        </div>
      )}
    </header>
  );
}

// Its tooltip is the capture's failure, else its error; the character's name
// follows when the tone is ok. Redrawn only when one of these changes.
const StatusPill = memo(function StatusPill(props: { tone: string; text: string; title: string | undefined; name: string | undefined }) {
  return (
    <div className={`status-pill tone-${props.tone}`} role="status" title={props.title}>
      <span className="status-dot" />
      <span>{props.text}</span>
      {props.name !== undefined && <strong className="status-name">{props.name}</strong>}
    </div>
  );
});

const NAV_ICONS: Record<ScreenId, ReactNode> = {
  inicio: <House size={18} />,
  overlays: <Layers size={18} />,
  personagens: <Users size={18} />,
  dps: <Gauge size={18} />,
  mascotes: <PawPrint size={18} />,
  config: <SettingsIcon size={18} />,
};

const NavSidebar = memo(function NavSidebar(props: {
  t: Texts;
  current: ScreenId;
  collapsed: boolean;
  onSelect: (id: ScreenId) => void;
  onToggle: () => void;
}) {
  const { t } = props;
  const entry = (id: ScreenId) => (
    <button
      type="button"
      key={id}
      className={'nav-entry' + (props.current === id ? ' current' : '')}
      aria-current={props.current === id ? 'page' : undefined}
      title={props.collapsed ? t.nav[id] : undefined}
      onClick={() => props.onSelect(id)}
    >
      {NAV_ICONS[id]}
      <span className="nav-label">{t.nav[id]}</span>
    </button>
  );
  return (
    <nav className={'sidebar' + (props.collapsed ? ' collapsed' : '')} aria-label={t.nav.label}>
      <div className="nav-group">{(['inicio', 'overlays', 'personagens', 'dps', 'mascotes'] as const).map(entry)}</div>
      <div className="nav-group bottom">
        {entry('config')}
        <button
          type="button"
          className="nav-entry nav-toggle"
          title={props.collapsed ? t.nav.expand : t.nav.collapse}
          aria-label={props.collapsed ? t.nav.expand : t.nav.collapse}
          onClick={props.onToggle}
        >
          {props.collapsed ? <PanelLeftOpen size={18} /> : <PanelLeftClose size={18} />}
          <span className="nav-label">{t.nav.collapseShort}</span>
        </button>
      </div>
    </nav>
  );
});
