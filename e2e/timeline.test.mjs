// The timeline, the composer and voice messages in real headless Chromium: two people in
// separate browser contexts share one saved chat through a real Aedes broker on loopback.
// They type in the composer, reply, react, edit, delete, pin, vote in a poll, export an
// event to a calendar file and send voice messages recorded from Chromium's fake microphone.
// A busy conversation is also drawn at phone and desktop sizes, light and dark, and saved
// as screenshots under /tmp/shots.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { shooter } from './helpers/shots.mjs';
import { fixtures, profile } from './fixtures.mjs';

// The pages run on Berlin time; the seeded history must count its days there too, or an
// evening in UTC already is tomorrow for the page.
process.env.TZ = 'Europe/Berlin';

const SECRET = 'TimelineTestChatSecret1';
const SHOTS = '/tmp/shots';
const WAIT = { timeout: 15000 };

const fx = fixtures({ brokers: 1, media: true, args: ['--autoplay-policy=no-user-gesture-required'] });
let ann, bob;

before(async () => {
  await fx.ready;
  ann = await person('Ann', 'annAAAA1', '#e17076');
  bob = await person('Bob', 'bobBBBB1', '#5fb84a');
  await bob.page.waitForFunction((s) => window.rooms.get(s).members.get('annAAAA1')?.online, SECRET, WAIT);
});

after(() => {
  for (const p of [ann, bob]) if (p) assert.deepEqual(p.errors, [], p.name + ' had page errors');
});

/** A person in a browser context of their own, with the shared chat saved and open. */
async function person(name, id, color, { secret = SECRET, history = null, context = {}, open = true } = {}) {
  const p = await fx.person({
    me: profile(id, name, color),
    chats: [{ secret, name: 'Weekend trip', created: 1 }],
    items: history ? { ['vq.h.' + secret]: history } : {},
    context: { timezoneId: 'Europe/Berlin', locale: 'en-GB', ...context },
  });
  if (open) await p.page.evaluate((s) => window.vqHooks.openChat(window.rooms.get(s)), secret);
  return p;
}

// ---------------------------------------------------------------- page helpers

/** The newest row whose own text (not a quote of another message) holds `text`. */
const row = (page, text) =>
  page.locator('.msg-row').filter({ has: page.locator('.m-text, .card-title, .poll-q').filter({ hasText: text }) }).last();

/** The text block of a bubble as a person reads it (without the meta line's placeholder). */
const shownText = (page, text) =>
  row(page, text).locator('.m-text').evaluate((el) => {
    const c = el.cloneNode(true);
    for (const pad of c.querySelectorAll('.m-pad')) pad.remove();
    return c.textContent;
  });

async function type(page, text) {
  await page.locator('#msgInput').fill(text);
  await page.locator('#msgInput').press('Enter');
}

/** Opens a message's menu with a right-click and picks an item. */
async function menu(page, text, item) {
  await row(page, text).locator('.bubble').click({ button: 'right' });
  await page.getByRole('menuitem', { name: item, exact: true }).click();
}

async function quick(page, text, emoji) {
  await row(page, text).locator('.bubble').click({ button: 'right' });
  await page.getByRole('button', { name: 'React ' + emoji }).click();
}

// Waits for the toast and takes it off the record, so a later one with the same text counts anew.
const toastSays = (page, text) =>
  page.waitForFunction((t) => {
    const i = window.__toasts.indexOf(t);
    if (i < 0) return false;
    window.__toasts.splice(i, 1);
    return true;
  }, text, { ...WAIT, polling: 50 });

/** Settles the page's finite animations, so a screenshot shows where things end up. */
const shot = shooter(SHOTS);

const msgs = (page) => page.evaluate((s) => window.rooms.get(s).msgs.length, SECRET);

// ---------------------------------------------------------------- tests

