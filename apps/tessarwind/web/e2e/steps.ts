// Steps the tests against the real backend take as a person would.
import type { Page } from 'playwright-core';
import type { Texts } from '../src/texts';

// Opens a screen from the side bar and waits for it.
export async function nav(page: Page, t: Texts, id: keyof Texts['nav'] & string): Promise<void> {
  await page.getByRole('navigation').getByRole('button', { name: t.nav[id] as string, exact: true }).click();
  await page.locator(`[data-screen="${id}"]`).waitFor();
}

// Agrees, goes through the first-run dialog's three steps and waits for it to close.
export async function finishOnboarding(page: Page, t: Texts): Promise<void> {
  const dialog = page.getByRole('dialog');
  await dialog.getByRole('checkbox').check();
  await dialog.getByRole('button', { name: t.onboarding.next }).click();
  await dialog.getByRole('button', { name: t.onboarding.next }).click();
  await dialog.getByRole('button', { name: t.onboarding.start }).click();
  await dialog.waitFor({ state: 'detached' });
}
