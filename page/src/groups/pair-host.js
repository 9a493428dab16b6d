// "Connect with a code", the inviting side's dialog: the code to read out with its
// countdown and the channel's status, then the question about whoever typed it.
import { rnd } from '../core/bytes.js';
import { h, icEl } from '../core/dom.js';
import { callHook } from '../core/hooks.js';
import { btn, closeModal, onModalClose, openModal, toast } from '../core/ui.js';
import { roomEnv } from '../relay/room-env.js';
import { avatar } from '../app/identity/avatar.js';
import { ekReady, myEk, wrapFor } from './keys.js';
import { addOneToOne } from './dm-chat.js';
import { formatCode } from './pair-code.js';
import { startHostCode } from './pair-host-flow.js';
import { HOST_TEXTS, askText, askTitle, countdownText, readyText, shareText } from './pair-rules.js';

const keys = { ready: ekReady, myEk, wrapFor };

// The code on screen: { ctl, card, view }. One at a time; a new one ends the old.
let shown = null;
let hostSeq = 0;

// Whatever closes the dialog (the ✕, Escape, another dialog taking its place) ends its code.
onModalClose(() => endIfGone());

function endIfGone() {
  const s = shown;
  if (s && !s.card.isConnected) {
    shown = null;
    s.ctl.close();
  }
}

/** The code as three groups; the text content is the formatted code, so it copies as one. */
function codeEl(code) {
  const parts = formatCode(code).split('-');
  const kids = [];
  parts.forEach((p, i) => {
    if (i) kids.push(h('span', { class: 'pair-dash' }, '-'));
    kids.push(h('span', { class: 'pair-group' }, p));
  });
  return h('div', { class: 'pair-code', 'aria-label': 'Code ' + parts.join(' ') }, kids);
}

function selectText(el) {
  try {
    const range = document.createRange();
    range.selectNodeContents(el);
    const sel = window.getSelection();
    sel.removeAllRanges();
    sel.addRange(range);
  } catch {
    // nothing to select with: the code stays readable on screen
  }
}

async function copyCode(formatted, el) {
  try {
    await navigator.clipboard.writeText(formatted);
    toast(HOST_TEXTS.copied);
  } catch {
    selectText(el);
    toast(HOST_TEXTS.copyRefused);
  }
}

/** The code card: intro, code, countdown, status; the parts the flow updates are kept. */
function codeView(ctl) {
  const formatted = formatCode(ctl.code);
  const code = codeEl(ctl.code);
  const count = h('p', { class: 'pair-count' }, countdownText(ctl.endsAt - Date.now()));
  const statusText = h('span', { text: HOST_TEXTS.connecting });
  const status = h('p', { class: 'pair-status busy', role: 'status', 'aria-live': 'polite' }, h('span', { class: 'pair-dot', 'aria-hidden': 'true' }), statusText);
  const body = h(
    'div',
    { class: 'pair' },
    h('div', { class: 'pair-badge', 'aria-hidden': 'true' }, icEl('key', 26)),
    h('p', { class: 'pair-intro', text: HOST_TEXTS.intro }),
    code,
    count,
    status,
  );
  const copy = btn('Copy', () => copyCode(formatted, code), 'ghost');
  copy.prepend(icEl('copy', 18));
  const share =
    typeof navigator.share === 'function'
      ? btn('Share…', () => navigator.share({ text: shareText(formatted) }).catch(() => {}), 'ghost')
      : null;
  if (share) share.prepend(icEl('share', 18));
  const again = btn('New code', () => pairHost(), 'ghost');
  again.hidden = true;
  const close = btn('Close', () => {
    shown = null;
    ctl.close();
    closeModal();
  });
  const card = openModal(HOST_TEXTS.title, body, [copy, share, again, close].filter(Boolean));
  card.classList.add('pair-card');
  return {
    card,
    tick(left) {
      count.textContent = countdownText(left);
    },
    status(text, { busy = false, warn = false } = {}) {
      statusText.textContent = text;
      status.classList.toggle('busy', busy);
      status.classList.toggle('warn', warn);
    },
    expired() {
      code.classList.add('dead');
      count.hidden = true;
      copy.hidden = true;
      if (share) share.hidden = true;
      again.hidden = false;
    },
  };
}

/** The question about the person who typed the code. */
function askView(ctl, person) {
  const body = h(
    'div',
    { class: 'pair-ask' },
    avatar(person.name, person.color, 72),
    h('p', { class: 'pair-ask-text', text: askText(person.name) }),
  );
  const card = openModal(askTitle(person.name), body, [
    btn('Decline', () => {
      if (!ctl.decline()) return;
      shown = null;
      closeModal();
      toast(HOST_TEXTS.declined);
    }, 'ghost'),
    btn('Accept', () => accepted(ctl)),
  ]);
  card.classList.add('pair-card');
  return card;
}

async function accepted(ctl) {
  const got = await ctl.accept();
  if (!got) {
    // the code ended meanwhile, or the request carried no usable key: back to the code
    if (shown && shown.ctl === ctl && ctl.state === 'open') showCode(shown);
    return;
  }
  if (shown && shown.ctl === ctl) shown = null;
  closeModal();
  const room = addOneToOne(got.secret, got.person.name, got.person.id);
  if (room) callHook('openChat', room);
  toast(readyText(got.person.name));
}

function showCode(s) {
  s.view = codeView(s.ctl);
  s.card = s.view.card;
  s.view.status(s.lastStatus, s.lastStyle);
}

/** The inviting side's dialog: a new code, valid for 10 minutes and for one friend. */
export async function pairHost() {
  if (shown) {
    const old = shown;
    shown = null;
    old.ctl.close();
  }
  const mine = ++hostSeq;
  const s = { ctl: null, card: null, view: null, lastStatus: HOST_TEXTS.connecting, lastStyle: { busy: true } };
  const ctl = await startHostCode({
    env: roomEnv(),
    keys,
    randomBytes: rnd,
    on: {
      status(text) {
        s.lastStatus = text;
        s.lastStyle = { busy: text === HOST_TEXTS.connecting || text === HOST_TEXTS.waiting, warn: text === HOST_TEXTS.expired };
        if (s.view && s.card === s.view.card) s.view.status(text, s.lastStyle);
      },
      tick(left) {
        if (shown !== s) return;
        // another dialog took this one's place: the code ends with it
        if (!s.card.isConnected) return endIfGone();
        if (s.card === s.view.card) s.view.tick(left);
      },
      ask(person) {
        if (shown !== s) return;
        if (!s.card.isConnected) return endIfGone();
        s.card = askView(s.ctl, person);
      },
      expired() {
        if (shown !== s) return;
        // a question still showing goes: its code can no longer carry an answer
        if (s.card !== s.view.card) showCode(s);
        s.view.expired();
      },
    },
  });
  s.ctl = ctl;
  // pressed twice while the key pair loaded: only the last code stays
  if (mine !== hostSeq) {
    ctl.close();
    return null;
  }
  shown = s;
  showCode(s);
  return ctl;
}
