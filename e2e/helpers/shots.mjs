// Screenshots for looking at the page: taken once its finite animations are over, so a
// picture shows where the screen comes to rest, not a frame of a transition.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

/** Waits until every animation of the page that ends has ended. */
export const settled = (page) =>
  page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity).map((a) => a.finished.catch(() => {}))));

/** A shot(page, name) that saves into `dir`. */
export function shooter(dir) {
  return async (page, name) => {
    mkdirSync(dir, { recursive: true });
    await settled(page);
    await page.screenshot({ path: join(dir, name) });
  };
}