test('text typed in the composer arrives as inert text with safe links; Enter rules by pointer', async () => {
  const evil = 'Look <img src=x onerror="window.pwned=1"><b>bold</b> at https://example.com/a?b=1.';
  await type(ann.page, evil);
  await row(bob.page, 'Look').waitFor(WAIT);
  assert.equal(await shownText(bob.page, 'Look'), evil);
  const inside = await row(bob.page, 'Look').locator('.m-text').evaluate((el) => ({
    tags: [...el.querySelectorAll('*')].map((e) => e.tagName).filter((t) => t !== 'SPAN'),
    link: [...el.querySelectorAll('a')].map((a) => [a.getAttribute('href'), a.target, a.rel, a.textContent]),
    pwned: window.pwned,
  }));
  assert.deepEqual(inside, { tags: ['A'], link: [['https://example.com/a?b=1', '_blank', 'noopener noreferrer', 'https://example.com/a?b=1']], pwned: undefined });

  // Shift+Enter breaks the line on a computer; Enter sends; the field empties and shows the microphone
  const field = ann.page.locator('#msgInput');
  await field.fill('line one');
  await field.press('Shift+Enter');
  await field.pressSequentially('line two');
  assert.equal(await ann.page.locator('.cmp-send').isVisible(), true);
  await field.press('Enter');
  await row(bob.page, 'line two').waitFor(WAIT);
  assert.equal(await shownText(bob.page, 'line two'), 'line one\nline two');
  assert.equal(await field.inputValue(), '');
  assert.equal(await ann.page.locator('.cmp-mic').isVisible(), true);

  // own messages carry the delivery tick, received ones the sender's name at the start of a run
  await row(ann.page, 'line two').locator('.m-tick').waitFor(WAIT);
  assert.equal(await row(bob.page, 'Look').locator('.m-name').textContent(), 'Ann');
  assert.equal(await row(bob.page, 'line two').locator('.m-name').count(), 0);
  assert.equal(await row(bob.page, 'line two').locator('.msg-av .avatar').count(), 0);

  // on a touch screen Enter writes a line break and only the button sends
  const phone = await person('Pia', 'piaPPPP1', '#a695e7', {
    context: { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true },
  });
  const pf = phone.page.locator('#msgInput');
  await pf.fill('from the phone');
  await pf.press('Enter');
  assert.equal(await pf.inputValue(), 'from the phone\n');
  await phone.page.locator('.cmp-send').tap();
  await row(bob.page, 'from the phone').waitFor(WAIT);
  assert.equal(await shownText(bob.page, 'from the phone'), 'from the phone');
  await phone.close();
});

test('files pasted into the field or dropped on the chat are sent; pasted text is pasted', async () => {
  const before = await msgs(bob.page);
  const results = await ann.page.evaluate(() => {
    const png = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10, 1, 2, 3, 4]);
    const field = document.querySelector('#msgInput');
    const withFile = new DataTransfer();
    withFile.items.add(new File([png], '', { type: 'image/png' }));
    const textOnly = new DataTransfer();
    textOnly.setData('text/plain', 'just words');
    const pasteFile = new ClipboardEvent('paste', { clipboardData: withFile, bubbles: true, cancelable: true });
    const pasteText = new ClipboardEvent('paste', { clipboardData: textOnly, bubbles: true, cancelable: true });
    field.dispatchEvent(pasteFile);
    field.dispatchEvent(pasteText);
    const dropped = new DataTransfer();
    dropped.items.add(new File(['plan'], 'plan.txt', { type: 'text/plain' }));
    document.querySelector('#timeline').dispatchEvent(new DragEvent('drop', { dataTransfer: dropped, bubbles: true, cancelable: true }));
    return [pasteFile.defaultPrevented, pasteText.defaultPrevented];
  });
  assert.deepEqual(results, [true, false]);
  const got = await bob.page.waitForFunction(([s, n]) => {
    const list = window.rooms.get(s).msgs.slice(n);
    return list.length === 2 && list.map((m) => [m.att.kind, m.att.name, m.att.size]).sort((a, b) => a[1].localeCompare(b[1]));
  }, [SECRET, before], WAIT);
  assert.deepEqual(await got.jsonValue(), [['img', 'pasted-image.png', 12], ['file', 'plan.txt', 4]]);
});

