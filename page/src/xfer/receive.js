// The receiving side: asks the sender for a message's file, takes the data channel the sender
// opens, collects the bytes (in memory, packed every PACK_EVERY bytes, or straight into a
// file on disk) and finishes with the whole file or a reason why not.
import { KEEP_MAX } from '../core/constants.js';
import { b64u, rnd } from '../core/bytes.js';
import { toast } from '../core/ui.js';
import { use } from '../relay/room-deps.js';
import { tell } from '../relay/ui-callbacks.js';
import { PACK_EVERY, TEXT } from './limits.js';
import { canDisk, pickFile } from './disk.js';
import { closeXfer, fxFail } from './end.js';
import { paintIn } from './paint.js';
import { hasRtc, makePeer } from './peer.js';
import { sendFx } from './signal-send.js';
import { isLive, life, xfers } from './state.js';
import { startWatch } from './watch.js';

const fetching = (att) => isLive(att.x);
const here = (att) => !!att.blob && att.state === 'done';

/** Starts fetching the file of message m: to memory, or to a file the user picks (toDisk). */
export async function fxGet(room, m, toDisk) {
  try {
    const att = m && m.att;
    // "getting" also covers the last writes to disk after the channel closed
    if (!room || !att || !att.p2p || m.mine || fetching(att) || att.state === 'getting') return;
    const disk = !!toDisk && canDisk();
    if (here(att) && !disk) return;
    if (!hasRtc()) return toast(TEXT.noRtc);
    if (!room.anyReady()) return toast(TEXT.offline);
    let writer = null;
    if (disk) {
      const picked = await pickFile(att.name);
      if (picked.cancelled) return;
      writer = picked.writer;
      // the picker took its time: the message may be gone, or a fetch started meanwhile
      if (room.dead || room.byId.get(m.mid) !== m || fetching(att) || !room.anyReady()) {
        if (writer) writer.abort().catch(() => {});
        if (!room.dead && room.byId.get(m.mid) === m && !fetching(att)) toast(TEXT.offline);
        return;
      }
    }
    start(room, m, writer);
  } catch {
    toast(TEXT.noConnect);
  }
}

function start(room, m, writer) {
  const att = m.att;
  const now = Date.now();
  const x = {
    sid: b64u(rnd(9)), dir: 'in', room, m, peer: m.from, size: att.size, pc: null, pend: [], dc: null,
    last: now, watch: null, ui: 0,
    got: 0, buf: [], bufN: 0, parts: [], writer, wq: Promise.resolve(), t0: now, gotOffer: false,
  };
  xfers.set(x.sid, x);
  att.x = x;
  att.state = 'getting';
  att.err = '';
  tell('attChanged', room, m);
  try {
    const pc = makePeer(x);
    pc.ondatachannel = (e) => takeChannel(x, e.channel);
  } catch {
    // a connection this browser refuses to make (its settings, its limits)
    fxFail(x, TEXT.noConnect, true);
    return;
  }
  startWatch(x);
  sendFx(room, x.sid, x.peer, 'get', { fid: att.p2p });
}

function takeChannel(x, dc) {
  if (!isLive(x) || x.dc || dc.label !== 'file') {
    dc.close();
    return;
  }
  x.dc = dc;
  dc.binaryType = 'arraybuffer';
  dc.onmessage = (e) => onData(x, e.data);
  dc.onclose = () => {
    if (isLive(x)) fxFail(x, TEXT.cutShort);
  };
}

function onData(x, data) {
  if (!isLive(x)) return;
  life(x);
  if (typeof data === 'string') {
    // the size record and anything unknown are only signs of life
    if (data === 'end') finish(x);
    return;
  }
  const n = data.byteLength ?? data.size;
  if (!Number.isFinite(n)) return;
  // never more than announced: those bytes are not written anywhere
  if (x.got + n > x.size) {
    fxFail(x, TEXT.wrongSize);
    return;
  }
  if (!x.got) x.t0 = Date.now();
  x.got += n;
  if (x.writer) write(x, data);
  else {
    x.buf.push(data);
    x.bufN += n;
    if (x.bufN >= PACK_EVERY) pack(x);
  }
  paintIn(x);
}

// Appends to the chain of writes; a failed write ends the transfer at once.
function write(x, data) {
  const w = x.writer;
  x.wq = x.wq
    .then(() => (x.wErr ? null : w.write(data)))
    .catch((e) => {
      if (x.wErr) return;
      x.wErr = e || new Error('write');
      if (isLive(x)) fxFail(x, TEXT.writeFailed);
    });
}

function pack(x) {
  if (!x.buf.length) return;
  x.parts.push(new Blob(x.buf));
  x.buf = [];
  x.bufN = 0;
}

async function finish(x) {
  if (x.got !== x.size) {
    fxFail(x, TEXT.incomplete);
    return;
  }
  try {
    x.dc.send('done');
  } catch {
    // the sender learns it from the channel closing
  }
  closeXfer(x);
  const { room, m } = x;
  const att = m.att;
  if (x.writer) {
    await finishDisk(x, att);
  } else {
    pack(x);
    const blob = new Blob(x.parts, { type: att.mime || 'application/octet-stream' });
    x.parts = [];
    use('setAttBlob', att, blob);
    att.state = 'done';
    att.err = '';
    if (blob.size <= KEEP_MAX) use('keepFile', room, m, blob);
  }
  tell('attChanged', room, m);
}

async function finishDisk(x, att) {
  try {
    await x.wq;
    if (x.wErr) throw x.wErr;
    await x.writer.close();
  } catch {
    x.writer.abort().catch(() => {});
    att.state = 'ready';
    att.err = TEXT.writeFailed;
    return;
  }
  // bytes already in memory from an earlier fetch stay shown
  att.state = att.blob ? 'done' : 'saved';
  att.saved = true;
  att.err = '';
  toast('Saved ' + att.name);
}

/** The user cancels the fetch of m. */
export function fxCancel(m) {
  const x = m && m.att && m.att.x;
  if (isLive(x) && x.dir === 'in') fxFail(x, TEXT.cancelled);
}
