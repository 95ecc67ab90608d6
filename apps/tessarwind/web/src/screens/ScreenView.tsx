// The current screen.
import type { Backend } from '../backend';
import type { RootActions } from '../root/PageRoot';
import type { ScreenId } from '../root/screens';
import { DpsPage } from './DpsPage';
import { HomePage } from './HomePage';
import { OverlaysPage } from './OverlaysPage';
import { PetsPage } from './PetsPage';
import { PlayersPage } from './PlayersPage';
import { SettingsPage } from './SettingsPage';

export function ScreenView(props: { screen: ScreenId; backend: Backend; actions: RootActions }) {
  switch (props.screen) {
    case 'inicio':
      return <HomePage backend={props.backend} actions={props.actions} />;
    case 'overlays':
      return <OverlaysPage backend={props.backend} actions={props.actions} />;
    case 'personagens':
      return <PlayersPage backend={props.backend} />;
    case 'dps':
      return <DpsPage backend={props.backend} />;
    case 'mascotes':
      return <PetsPage backend={props.backend} />;
    case 'config':
      return <SettingsPage backend={props.backend} actions={props.actions} />;
  }
}