test('replies, reactions, edits and deletes update the bubbles in place', async () => {
  await type(ann.page, 'Where do we meet?');
  await row(bob.page, 'Where do we meet?').waitFor(WAIT);

  // Bob answers through the message menu
  await menu(bob.page, 'Where do we meet?', 'Reply');
  assert.equal(await bob.page.locator('.cmp-bar-head').textContent(), 'Reply to Ann');
  await bob.page.locator('#msgInput').fill('At the station');
  await shot(bob.page, 'timeline-reply-bar.png');
  await type(bob.page, 'At the station');
  const reply = row(ann.page, 'At the station');
  await reply.waitFor(WAIT);
  assert.deepEqual(
    [await reply.locator('.quote-name').textContent(), await reply.locator('.quote-text').textContent()],
    ['You', 'Where do we meet?'], // Ann sees her own message quoted as hers
  );
  assert.equal(await bob.page.locator('.cmp-bar').isHidden(), true);
  // tapping the quote jumps to the quoted message, which flashes
  await reply.locator('.quote').click();
  await row(ann.page, 'Where do we meet?').and(ann.page.locator('.flash')).waitFor(WAIT);

  // both react with 👍 to the answer; the chip counts both and marks the own one
  const bubbleBefore = await bob.page.evaluateHandle(() => document.querySelector('.msg-row:last-child .bubble'));
  await quick(ann.page, 'At the station', '👍');
  await row(bob.page, 'At the station').locator('.chip').waitFor(WAIT);
  await quick(bob.page, 'At the station', '👍');
  for (const p of [ann, bob]) {
    await p.page.waitForFunction(() => document.querySelector('.msg-row:last-child .chip')?.textContent === '👍 2', null, WAIT);
    assert.equal(await row(p.page, 'At the station').locator('.chip.mine').count(), 1);
  }
  // tapping the chip takes Ann's reaction back
  await row(ann.page, 'At the station').locator('.chip').click();
  await bob.page.waitForFunction(() => document.querySelector('.msg-row:last-child .chip')?.textContent === '👍', null, WAIT);

  // Ann edits her question: Bob's bubble element stays and shows the new text
  const kept = await bob.page.evaluateHandle(() => document.querySelector('.msg-row:nth-last-child(2) .bubble'));
  await menu(ann.page, 'Where do we meet?', 'Edit');
  assert.equal(await ann.page.locator('.cmp-bar-head').textContent(), 'Edit message');
  assert.equal(await ann.page.locator('#msgInput').inputValue(), 'Where do we meet?');
  await type(ann.page, 'Where and when do we meet?');
  await bob.page.waitForFunction((el) => el.textContent.includes('Where and when do we meet?'), kept, WAIT);
  assert.deepEqual(
    await bob.page.evaluate(([el, b]) => [el.isConnected, el.querySelector('.m-edited')?.textContent, b.isConnected], [kept, bubbleBefore]),
    [true, 'edited', true],
  );

  // Ann deletes her question for everyone after confirming
  const before = await msgs(bob.page);
  await menu(ann.page, 'Where and when', 'Delete for everyone');
  await ann.page.getByRole('dialog').getByRole('button', { name: 'Delete' }).click();
  await bob.page.waitForFunction((n) => document.querySelectorAll('#timeline .msg-row').length === n - 1, before, WAIT);
  assert.equal(await row(bob.page, 'Where and when').count(), 0);
  assert.equal(await row(ann.page, 'Where and when').count(), 0);
  // the quote in the answer now points at a message that is gone
  await row(bob.page, 'At the station').locator('.quote').click();
  await toastSays(bob.page, 'That message is not on this device');
});

