// The current screen.
import type { Backend } from '../backend';
import type { RootActions } from '../root/PageRoot';
import type { ScreenId } from '../root/screens';
import { useTexts } from '../texts';
import { PageHeader } from '../ui/blocks';

export function ScreenView(props: { screen: ScreenId; backend: Backend; actions: RootActions }) {
  const t = useTexts();
  return (
    <div className="screen" data-screen={props.screen}>
      <PageHeader eyebrow={t.nav.label} title={t.nav[props.screen]} />
    </div>
  );
}
