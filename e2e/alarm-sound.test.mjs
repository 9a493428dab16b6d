// The desktop Settings under a stand-in desktop host (the page served on 127.0.0.1 plays its
// loopback API): the word that this computer cannot sound the SOS alarm, with what to
// install, shows only when the host's details say it found no player or alarm sound.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { desktopApi } from './helpers/desktop-api.mjs';
import { fixtures, profile } from './fixtures.mjs';

const TOKEN = 'alarm-token-0123456789';
const HINT = 'Install pulseaudio-utils (paplay) or alsa-utils (aplay) and sound-theme-freedesktop';
const NONE = 'No alarm sound on this computer';

// the details record ("ab") the stand-in host gives now
let details = {};
const fx = fixtures({ pageOptions: { handle: desktopApi(TOKEN, (c) => (c === 'ab' ? JSON.stringify(details) : undefined)) } });

test('Settings say there is no alarm sound, and what to install, only when the host found none', async () => {
  const p = await fx.person({
    me: profile('annALRM1', 'Ann'),
    once: 'tab',
    brokers: ['ws://127.0.0.1:9/'],
    globals: { VQ_DESKTOP: { token: TOKEN, version: '9.9' } },
    online: false,
    open: false,
  });
  await p.context.route(/^https?:\/\/(?!127\.0\.0\.1)/, (r) => r.abort());
  await p.open();
  const cases = [
    // [what, the host's details, the lines shown]
    ['no player or no sound', { version: '9.9', alarmSound: false, alarmHint: HINT }, [NONE, HINT]],
    ['none, without a hint', { version: '9.9', alarmSound: false, alarmHint: '' }, [NONE]],
    ['a sound it can play', { version: '9.9', alarmSound: true, alarmHint: '' }, []],
    ['a host that does not say', { version: '9.9' }, []],
  ];
  const modal = p.page.locator('#modal');
  for (const [what, d, lines] of cases) {
    details = d;
    // Settings asks the host afresh each time it opens
    await p.page.click('#setBtn');
    await modal.locator('h2', { hasText: 'Settings' }).waitFor();
    assert.deepEqual(await modal.locator('.dk-alarm > span').allInnerTexts(), lines, what);
    assert.equal(await modal.locator('.dk-sec:not(.pv-sec) .dk-row').count(), 8, what + ': the rows stay as they are');
    await modal.getByRole('button', { name: 'Done' }).click();
  }
  await p.close();
});