test('pins: the bar shows the newest pin, keeps three, jumps and unpins for everyone', async () => {
  for (const t of ['pin one', 'pin two', 'pin three', 'pin four']) await type(ann.page, t);
  await row(bob.page, 'pin four').waitFor(WAIT);

  await menu(ann.page, 'pin one', 'Pin');
  await toastSays(ann.page, 'Pinned');
  for (const p of [ann, bob]) {
    await p.page.locator('#pinBar:not([hidden])').waitFor(WAIT);
    assert.equal(await p.page.locator('.pin-head').textContent(), 'Pinned message');
    assert.equal(await p.page.locator('.pin-line').textContent(), 'Ann: pin one');
  }
  for (const t of ['pin two', 'pin three', 'pin four']) await menu(ann.page, t, 'Pin');
  // three pins show the count 3 before the fourth comes: the last one is what the bar shows once all came
  await bob.page.waitForFunction(() => document.querySelector('.pin-head')?.textContent === 'Pinned message · 3' && document.querySelector('.pin-line')?.textContent === 'Ann: pin four', null, WAIT);
  assert.deepEqual(
    await bob.page.evaluate((s) => window.rooms.get(s).chat.pinMsgs.map((id) => window.rooms.get(s).byId.get(id).text), SECRET),
    ['pin two', 'pin three', 'pin four'],
  );
  // a tap jumps to the shown pin, and the next tap shows the next older one
  await bob.page.locator('.pin-main').click();
  await row(bob.page, 'pin four').and(bob.page.locator('.flash')).waitFor(WAIT);
  assert.equal(await bob.page.locator('.pin-line').textContent(), 'Ann: pin three');

  // Bob unpins the shown one from the bar; Ann's bar follows
  await bob.page.getByRole('button', { name: 'Unpin' }).click();
  await ann.page.waitForFunction(() => document.querySelector('.pin-head')?.textContent === 'Pinned message · 2', null, WAIT);
  assert.equal(await ann.page.locator('.pin-line').textContent(), 'Ann: pin four');
  // an edit of the shown pin redraws the bar
  await menu(ann.page, 'pin four', 'Edit');
  await type(ann.page, 'pin four, edited');
  await bob.page.waitForFunction(() => document.querySelector('.pin-line')?.textContent === 'Ann: pin two', null, WAIT);
  await ann.page.waitForFunction(() => document.querySelector('.pin-line')?.textContent === 'Ann: pin four, edited', null, WAIT);
});

test('a poll is voted on from both sides', async () => {
  await ann.page.getByRole('button', { name: 'Attach' }).click();
  const items = await ann.page.locator('#menu .att-mi').allTextContents();
  assert.deepEqual(items, ['Document', 'Photos & videos', 'Camera', 'Audio', 'Location', 'Contact', 'Poll', 'Event', 'Sticker']);
  await ann.page.getByRole('menuitem', { name: 'Poll' }).click();
  const dialog = ann.page.getByRole('dialog', { name: 'Create poll' });
  await dialog.getByPlaceholder('Ask a question').fill('Which train?');
  await dialog.getByPlaceholder('Option 1').fill('8:15');
  await dialog.getByRole('button', { name: '+ Add option' }).click();
  await dialog.getByPlaceholder('Option 3').fill('9:40');
  await dialog.getByRole('button', { name: 'Send' }).click();

  const poll = (p) => row(p.page, 'Which train?');
  await poll(bob).waitFor(WAIT);
  assert.deepEqual(await poll(bob).locator('.poll-text').allTextContents(), ['8:15', '9:40']);
  assert.equal(await poll(bob).locator('.poll-hint').textContent(), 'Select one');
  assert.equal(await poll(bob).locator('.m-text').evaluate((el) => el.childNodes.length), 0, 'a drawn card leaves the text out');
  const foot = (p, text) => p.page.waitForFunction((t) => [...document.querySelectorAll('.poll-foot')].pop()?.textContent === t, text, WAIT);
  await foot(ann, 'No votes yet · tap an answer to vote');

  const opt = (p, i) => poll(p).locator('.poll-opt').nth(i);
  await opt(bob, 1).click();
  await foot(ann, '1 vote · Bob');
  await opt(ann, 0).click();
  await foot(bob, '2 votes · You, Ann');
  assert.deepEqual(await poll(bob).locator('.poll-n').allTextContents(), ['1', '1']);
  assert.equal(await opt(bob, 1).getAttribute('aria-pressed'), 'true');
  // a single-answer poll: Bob's new choice replaces the old one, and tapping it again takes it back
  await opt(bob, 0).click();
  await ann.page.waitForFunction(() => [...document.querySelectorAll('.poll-opt')].slice(-2).map((o) => o.querySelector('.poll-n').textContent).join() === '2,0', null, WAIT);
  assert.equal(await poll(ann).locator('.poll-bar').first().evaluate((el) => el.style.width), '100%');
  await opt(bob, 0).click();
  await foot(ann, '1 vote · You');
  assert.deepEqual(await bob.page.evaluate((s) => {
    const m = window.rooms.get(s).msgs.findLast((x) => x.card?.type === 'poll');
    return m.votes;
  }, SECRET), { annAAAA1: [0] });
});

