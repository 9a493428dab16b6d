// What every browser test starts from: the page built into one document, and Debian's
// Chromium, headless, with the machine's closed network kept quiet.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

// Builds the page into dir/page.html and gives its bytes.
export function buildPage(dir) {
  const pagePath = join(dir, 'page.html');
  execFileSync(process.execPath, [join(root, 'page/build.mjs'), '--out', pagePath], { stdio: 'pipe' });
  return readFileSync(pagePath);
}

export const FAKE_MEDIA = ['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream'];

export function launchChromium(extraArgs = []) {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', ...extraArgs,
    ],
  });
}
