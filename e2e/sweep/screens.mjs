// The screens the sweep visits, how each is reached from a freshly loaded page, and the
// controls it leaves out on purpose (each with its reason). Bob is the user; his one chat,
// "Trip", holds a few messages from Ann and from him, so message menus and cards exist.

const ME = { id: 'bobBBBB1', name: 'Bob', color: '#3b8fd9', photo: null, ph: '' };
export const ANN = { id: 'annAAAA1', name: 'Ann', color: '#e17076' };

export const SIZES = [
  { name: 'phone 390x844', key: 'phone', touch: true, context: { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true } },
  { name: 'desktop 1280x800', key: 'desktop', touch: false, context: { viewport: { width: 1280, height: 800 } } },
];

const HOUR = 3600000;

function message(mid, who, ago, text, extra = {}) {
  return {
    mid, from: who.id, name: who.name, color: who.color, ts: Date.now() - ago, text, reply: null, edited: false,
    reacts: {}, seenBy: [], card: null, fwd: false, votes: null, star: false, att: null, ...extra,
  };
}

/**
 * The chat's secret for one screen at one size: every browser context has a chat of its own,
 * so what one sends through the broker never reaches another that runs at the same time.
 */
export const secretFor = (sizeIndex, screenIndex) => ('SweepChat' + sizeIndex + 'x' + screenIndex).padEnd(22, '0');

/**
 * Local storage of every load: Bob with the chat Trip and its history (a missed call from Ann,
 * her poll, her event, her text with a link and a reaction, and Bob's reply).
 */
export function seedItems(secret) {
  const history = [
    message('call-ann00001', ANN, 6 * HOUR, '', { card: { type: 'call', video: false, dir: 'in', missed: true, declined: false, dur: 0, note: '' } }),
    message('pollAnn00001', ANN, 5 * HOUR, 'Where to?', { card: { type: 'poll', q: 'Where to?', opts: ['Beach', 'Hills'], multi: false } }),
    message('evtAnn000001', ANN, 4 * HOUR, 'Dinner', { card: { type: 'event', title: 'Dinner', when: '2031-06-14T19:00', place: 'Harbour', note: '' } }),
    message('annMsg000001', ANN, 3 * HOUR, 'Hello Bob, the plan is at https://example.org/plan', { reacts: { '👍': [ANN.id] } }),
    message('bobMsg000001', ME, 2 * HOUR, 'Hi Ann, looks good', {
      reply: { mid: 'annMsg000001', name: 'Ann', text: 'Hello Bob, the plan is at https://example.org/plan' }, seenBy: [ANN.id],
    }),
  ];
  return {
    'vq.me': JSON.stringify(ME),
    'vq.chats': JSON.stringify([{ secret, name: 'Trip', created: 1 }]),
    'vq.nameAsked': '1',
    'vq.perm': '1',
    ['vq.h.' + secret]: JSON.stringify(history),
  };
}

// ---------------------------------------------------------------- ways to get somewhere

const openChat = (ui) => ui.press(ui.page.locator('#chatList .chat-row').first());
const button = (ui, name) => ui.press(ui.page.getByRole('button', { name, exact: true }).last());
const menuItem = (ui, name) => ui.press(ui.page.locator('#menu').getByRole('menuitem', { name, exact: true }));
const chatMenu = async (ui) => {
  await openChat(ui);
  await button(ui, 'Chat menu');
};
const fromChatMenu = (name, ...then) => async (ui) => {
  await chatMenu(ui);
  await menuItem(ui, name);
  for (const next of then) await button(ui, next);
};
// A message's menu the way users open it: a right-click on a desktop, a tap on a phone, on a
// spot of the bubble that is no link or button of its own.
const messageMenu = (mid) => async (ui) => {
  await openChat(ui);
  const bubble = ui.page.locator(`.msg-row[data-mid="${mid}"] .bubble`);
  const menu = ui.page.locator('#menu:not([hidden])');
  // the timeline may still be moving to its newest message: aimed again until the menu opens
  for (let tries = 0; ; tries++) {
    await bubble.scrollIntoViewIfNeeded();
    const spot = await bubble.evaluate(bubbleSpot);
    if (ui.size.touch) await ui.page.touchscreen.tap(spot.x, spot.y);
    else await ui.page.mouse.click(spot.x, spot.y, { button: 'right' });
    try {
      await menu.waitFor({ timeout: 1000 });
      return;
    } catch (e) {
      if (tries === 3) throw e;
    }
  }
};