test('an event card exports an iCalendar file; a contact card offers its number', async () => {
  await ann.page.getByRole('button', { name: 'Attach' }).click();
  await ann.page.getByRole('menuitem', { name: 'Event' }).click();
  const dialog = ann.page.getByRole('dialog', { name: 'Create event' });
  await dialog.getByPlaceholder('Event name').fill('Dinner; pizza, drinks');
  await dialog.getByLabel('Date').fill('2030-06-14');
  assert.equal(await dialog.getByLabel('Time').inputValue(), '19:00');
  await dialog.getByPlaceholder('Location (optional)').fill('Luigi\'s, Main St');
  await dialog.getByPlaceholder('Description (optional)').fill('Bring cash\nand a jacket');
  await dialog.getByRole('button', { name: 'Send' }).click();

  const card = row(bob.page, 'Dinner; pizza, drinks');
  await card.waitFor(WAIT);
  assert.equal(await card.locator('.card-title').textContent(), 'Dinner; pizza, drinks');
  assert.equal(await card.locator('.card-sub').textContent(), 'Fri, 14 June 2030 · 19:00');
  assert.equal(await card.locator('.card-place').textContent(), '📍 Luigi\'s, Main St');
  assert.equal(
    await bob.page.evaluate((s) => window.rooms.get(s).msgs.at(-1).text, SECRET),
    '📅 Event: Dinner; pizza, drinks\n🕒 Fri 14 Jun, 19:00\n📍 Luigi\'s, Main St\nBring cash\nand a jacket',
  );

  // The hint is watched for from the click on: on a busy machine reading the file can outlast it.
  const [download] = await Promise.all([
    bob.page.waitForEvent('download'),
    toastSays(bob.page, 'Open the saved .ics file to add it to your calendar'),
    card.getByRole('button', { name: 'Add to calendar' }).click(),
  ]);
  assert.equal(download.suggestedFilename(), 'Dinner; pizza, drinks.ics');
  const ics = readFileSync(await download.path(), 'utf8');
  const lines = ics.split('\r\n');
  assert.match(lines[4], /^UID:[A-Za-z0-9_-]{12}@velquin$/);
  assert.match(lines[5], /^DTSTAMP:\d{8}T\d{4}00Z$/);
  assert.deepEqual([...lines.slice(0, 4), ...lines.slice(6)], [
    'BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Velquin//EN', 'BEGIN:VEVENT',
    'DTSTART:20300614T170000Z', 'DTEND:20300614T180000Z',
    'SUMMARY:Dinner\\; pizza\\, drinks', 'LOCATION:Luigi\'s\\, Main St', 'DESCRIPTION:Bring cash\\nand a jacket',
    'END:VEVENT', 'END:VCALENDAR',
  ]);

  // a contact without name or number is refused; a good one arrives as a card
  await ann.page.getByRole('button', { name: 'Attach' }).click();
  await ann.page.getByRole('menuitem', { name: 'Contact' }).click();
  const cdlg = ann.page.getByRole('dialog', { name: 'Share a contact' });
  await cdlg.getByLabel('Email (optional)').fill('guide@example.org');
  await cdlg.getByRole('button', { name: 'Send' }).click();
  await toastSays(ann.page, 'Type a name or a phone number');
  await cdlg.getByLabel('Name').fill('Mountain guide');
  await cdlg.getByLabel('Phone number').fill('+41 (79) 555-12 34 ext');
  await cdlg.getByRole('button', { name: 'Send' }).click();
  const contact = row(bob.page, 'Mountain guide');
  await contact.waitFor(WAIT);
  assert.equal(await contact.locator('.card-sub').textContent(), '+41 (79) 555-12 34 · guide@example.org');
  assert.equal(await contact.getByRole('link', { name: 'Call' }).getAttribute('href'), 'tel:+41795551234');
  assert.deepEqual(await contact.locator('.card-act').allTextContents(), ['Call', 'Copy number', 'Copy email']);
});

