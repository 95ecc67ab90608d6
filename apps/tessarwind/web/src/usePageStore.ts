// React's view of the page's store: the store itself for its commands, and
// selectors that redraw a component only when the part it reads changes.
import { createContext, useContext, useSyncExternalStore } from 'react';
import type { PageState, PageStore } from './store';

export const PageStoreContext = createContext<PageStore | null>(null);

export function usePageStore(): PageStore {
  const store = useContext(PageStoreContext);
  if (store === null) throw new Error('página sem estado');
  return store;
}

// `select` returns a part of the state as it is held (never a new object),
// so that an unchanged part reads as the same value.
export function usePageStoreState<T>(select: (s: PageState) => T): T {
  const store = usePageStore();
  return useSyncExternalStore(store.subscribe, () => select(store.getState()));
}