// A spot well inside a bubble and clear of its links and buttons (a finger's tap is drawn to
// a control close by), as near the middle as that allows.
function bubbleSpot(el) {
  const r = el.getBoundingClientRect();
  const mid = { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  const controls = [...el.querySelectorAll('a, button, input, audio, video, label, select, textarea')].map((c) => c.getBoundingClientRect());
  const away = (x, y) => Math.min(1e9, ...controls.map((c) => Math.hypot(Math.max(c.left - x, 0, x - c.right), Math.max(c.top - y, 0, y - c.bottom))));
  let best = null;
  for (let y = r.top + 8; y < r.bottom - 8; y += 4) {
    for (let x = r.left + 8; x < r.right - 8; x += 4) {
      const hit = document.elementFromPoint(x, y);
      if (!hit || !el.contains(hit) || hit.closest('a, button, input, audio, video, label, select, textarea')) continue;
      const d = Math.min(away(x, y), 20) * 1000 - Math.hypot(x - mid.x, y - mid.y);
      if (!best || d > best.d) best = { x, y, d };
    }
  }
  return best;
}

const fromMessageMenu = (mid, name) => async (ui) => {
  await messageMenu(mid)(ui);
  await menuItem(ui, name);
};
const composerButton = (...names) => async (ui) => {
  await openChat(ui);
  for (const name of names) await button(ui, name);
};
const fromAttachMenu = (name, ...then) => async (ui) => {
  await composerButton('Attach')(ui);
  await menuItem(ui, name);
  for (const next of then) await ui.press(ui.page.locator('#modal button', { hasText: next }).first());
};
// A side bar button, then buttons inside what it opened: by name, or { css } by selector.
const side = (sel, ...then) => async (ui) => {
  await ui.press(ui.page.locator(sel));
  for (const next of then) await ui.press(next.css ? ui.page.locator(next.css).first() : ui.page.getByRole('button', { name: next }).first());
};
// A row of the Settings screen (which opens its dialog a moment after Settings closed).
const fromSettings = (row) => async (ui) => {
  await side('#setBtn')(ui);
  await ui.press(ui.page.locator('#modal .dk-row', { hasText: row }));
};
// A photo Bob sends into the chat, so the photo viewer and the gallery have something to show.
const withPhoto = async (ui) => {
  await openChat(ui);
  await ui.page.evaluate(async (secret) => {
    const c = document.createElement('canvas');
    c.width = 64;
    c.height = 48;
    const g = c.getContext('2d');
    g.fillStyle = '#3b8fd9';
    g.fillRect(0, 0, 64, 48);
    const blob = await new Promise((r) => c.toBlob(r, 'image/png'));
    await window.vqHooks.sendBlob(window.rooms.get(secret), blob, 'photo.png');
  }, ui.secret);
  const photo = ui.page.locator('#timeline .msg-row').last().locator('img').first();
  await photo.waitFor({ timeout: 5000 });
  return photo;
};
const incomingCall = (ui) =>
  ui.page.evaluate(
    ([secret, from]) => window.vqHooks.showIncoming(window.rooms.get(secret), { cid: 'sweepCall01', from, name: 'Ann', video: true }, 60000),
    [ui.secret, ANN.id],
  );

const MODAL = '#modal';
const MENU = '#menu';
const BROWSER = '.wb-layer';
const CALL = '.c3';

// A dialog of the one modal layer, known by its title (the screen's name unless given).
const dialog = (name, open, title = name) => ({ name, open, scope: MODAL, title });

/**
 * name: how the report calls it; open(ui): gets there from a fresh load (ui: page, size,
 * secret and press, which presses the way the sweep does); scope: where its controls are
 * (default the whole page); title: its dialog's title once it is up; ready: what shows once
 * it is up (default the scope); mask: parts that change by themselves (a clock); withAnn:
 * Ann is online in the chat; only: the one size it is swept at, and onlyWhy the reason;
 * alike: a selector of controls with one handler for each group of them side by side (a row
 * of emoji, a set of colours), of which the first and the last are pressed.
 */
// Not here: the desktop host's Settings and About (they talk to the host's local service, which
// a plain browser does not have), the phone shell's background check, the lock screen, the SOS
// alarm and the fake call's ringing (the incoming-call screen below, after a wait of at least
// 5 s), the share dialog of a new chat (the one "Show QR code" opens) and "Delete for
// everyone?" (the same confirmation as "Clear chat history?").
export const SCREENS = [
  // the main screen and the open chat
  { name: 'side bar and welcome pane', open: async () => {}, ready: '#chatList .chat-row' },
  { name: 'open chat', open: openChat, ready: '#timeline .msg-row' },
  { name: 'chat menu', open: chatMenu, scope: MENU },
  { name: 'message menu (Ann’s message)', open: messageMenu('annMsg000001'), scope: MENU, alike: '.mi-react' },
  { name: 'message menu (own message)', open: messageMenu('bobMsg000001'), scope: MENU, alike: '.mi-react' },
  { name: 'message menu (call entry)', open: messageMenu('call-ann00001'), scope: MENU },
  { name: 'attach menu', open: composerButton('Attach'), scope: MENU },
  { name: 'emoji panel', open: composerButton('Emoji'), scope: '.emoji-panel', alike: '.emoji-btn' },
  {
    name: 'voice recorder', open: composerButton('Record voice message'), scope: '#composer', ready: '#composer .rec-bar:not([hidden])',
    mask: ['.rec-clock', '.rec-level'], only: 'desktop',
    onlyWhy: 'a finger holds the microphone to record (the press ends the recording when lifted); the recorder bar itself is swept at the desktop size, where a click starts it',
  },
  { name: 'reply bar', open: fromMessageMenu('annMsg000001', 'Reply'), scope: '#composer' },
  { name: 'edit bar', open: fromMessageMenu('bobMsg000001', 'Edit'), scope: '#composer' },
  { name: 'selecting messages', open: fromChatMenu('Select messages'), scope: '#chat', ready: '#selBar' },
  // the side bar's screens
  dialog('My profile', side('#meBtn')),
  dialog('Your profile', side('#meBtn', 'Edit profile')),
  { ...dialog('Appearance', side('#lookBtn')), alike: 'label.ap-opt' },
  { name: 'Browser', open: side('#webBtn'), scope: BROWSER },
  { name: 'Browser, editing favourites', open: side('#webBtn', 'Edit'), scope: BROWSER, ready: '.wb-tiles.editing' },
  { name: 'Browser, a page', open: side('#webBtn', { css: '.wb-tile-open[title="https://www.wikipedia.org/"]' }), scope: BROWSER, ready: '.wb-onpage' },
  dialog('Add favourite', side('#webBtn', { css: '.wb-tile-add' })),
  dialog('Join a chat', side('#joinBtn')),
  dialog('Enter a friend’s code', side('#joinBtn', 'I have a code from a friend')),
  dialog('New chat', side('#newBtn')),
  { ...dialog('Connect with a code', side('#newBtn', 'Connect with a code')), mask: ['.pair-count'] },
  dialog('Settings', side('#setBtn')),
  dialog('Set an app lock PIN', fromSettings('App lock')),
  dialog('Backup', fromSettings('Backup & restore')),
  dialog('Restore from backup', async (ui) => {
    await fromSettings('Backup & restore')(ui);
    await button(ui, 'Restore…');
  }),
  dialog('Broadcast message', fromSettings('Broadcast message')),
  dialog('Connection check', side('#connLink')),
  dialog('Connection log', side('#connLink', 'Connection log')),
  // the chat menu's screens
  dialog('Group info', fromChatMenu('Group info & members')),
  {
    name: 'member menu', scope: MENU,
    open: async (ui) => {
      await fromChatMenu('Group info & members')(ui);
      await ui.press(ui.page.locator('#modal .gi-row', { hasText: 'Ann' }));
    },
  },
  dialog('Show QR code', fromChatMenu('Show QR code'), 'Trip'),
  dialog('Starred messages', fromChatMenu('Starred messages')),
  dialog('Media, links and docs', fromChatMenu('Media, links and docs')),
  dialog('Disappearing messages', fromChatMenu('Disappearing messages')),
  dialog('Scheduled messages', fromChatMenu('Scheduled messages')),
  dialog('Schedule a message', fromChatMenu('Scheduled messages', 'New')),
  dialog('Team board', fromChatMenu('Team board'), 'Team board · Trip'),
  dialog('Safety settings', fromChatMenu('Safety settings')),
  dialog('Fake call', fromChatMenu('Fake call…')),
  dialog('Clear chat history?', fromChatMenu('Clear local history')),
  dialog('Leave this chat?', fromChatMenu('Leave chat')),
  // the message menu's screens
  dialog('Message info', fromMessageMenu('annMsg000001', 'Message info')),
  dialog('Forward message', fromMessageMenu('annMsg000001', 'Forward')),
  // the attach menu's screens
  { name: 'Camera', open: fromAttachMenu('Camera'), scope: '.cam' },
  dialog('Location', fromAttachMenu('Location')),
  dialog('Share live location', fromAttachMenu('Location', 'Share live location')),
  { name: 'chat map', open: fromAttachMenu('Location', 'Open chat map'), scope: '.loc-view' },
  dialog('Share a contact', fromAttachMenu('Contact')),
  dialog('Create poll', fromAttachMenu('Poll')),
  dialog('Create event', fromAttachMenu('Event')),
  // photos
  { name: 'photo viewer', scope: '.lightbox', open: async (ui) => ui.press(await withPhoto(ui)) },
  {
    name: 'gallery viewer', scope: '.lightbox',
    open: async (ui) => {
      await withPhoto(ui);
      await button(ui, 'Chat menu');
      await menuItem(ui, 'Media, links and docs');
      await ui.press(ui.page.locator('#modal .card-body button:has(img)').first());
    },
  },
  // calls, with Ann online to ring
  { name: 'incoming call', open: incomingCall, scope: '#incoming' },
  { ...dialog('Start video call?', composerButton('Video call')), withAnn: true },
  { name: 'video call screen', open: composerButton('Video call', 'Call'), withAnn: true, scope: CALL },
  { name: 'voice call screen', open: composerButton('Voice call', 'Call'), withAnn: true, scope: CALL },
  { name: 'call, More', open: composerButton('Video call', 'Call', 'More'), withAnn: true, scope: '.c3-sheet', alike: '.c3-react' },
  { name: 'call quality panel', open: composerButton('Video call', 'Call', 'Call quality'), withAnn: true, scope: '.vq-qpanel', alike: '.vq-q-chip' },
  { name: 'call, minimised', open: composerButton('Video call', 'Call', 'Minimise'), withAnn: true, scope: '.c3-pill' },
  { ...dialog('Send a message', composerButton('Video call', 'Call', 'More', 'Send a message')), withAnn: true },
  { ...dialog('Call background', composerButton('Video call', 'Call', 'More', 'Call background')), withAnn: true },
  { ...dialog('Encryption', composerButton('Video call', 'Call', 'More', 'Encryption')), withAnn: true },
];

/**
 * Controls left out on purpose, each with why: by label, on one screen (or on every screen but
 * `except`), optionally only with the class `cls`.
 */
export const SKIPS = [
  {
    label: 'Close', cls: 'card-x', except: 'My profile',
    why: 'the ✕ that every dialog gets from the one modal layer: pressed on "My profile", the same element and handler everywhere else',
  },
  { screen: 'Clear chat history?', label: 'Clear', why: 'confirms a destructive action; the sweep never confirms' },
  { screen: 'Leave this chat?', label: 'Leave', why: 'confirms a destructive action; the sweep never confirms' },
];