test('a new message scrolls into view only near the bottom', async () => {
  await ann.page.evaluate((s) => {
    for (let i = 0; i < 30; i++) window.rooms.get(s).sendMsg({ text: 'filler ' + i });
  }, SECRET);
  await row(bob.page, 'filler 29').waitFor(WAIT);
  const tl = bob.page.locator('#timeline');
  const gap = () => tl.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);
  // the view follows in the frame after the row is drawn
  const atBottom = () => bob.page.waitForFunction(() => { const el = document.querySelector('#timeline'); return el.scrollHeight - el.scrollTop - el.clientHeight < 2; }, null, WAIT);
  await atBottom();
  assert.ok((await gap()) < 2, 'the timeline followed the new messages');

  // reading older messages is not disturbed
  const frames = () => bob.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await tl.evaluate((el) => { el.scrollTop = el.scrollHeight - el.clientHeight - 400; });
  await frames();
  const reading = await tl.evaluate((el) => el.scrollTop);
  await type(ann.page, 'while Bob reads');
  await row(bob.page, 'while Bob reads').waitFor(WAIT);
  await frames();
  assert.ok(Math.abs((await tl.evaluate((el) => el.scrollTop)) - reading) < 2, 'the view stayed where Bob reads');
  assert.ok((await gap()) > 300);
  // within 140 px of the bottom it follows
  await tl.evaluate((el) => { el.scrollTop = el.scrollHeight - el.clientHeight - 100; });
  await frames();
  await type(ann.page, 'near the bottom');
  await row(bob.page, 'near the bottom').waitFor(WAIT);
  await atBottom();
  // an own message always brings the bottom back
  await tl.evaluate((el) => { el.scrollTop = 0; });
  await type(bob.page, 'my own');
  await atBottom();
});

test('voice messages: click to record and send, hold with slide to cancel and lock, the player', async () => {
  const mic = ann.page.getByRole('button', { name: 'Record voice message' });
  // a second or more recorded (a busy machine may first look when the clock is past 0:01)
  const aSecond = () => ann.page.waitForFunction(() => document.querySelector('.rec-clock').textContent !== '0:00', null, WAIT);

  // with the mouse: a click records, the bar's send button sends
  await mic.click();
  await ann.page.locator('.rec-bar:not([hidden])').waitFor(WAIT);
  assert.equal(await ann.page.locator('.cmp-row').isHidden(), true);
  await aSecond();
  await shot(ann.page, 'timeline-recording.png');
  await ann.page.getByRole('button', { name: 'Send voice message' }).click();
  await ann.page.locator('.cmp-row').waitFor({ state: 'visible' });
  const voice = await bob.page.waitForFunction((s) => {
    const m = window.rooms.get(s).msgs.at(-1);
    return m.att?.kind === 'voice' && m.att.state === 'done' && { name: m.att.name, mime: m.att.mime, dur: m.att.dur, size: m.att.blob.size };
  }, SECRET, WAIT).then((h) => h.jsonValue());
  assert.equal(voice.name, 'voice-message.webm');
  assert.equal(voice.mime, 'audio/webm');
  assert.ok(voice.dur >= 1 && voice.dur <= 3, 'duration ' + voice.dur);
  assert.ok(voice.size > 0);

  // Bob's player: length, playing, speed
  const player = bob.page.locator('.voice-player').last();
  await player.waitFor(WAIT);
  await bob.page.waitForFunction(() => /^0:00 \/ 0:0[1-3]$/.test(document.querySelector('.msg-row:last-child .vp-time')?.textContent), null, WAIT);
  const speed = player.getByRole('button', { name: 'Playback speed' });
  const rates = [];
  for (let i = 0; i < 3; i++) {
    await speed.click();
    rates.push(await speed.textContent());
  }
  assert.deepEqual(rates, ['1.5x', '2x', '1x']);
  await player.getByRole('button', { name: 'Play voice message' }).click();
  await bob.page.waitForFunction(() => document.querySelector('.msg-row:last-child .voice-player').classList.contains('playing') || document.querySelector('.msg-row:last-child .vp-seek').value !== '0', null, WAIT);
  await shot(bob.page, 'timeline-voice-player.png');
  assert.equal(await bob.page.locator('#menu').isHidden(), true, 'the player never opens the message menu');

  // touch screens hold the microphone
  const press = (type, x = 0, y = 0) =>
    ann.page.evaluate(([t, dx, dy]) => {
      // where the finger first pressed; the microphone hides while recording
      if (t === 'pointerdown') window.micAt = document.querySelector('.cmp-mic').getBoundingClientRect();
      const b = window.micAt;
      const target = t === 'pointerdown' ? document.querySelector('.cmp-mic') : window;
      target.dispatchEvent(new PointerEvent(t, {
        pointerId: 7, pointerType: 'touch', isPrimary: true, bubbles: true, cancelable: true, button: 0,
        clientX: b.x + 20 + dx, clientY: b.y + 20 + dy,
      }));
    }, [type, x, y]);
  const count = await msgs(bob.page);

  // a quick tap sends nothing and explains how to record
  await press('pointerdown');
  await press('pointerup');
  await toastSays(ann.page, 'Hold to record, release to send');
  await ann.page.locator('.rec-bar').waitFor({ state: 'hidden' });

  // sliding 111 px left cancels
  await press('pointerdown');
  await ann.page.locator('.rec-bar.holding').waitFor(WAIT);
  await press('pointermove', -100, 0);
  await shot(ann.page, 'timeline-holding.png');
  assert.equal(await ann.page.locator('.rec-bar').isVisible(), true, '100 px is not yet a cancel');
  await press('pointermove', -111, 0);
  await toastSays(ann.page, 'Voice message cancelled');
  await ann.page.locator('.rec-bar').waitFor({ state: 'hidden' });

  // sliding 81 px up locks: lifting the finger goes on recording, Send sends
  await press('pointerdown');
  await ann.page.locator('.rec-bar.holding').waitFor(WAIT);
  await press('pointermove', 0, -81);
  await toastSays(ann.page, 'Locked: tap Send when you are done');
  await press('pointerup', 0, -81);
  assert.equal(await ann.page.locator('.rec-bar:not(.holding)').isVisible(), true);
  await aSecond();
  await ann.page.getByRole('button', { name: 'Send voice message' }).click();
  await bob.page.waitForFunction(([s, n]) => window.rooms.get(s).msgs.length === n + 1, [SECRET, count], WAIT);

  // a hold released after 0.4 s sends
  await press('pointerdown');
  await aSecond();
  await press('pointerup');
  await bob.page.waitForFunction(([s, n]) => {
    const room = window.rooms.get(s);
    return room.msgs.length === n + 2 && room.msgs.at(-1).att?.kind === 'voice';
  }, [SECRET, count], WAIT);
});

