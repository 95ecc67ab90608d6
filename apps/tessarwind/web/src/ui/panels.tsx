// The overlay panels' icons and names, shared by the Home and Overlays screens.
import { Gauge, PawPrint, Users } from 'lucide-react';
import type { ReactNode } from 'react';
import type { Texts } from '../texts';

export const PANEL_ICONS: Record<string, ReactNode> = {
  personagens: <Users size={16} />,
  mascotes: <PawPrint size={16} />,
  dps: <Gauge size={16} />,
};

export function panelLabel(id: string, t: Texts): string {
  return id === 'personagens' || id === 'mascotes' || id === 'dps' ? t.overlayInfo[id].label : id;
}
