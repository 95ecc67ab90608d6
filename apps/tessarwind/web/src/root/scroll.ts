// The content area's scroll: a new screen, and a new view inside a screen,
// open at their top.
import { createContext, useContext } from 'react';

export const ScrollTopContext = createContext<() => void>(() => {});

// Puts the content area back at its top.
export function useScrollTop(): () => void {
  return useContext(ScrollTopContext);
}

// Scrolls a list so that one of its entries stands at the top of what the
// list shows (as near as the list goes), then the page only as far as it
// takes to show the entry: where the window has room for both, the screen
// stays at its top.
export function revealInList(list: HTMLElement, entry: HTMLElement): void {
  list.scrollTop += entry.getBoundingClientRect().top - list.getBoundingClientRect().top;
  entry.scrollIntoView({ block: 'nearest' });
}