// ---------------------------------------------------------------- a busy conversation

const BUSY = 'BusyConversationSecret1';

function busyHistory(now) {
  const day = 86400000;
  const t = (daysAgo, h, m) => {
    const d = new Date(now - daysAgo * day);
    d.setHours(h, m, 0, 0);
    return d.getTime();
  };
  const base = { reply: null, edited: false, reacts: {}, seenBy: [], card: null, fwd: false, votes: null, star: false, att: null };
  const me = { from: 'zoeZZZZ1', name: 'Zoe', color: '#4a9bd8' };
  const mia = { from: 'miaMMMM1', name: 'Mia', color: '#e8964a' };
  const leo = { from: 'leoLLLL1', name: 'Leo', color: '#a695e7' };
  let n = 0;
  const msg = (who, ts, text, extra = {}) => ({ ...base, ...who, mid: 'busy' + n++, ts, text, ...extra });
  return [
    msg(mia, t(1, 18, 2), 'Is everyone still up for the lake this weekend?'),
    msg(mia, t(1, 18, 3), 'Weather says sunny on Saturday ☀️'),
    msg(leo, t(1, 18, 20), 'Count me in! I can drive, the car fits four.', { reacts: { '👍': ['miaMMMM1', 'zoeZZZZ1'] } }),
    msg(me, t(1, 18, 24), 'Same here. I will bring the picnic stuff', { seenBy: ['miaMMMM1'] }),
    msg(mia, t(0, 9, 15), '📊 Poll: When do we leave?\n• 8:00\n• 9:30\n• 11:00', {
      card: { type: 'poll', q: 'When do we leave?', opts: ['8:00', '9:30', '11:00'], multi: false },
      votes: { miaMMMM1: [1], leoLLLL1: [1], zoeZZZZ1: [0] },
    }),
    msg(leo, t(0, 9, 31), 'Here is the spot: https://maps.example.org/lake?pin=42. Parking is free before 10.', { fwd: true }),
    msg(me, t(0, 9, 33), 'Perfect, 9:30 it is', {
      reply: { mid: 'busy4', name: 'Mia', text: '📊 Poll: When do we leave?' }, seenBy: ['miaMMMM1', 'leoLLLL1'], edited: true,
      reacts: { '❤️': ['miaMMMM1'], '😂': ['leoLLLL1'] },
    }),
    msg(mia, t(0, 9, 40), '📅 Event: Lake day\n🕒 Sat 12 Jul, 09:30\n📍 North beach\nSwimsuits, towels, sunscreen', {
      card: { type: 'event', title: 'Lake day', when: '2031-07-12T09:30', place: 'North beach', note: 'Swimsuits, towels, sunscreen' },
    }),
    msg(leo, t(0, 9, 52), '👤 Contact: Boat rental', { card: { type: 'contact', name: 'Boat rental', phone: '+1 555 0142', email: '' } }),
    msg(me, t(0, 10, 5), 'I pinned the event so nobody forgets 📌', { seenBy: [] }),
  ];
}

