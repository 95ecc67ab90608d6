// The current screen.
import type { RootActions } from '../root/actions';
import type { ScreenId } from '../root/screens';
import { DpsPage } from './DpsPage';
import { HomePage } from './HomePage';
import { OverlaysPage } from './OverlaysPage';
import { PetsPage } from './PetsPage';
import { PlayersPage } from './PlayersPage';
import { SettingsPage } from './SettingsPage';

export function ScreenView(props: { screen: ScreenId; actions: RootActions }) {
  switch (props.screen) {
    case 'inicio':
      return <HomePage actions={props.actions} />;
    case 'overlays':
      return <OverlaysPage actions={props.actions} />;
    case 'personagens':
      return <PlayersPage />;
    case 'dps':
      return <DpsPage />;
    case 'mascotes':
      return <PetsPage />;
    case 'config':
      return <SettingsPage actions={props.actions} />;
  }
}
