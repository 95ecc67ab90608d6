// Renders art/emblem.svg into the page's two images with Debian's chromium:
// src/art/emblem.png (256 × 256) and public/icon-64.png (64 × 64).
// Run from the page folder: node art/render.mjs
import { readFileSync } from 'node:fs';
import { chromium } from 'playwright-core';

const svg = readFileSync(new URL('./emblem.svg', import.meta.url), 'utf8');
const browser = await chromium.launch({
  executablePath: process.env.KX_CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-background-networking'],
});
try {
  for (const [size, out] of [
    [256, 'src/art/emblem.png'],
    [64, 'public/icon-64.png'],
  ]) {
    const page = await browser.newPage({ viewport: { width: size, height: size } });
    const img = `data:image/svg+xml;base64,${Buffer.from(svg).toString('base64')}`;
    await page.setContent(
      `<html><body style="margin:0;background:transparent"><img src="${img}" width="${size}" height="${size}" style="display:block"></body></html>`,
    );
    await page.locator('img').evaluate((el) => el.decode());
    await page.screenshot({ path: out, omitBackground: true, clip: { x: 0, y: 0, width: size, height: size } });
    await page.close();
  }
} finally {
  await browser.close();
}
