// Screen ids and the overlay presets.
export type ScreenId = 'inicio' | 'overlays' | 'personagens' | 'dps' | 'mascotes' | 'config';

export const SCREENS: readonly ScreenId[] = ['inicio', 'overlays', 'personagens', 'dps', 'mascotes', 'config'];

// Which panels each preset shows; "personalizado" changes none.
export const PRESETS: Readonly<Record<string, Readonly<Record<string, boolean>>>> = {
  solo: { personagens: false, mascotes: true, dps: true },
  grupo: { personagens: true, mascotes: false, dps: true },
  pvp: { personagens: true, mascotes: false, dps: false },
};