test('a busy conversation: runs, day separators, removal, and screenshots at both sizes, light and dark', async () => {
  mkdirSync(SHOTS, { recursive: true });
  const history = busyHistory(Date.now());
  const zoe = await person('Zoe', 'zoeZZZZ1', '#4a9bd8', { secret: BUSY, history, open: false });
  await zoe.page.evaluate((s) => {
    const room = window.rooms.get(s);
    room.chat.pinMsgs = ['busy7'];
    room.members.set('miaMMMM1', { id: 'miaMMMM1', name: 'Mia', color: '#e8964a', online: true, seen: Date.now() });
    room.members.set('leoLLLL1', { id: 'leoLLLL1', name: 'Leo', color: '#a695e7', online: true, seen: Date.now() });
    window.vqHooks.openChat(room);
  }, BUSY);
  const tl = zoe.page.locator('#timeline');
  assert.deepEqual(await tl.locator('.day-sep').allTextContents(), ['Yesterday', 'Today']);
  // run starts: Mia, (Mia again), Leo, own, Mia, Leo, own, Mia, Leo, own
  assert.deepEqual(
    await tl.locator('.msg-row').evaluateAll((rows) => rows.map((r) => r.classList.contains('run-start'))),
    [true, false, true, true, true, true, true, true, true, true],
  );
  assert.equal(await zoe.page.locator('.pin-line').textContent(), 'Mia: 📅 Event: Lake day 🕒 Sat 12 Jul, 09:30 📍 North beach Swimsuits, towels, sunscreen');

  for (const [label, size] of [['desktop', { width: 1280, height: 800 }], ['phone', { width: 390, height: 844 }]]) {
    await zoe.page.setViewportSize(size);
    for (const scheme of ['light', 'dark']) {
      await zoe.page.emulateMedia({ colorScheme: scheme });
      await tl.evaluate((el) => { el.scrollTop = el.scrollHeight; });
      await shot(zoe.page, `timeline-${label}-${scheme}.png`);
      await tl.evaluate((el) => { el.scrollTop = 0; });
      await shot(zoe.page, `timeline-${label}-${scheme}-top.png`);
    }
  }
  // the composer's panels at phone size
  await zoe.page.emulateMedia({ colorScheme: 'light' });
  await zoe.page.getByRole('button', { name: 'Emoji' }).click();
  await shot(zoe.page, 'timeline-phone-emoji.png');
  await zoe.page.getByRole('button', { name: 'Emoji' }).click();
  await zoe.page.getByRole('button', { name: 'Attach' }).click();
  await shot(zoe.page, 'timeline-phone-attach.png');
  await zoe.page.keyboard.press('Escape');
  await zoe.page.setViewportSize({ width: 1280, height: 800 });

  // removing the only message of a day takes that day's separator with it; the next of
  // the same person now starts the run
  await zoe.page.evaluate((s) => {
    const room = window.rooms.get(s);
    for (const id of ['busy0', 'busy2', 'busy3']) room.removeMsg(id);
  }, BUSY);
  assert.deepEqual(await tl.locator('.day-sep').allTextContents(), ['Yesterday', 'Today']);
  assert.equal(await tl.locator('.msg-row').first().evaluate((r) => [r.classList.contains('run-start'), !!r.querySelector('.m-name')].join()), 'true,true');
  await zoe.page.evaluate((s) => window.rooms.get(s).removeMsg('busy1'), BUSY);
  assert.deepEqual(await tl.locator('.day-sep').allTextContents(), ['Today']);
  await zoe.close();
});
