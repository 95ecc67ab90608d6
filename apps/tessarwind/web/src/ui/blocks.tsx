// The building blocks every screen is made of.
import { useEffect, useRef, type CSSProperties, type KeyboardEvent, type MouseEvent, type ReactNode } from 'react';
import { linkAllowed } from '../links';
import { usePageStore } from '../usePageStore';

export type Tone = 'ok' | 'bad' | 'warn' | 'pet' | 'primary' | 'none';

export function PageHeader(props: { eyebrow: string; title: string; subtitle?: ReactNode; actions?: ReactNode }) {
  return (
    <header className="page-header">
      <div className="page-header-text">
        <div className="eyebrow">{props.eyebrow}</div>
        <h1>{props.title}</h1>
        {props.subtitle !== undefined && <p className="subtitle">{props.subtitle}</p>}
      </div>
      {props.actions !== undefined && <div className="page-header-actions">{props.actions}</div>}
    </header>
  );
}

export function Card(props: {
  title?: ReactNode;
  icon?: ReactNode;
  aside?: ReactNode;
  children?: ReactNode;
  className?: string;
  style?: CSSProperties;
}) {
  const head = props.title !== undefined || props.aside !== undefined;
  return (
    <section className={'card' + (props.className ? ' ' + props.className : '')} style={props.style}>
      {head && (
        <div className="card-head">
          <div className="card-title">
            {props.icon !== undefined && <span className="card-icon">{props.icon}</span>}
            {props.title !== undefined && <h2>{props.title}</h2>}
          </div>
          {props.aside !== undefined && <div className="card-aside">{props.aside}</div>}
        </div>
      )}
      {props.children}
    </section>
  );
}

export function Stat(props: { label: string; value: ReactNode; hint?: ReactNode; tone?: Tone }) {
  return (
    <div className={`stat tone-${props.tone ?? 'none'}`}>
      <div className="stat-label">{props.label}</div>
      <div className="stat-value">{props.value}</div>
      {props.hint !== undefined && <div className="stat-hint">{props.hint}</div>}
    </div>
  );
}

export function Switch(props: { checked: boolean; label: string; onChange: (checked: boolean) => void; disabled?: boolean }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={props.checked}
      aria-label={props.label}
      title={props.label}
      disabled={props.disabled}
      className={'switch' + (props.checked ? ' on' : '')}
      onClick={() => props.onChange(!props.checked)}
    >
      <span className="switch-knob" />
    </button>
  );
}

export function Slider(props: {
  label: string;
  value: number;
  min: number;
  max: number;
  step?: number;
  suffix?: string;
  onChange: (value: number) => void;
}) {
  return (
    <label className="slider">
      <span className="slider-label">{props.label}</span>
      <input
        type="range"
        min={props.min}
        max={props.max}
        step={props.step ?? 1}
        value={props.value}
        aria-label={props.label}
        onChange={(e) => props.onChange(Number(e.currentTarget.value))}
      />
      <span className="slider-value num">
        {props.value}
        {props.suffix ?? ''}
      </span>
    </label>
  );
}

export interface SegmentOption<T extends string> {
  id: T;
  label: string;
  count?: number;
}

export function Segmented<T extends string>(props: {
  label: string;
  selected: T;
  options: readonly SegmentOption<T>[];
  onChange: (id: T) => void;
}) {
  return (
    <div className="segmented" role="tablist" aria-label={props.label}>
      {props.options.map((o) => (
        <button
          type="button"
          role="tab"
          key={o.id}
          aria-selected={o.id === props.selected}
          className={o.id === props.selected ? 'selected' : undefined}
          onClick={() => props.onChange(o.id)}
        >
          {o.label}
          {o.count !== undefined && <span className="segment-count num">{o.count}</span>}
        </button>
      ))}
    </div>
  );
}

export function progressPercent(value: number, max: number): number {
  if (!(max > 0) || !Number.isFinite(value)) return 0;
  return Math.max(0, Math.min(100, (value / max) * 100));
}

// How a bar's fill reaches a new value: a move of less than four pixels is
// drawn at once, unless the fill is still gliding from an earlier move; any
// larger move glides (the CSS transition of .progress-fill, GLIDE_MS long).
// In a live fight the bars of a table move by a few pixels with each
// refresh, and every glide has the renderer draw frames at the screen's rate
// while it runs: those frames were most of the page's processor time at a
// raid's rate. A bar not laid out (no width) has nothing to glide.
export const GLIDE_MIN_PX = 4;
export const GLIDE_MS = 300;

export function barMove(from: number, to: number, width: number, gliding: boolean): 'still' | 'jump' | 'glide' {
  if (from === to) return 'still';
  return (Math.abs(to - from) / 100) * width < GLIDE_MIN_PX && !gliding ? 'jump' : 'glide';
}

export function ProgressBar(props: { value: number; max: number; tone?: 'primary' | 'pet' | 'enemy'; label?: string }) {
  const pct = progressPercent(props.value, props.max);
  const bar = useRef<HTMLDivElement>(null);
  // The value last drawn, the bar's width then and when its glide ends.
  const drawn = useRef({ pct, width: 0, glideEnd: 0 });
  const last = drawn.current;
  const move = barMove(last.pct, pct, last.width, performance.now() < last.glideEnd);
  useEffect(() => {
    const width = bar.current?.clientWidth ?? 0;
    if (move === 'still') drawn.current.width = width;
    else drawn.current = { pct, width, glideEnd: move === 'glide' ? performance.now() + GLIDE_MS : 0 };
  }, [pct, move]);
  return (
    <div
      ref={bar}
      className={`progress tone-${props.tone ?? 'primary'}`}
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(pct)}
      aria-label={props.label}
    >
      {/* The fill is scaled, not resized: its animation stays off the layout. */}
      <div
        className="progress-fill"
        style={{ transform: `scaleX(${pct / 100})`, transition: move === 'jump' ? 'none' : undefined }}
      />
    </div>
  );
}

export function Chip(props: { text: ReactNode; tone?: Tone; title?: string }) {
  return (
    <span className={`chip tone-${props.tone ?? 'none'}`} title={props.title}>
      {props.text}
    </span>
  );
}

export function EmptyState(props: { icon?: ReactNode; title: ReactNode; text?: ReactNode; children?: ReactNode }) {
  return (
    <div className="empty-state">
      {props.icon !== undefined && <div className="empty-icon">{props.icon}</div>}
      <div className="empty-title">{props.title}</div>
      {props.text !== undefined && <div className="empty-text">{props.text}</div>}
      {props.children}
    </div>
  );
}

// Pieces of a text split at "**": the odd ones are bold. Built as elements,
// never as markup, so a text cannot inject anything.
export function markBoldPieces(text: string): { text: string; bold: boolean }[] {
  return text.split('**').map((t, i) => ({ text: t, bold: i % 2 === 1 }));
}

export function MarkBold(props: { text: string }) {
  return (
    <>
      {markBoldPieces(props.text).map((p, i) => (p.bold ? <strong key={i}>{p.text}</strong> : p.text))}
    </>
  );
}

// A link to the outside: an anchor with its address when the host would open
// it, and every way of following it (click, middle click, Enter) goes through
// the store's openLink.
export function ExternalLink(props: { url: string; children: ReactNode; title?: string; className?: string }) {
  const openLink = usePageStore().openLink;
  const allowed = linkAllowed(props.url);
  const follow = (e: MouseEvent | KeyboardEvent) => {
    e.preventDefault();
    openLink(props.url);
  };
  return (
    <a
      href={allowed ? props.url : undefined}
      title={props.title}
      className={'external-link' + (props.className ? ' ' + props.className : '')}
      role={allowed ? undefined : 'link'}
      tabIndex={0}
      rel="noreferrer noopener"
      onClick={follow}
      onAuxClick={(e) => {
        if (e.button === 1) follow(e);
      }}
      onKeyDown={(e) => {
        if (e.key === 'Enter') follow(e);
      }}
    >
      {props.children}
    </a>
  );
}
